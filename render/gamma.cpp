// The display's gamma ramp as the engine's brightness control: five adjustments per channel
// combined into one ramp. Everything is computed in 32-bit floats, so that the neutral
// settings give back the identity ramp exactly.
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qz/platform/d3d8.h"
#include "qz/zarConsole.h"
#include "render/gamma.h"
#include "render/local.h"

using namespace qz::render;

namespace {

constexpr float kQuarterPi = 0.7853982f;
constexpr float kAlmostOne = 0.99999f;
constexpr float kInv255 = 0.003921569f;
constexpr float kHuge = 1e38f;
constexpr float kTiny = 0.00001f;

struct Rgb {
    float c[3];
};

struct Gamma {
    Rgb brightness[256] = {};
    Rgb contrast[256] = {};
    Rgb exponent[256] = {};
    float magnify[3] = {1, 1, 1};
    float reverse[3] = {1, 1, 1};
    bool reverseActive = false;
    ZAR3DAPI_GAMMARAMP ramp = {};
};
Gamma g;

float Clamp1(float v) {
    if (std::isnan(v)) return 0.0f;
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

WORD* Channel(ZAR3DAPI_GAMMARAMP& ramp, int c) { return c == 0 ? ramp.red : (c == 1 ? ramp.green : ramp.blue); }

// One 8-bit level from a float: a NaN (an infinite table entry times a zero factor) counts
// as 0, then the level is clamped and truncated.
int Level(float v) {
    if (std::isnan(v) || v < 0.0f) return 0;
    if (v > 255.0f) return 255;
    return (int)v;
}

LONG Rebuild() {
    for (int c = 0; c < 3; ++c) {
        WORD* out = Channel(g.ramp, c);
        for (int i = 0; i < 256; ++i) {
            float v = g.exponent[i].c[c] + g.contrast[i].c[c];
            v += g.brightness[i].c[c];
            v += (float)i;
            v *= g.magnify[c];
            out[i] = (WORD)(Level(v) * 256);
        }
    }
    if (g.reverseActive) {
        for (int c = 0; c < 3; ++c) {
            WORD* out = Channel(g.ramp, c);
            const float a = (g.reverse[c] + 1.0f) * 0.5f;
            const float b = 1.0f - a;
            for (int i = 0; i < 128; ++i) {
                const float lo = (float)(out[i] >> 8), hi = (float)(out[255 - i] >> 8);
                // Factors beyond -1..1 overshoot the range: clamped, never wrapped round.
                out[i] = (WORD)(Level(lo * a + hi * b) * 256);
                out[255 - i] = (WORD)(Level(lo * b + hi * a) * 256);
            }
        }
    }
    return zar3DAPI_SetGammaRamp(&g.ramp);
}

float ContrastSlope(float v) {
    if (v == 0.0f) return 0.0f;  // tan(pi/4) in floats is not quite 1
    if (v < kAlmostOne) return std::tan((v + 1.0f) * kQuarterPi) - 1.0f;
    return kHuge;
}

float Exponent(float v) {
    if (v <= -kAlmostOne) return kHuge;
    if (v <= 0.0f) return 1.0f / (1.0f + v);
    if (v < kAlmostOne) return 1.0f - v;
    return kTiny;
}

// Percent arguments of the gamma commands: red first; green and blue default to red.
void Arguments(int argc, char** argv, float scale, float offset, float none, float out[3]) {
    if (argc < 1) {
        out[0] = out[1] = out[2] = none;
        return;
    }
    for (int c = 0; c < 3; ++c) {
        const char* text = argv[c < argc ? c : 0];
        out[c] = (float)std::atoi(text) * scale + offset;
    }
}

typedef void (*Adjustment)(float, float, float);

int VariableCheck(char* name, char* value) {
    const int v = std::atoi(value ? value : "");
    Adjustment adjust = nullptr;
    if (name && strcasecmp(name, "gamma_brightness") == 0) adjust = qz::render::SetGammaBrightness;
    else if (name && strcasecmp(name, "gamma_contrast") == 0) adjust = qz::render::SetGammaContrast;
    else if (name && strcasecmp(name, "gamma_gamma") == 0) adjust = qz::render::SetGammaExponent;
    if (v < 0 || v > 100) {
        zarConsole_UrgentPrint("Invalid value %s = %s", name ? name : "", value ? value : "");
        return 0;
    }
    const float f = (float)v * 0.02f - 1.0f;
    if (adjust) adjust(f, f, f);
    return 1;
}

}  // namespace

namespace qz::render {

void SetGammaBrightness(float r, float gr, float b) {
    const float v[3] = {Clamp1(r), Clamp1(gr), Clamp1(b)};
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) g.brightness[i].c[c] = v[c] * 255.0f;
    Rebuild();
}

void SetGammaContrast(float r, float gr, float b) {
    const float k[3] = {ContrastSlope(Clamp1(r)), ContrastSlope(Clamp1(gr)), ContrastSlope(Clamp1(b))};
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) g.contrast[i].c[c] = k[c] == 0.0f ? 0.0f : (float)(i - 128) * k[c];
    Rebuild();
}

void SetGammaExponent(float r, float gr, float b) {
    const float v[3] = {Clamp1(r), Clamp1(gr), Clamp1(b)};
    for (int c = 0; c < 3; ++c) {
        const float e = Exponent(v[c]);
        for (int i = 0; i < 256; ++i) {
            const float x = (float)i * kInv255;
            // Neutral is exactly neutral, whatever pow makes of x^1.
            g.exponent[i].c[c] = v[c] == 0.0f ? 0.0f : (std::pow(x, e) - x) * 255.0f;
        }
    }
    Rebuild();
}

void SetGammaReverse(float r, float gr, float b) {
    g.reverse[0] = r;
    g.reverse[1] = gr;
    g.reverse[2] = b;
    g.reverseActive = r != 1.0f || gr != 1.0f || b != 1.0f;
    Rebuild();
}

void SetGammaMagnify(float r, float gr, float b) {
    g.magnify[0] = r;
    g.magnify[1] = gr;
    g.magnify[2] = b;
    Rebuild();
}

void ResetGamma() {
    std::memset(g.brightness, 0, sizeof g.brightness);
    std::memset(g.contrast, 0, sizeof g.contrast);
    std::memset(g.exponent, 0, sizeof g.exponent);
    for (int c = 0; c < 3; ++c) g.magnify[c] = g.reverse[c] = 1.0f;
    g.reverseActive = false;
}

void CreateGammaVariables() {
    zarConsole_GetVar("gamma_brightness", PARAM_INT, "50", VariableCheck);
    zarConsole_GetVar("gamma_contrast", PARAM_INT, "50", VariableCheck);
    zarConsole_GetVar("gamma_gamma", PARAM_INT, "50", VariableCheck);
}

LONG GammaCommand(ULONG id, int argc, char** argv) {
    float v[3];
    switch (id) {
        case 6041:
            Arguments(argc, argv, 0.02f, -1.0f, 0.0f, v);
            SetGammaBrightness(v[0], v[1], v[2]);
            break;
        case 6042:
            Arguments(argc, argv, 0.02f, -1.0f, 0.0f, v);
            SetGammaContrast(v[0], v[1], v[2]);
            break;
        case 6043:
            Arguments(argc, argv, 0.02f, -1.0f, 0.0f, v);
            SetGammaExponent(v[0], v[1], v[2]);
            break;
        case 6044:
            Arguments(argc, argv, 0.01f, 0.0f, 1.0f, v);
            SetGammaReverse(v[0], v[1], v[2]);
            break;
        case 6045:
            Arguments(argc, argv, 0.01f, 0.0f, 1.0f, v);
            SetGammaMagnify(v[0], v[1], v[2]);
            break;
        default: break;
    }
    return 0;
}

const ZAR3DAPI_GAMMARAMP& CombinedGammaRamp() { return g.ramp; }

}  // namespace qz::render

QZ_API LONG zar3DAPI_GetGammaRamp(ZAR3DAPI_GAMMARAMP* ramp) {
    IDirect3DDevice8* device = Device();
    if (!device || !ramp) return E_FAIL;
    device->GetGammaRamp(reinterpret_cast<D3DGAMMARAMP*>(ramp));
    return 0;
}

QZ_API LONG zar3DAPI_SetGammaRamp(ZAR3DAPI_GAMMARAMP* ramp) {
    IDirect3DDevice8* device = Device();
    if (!device || !ramp) return E_FAIL;
    device->SetGammaRamp(D3DSGR_NO_CALIBRATION, reinterpret_cast<const D3DGAMMARAMP*>(ramp));
    return 0;
}

QZ_API LONG zar3DAPI_RefreshGamma() { return Rebuild(); }
