// The gamma ramp controls: the five adjustments through their commands, the three saved
// variables, the direct ramp calls, and the picture read back through the ramp.
#include <cstring>
#include <string>
#include <vector>

#include "console/internal.h"
#include "qz/zarConsole.h"
#include "render/gamma.h"
#include "tests/render/fixture.h"

namespace {

using render_test::Printed;
using render_test::RenderWithConsoleFixture;

class Gamma : public RenderWithConsoleFixture {
protected:
    static ZAR3DAPI_GAMMARAMP Ramp() {
        ZAR3DAPI_GAMMARAMP ramp = {};
        EXPECT_EQ(zar3DAPI_GetGammaRamp(&ramp), 0);
        return ramp;
    }
    // The 8-bit output level of input i on one channel (0 red, 1 green, 2 blue).
    static int Level(const ZAR3DAPI_GAMMARAMP& ramp, int channel, int i) {
        const WORD* c = channel == 0 ? ramp.red : channel == 1 ? ramp.green : ramp.blue;
        EXPECT_EQ(c[i] & 0xFF, 0) << "the low byte stays clear";
        return c[i] >> 8;
    }
    static void Run(const char* line) { zarConsole_ExecuteString(line); }
    // Every level of every channel as f(channel, i) gives it.
    template <class F>
    static void ExpectLevels(F&& f) {
        ZAR3DAPI_GAMMARAMP ramp = Ramp();
        int wrong = 0;
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                if (Level(ramp, c, i) != f(c, i) && wrong++ < 5)
                    ADD_FAILURE() << "channel " << c << " level " << i << ": " << Level(ramp, c, i) << " not " << f(c, i);
    }
    static int Identity(int, int i) { return i; }
};

TEST_F(Gamma, NeutralSettingsGiveTheIdentityRamp) {
    // The three variables (at 50) have sent the neutral ramp already.
    ExpectLevels(Identity);
    // Neutral contrast and gamma are exactly neutral: no level loses one to rounding.
    for (const char* line : {"3DAPI:SetContrast 50", "3DAPI:SetGamma 50", "3DAPI:SetBrightness",
                             "3DAPI:SetContrast", "3DAPI:SetGamma", "3DAPI:MagnifyChannels", "3DAPI:ReverseChannels"}) {
        SCOPED_TRACE(line);
        Run(line);
        ExpectLevels(Identity);
    }
}

TEST_F(Gamma, CommandsShapeEachChannel) {
    struct Case {
        const char* line;
        int (*level)(int channel, int i);
    } cases[] = {
        {"3DAPI:SetBrightness 100", [](int, int) { return 255; }},
        {"3DAPI:SetBrightness 0", [](int, int) { return 0; }},
        // red +1, green 0, blue takes red's value
        {"3DAPI:SetBrightness 100 50", [](int c, int i) { return c == 1 ? i : 255; }},
        // offsets of +127.5 and -127.5 levels, truncated after the sum
        {"3DAPI:SetBrightness 75 25 50", [](int c, int i) {
             const int v = c == 2 ? i : (int)((float)i + (c == 0 ? 127.5f : -127.5f));
             return v < 0 ? 0 : v > 255 ? 255 : v;
         }},
        {"3DAPI:SetBrightness", Identity},
        {"3DAPI:SetContrast 0", [](int, int) { return 128; }},  // slope -1: flat at 128
        {"3DAPI:SetContrast 50", Identity},
        {"3DAPI:MagnifyChannels 200 100 100", [](int c, int i) { return c == 0 ? (2 * i > 255 ? 255 : 2 * i) : i; }},
        {"3DAPI:MagnifyChannels", Identity},
        {"3DAPI:ReverseChannels -100", [](int, int i) { return 255 - i; }},
        {"3DAPI:ReverseChannels 0", [](int, int i) { return 127; }},  // each mirrored pair averaged
        {"3DAPI:ReverseChannels", Identity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Run(c.line);
        ExpectLevels(c.level);
    }
}

TEST_F(Gamma, ExponentRaisesOrLowersTheMidTones) {
    Run("3DAPI:SetGamma 25");  // -0.5: exponent 2
    ZAR3DAPI_GAMMARAMP ramp = Ramp();
    EXPECT_EQ(Level(ramp, 0, 128), 64);
    EXPECT_EQ(Level(ramp, 0, 0), 0);
    Run("3DAPI:SetGamma 75 50 0");  // red 0.5: exponent 0.5; green neutral; blue -1: exponent 1e38
    ramp = Ramp();
    EXPECT_EQ(Level(ramp, 0, 128), 180);
    EXPECT_EQ(Level(ramp, 1, 128), 128);
    EXPECT_EQ(Level(ramp, 2, 128), 0);
    EXPECT_EQ(Level(ramp, 2, 254), 0);
}

TEST_F(Gamma, OutOfRangeResultsAreClampedNeverWrapped) {
    // A reverse factor of 2 overshoots both ends: the brightest level stays bright.
    Run("3DAPI:ReverseChannels 200");
    ZAR3DAPI_GAMMARAMP ramp = Ramp();
    EXPECT_EQ(Level(ramp, 0, 255), 255);
    EXPECT_EQ(Level(ramp, 0, 0), 0);
    EXPECT_EQ(Level(ramp, 0, 200), 255);  // 200 x 1.5 - 55 x 0.5 = 272.5
    Run("3DAPI:ReverseChannels");
    // Contrast +1 makes infinite entries; a zero factor then makes NaNs, which count as 0.
    Run("3DAPI:SetContrast 100");
    ramp = Ramp();
    EXPECT_EQ(Level(ramp, 0, 0), 0);
    EXPECT_EQ(Level(ramp, 0, 128), 128);
    EXPECT_EQ(Level(ramp, 0, 200), 255);
    Run("3DAPI:MagnifyChannels 0");
    ExpectLevels([](int, int) { return 0; });
}

TEST_F(Gamma, VariablesApplyValidValuesAndRefuseTheRest) {
    zarVariable* var = zarConsole_GetVar("gamma_gamma", PARAM_INT, "50", nullptr);
    ASSERT_NE(var, nullptr);
    Run("3DAPI:SetGamma 25");
    const ZAR3DAPI_GAMMARAMP before = Ramp();
    EXPECT_EQ(var->SetText("101"), 0);
    EXPECT_NE(Printed().find("Invalid value gamma_gamma = 101"), std::string::npos) << Printed();
    EXPECT_EQ(var->GetInt(), 50);
    EXPECT_EQ(zar3DAPI_RefreshGamma(), 0);  // the table kept what SetGamma put there
    const ZAR3DAPI_GAMMARAMP after = Ramp();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(var->SetText("-1"), 0);

    zarVariable* brightness = zarConsole_GetVar("gamma_brightness", PARAM_INT, "50", nullptr);
    EXPECT_EQ(brightness->SetText("100"), 1);
    EXPECT_EQ(Level(Ramp(), 2, 10), 255);
    EXPECT_EQ(brightness->SetText("50"), 1);
    zarVariable* contrast = zarConsole_GetVar("gamma_contrast", PARAM_INT, "50", nullptr);
    EXPECT_EQ(contrast->SetText("0"), 1);
    // contrast -1 lifts level 10 by 118, gamma -0.5 lowers it by 9.6
    EXPECT_EQ(Level(Ramp(), 1, 10), 118);
}

TEST_F(Gamma, DirectRampCallsAndTheirFailures) {
    EXPECT_EQ(zar3DAPI_GetGammaRamp(nullptr), (LONG)E_FAIL);
    EXPECT_EQ(zar3DAPI_SetGammaRamp(nullptr), (LONG)E_FAIL);
    ZAR3DAPI_GAMMARAMP ramp = {};
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = 0x4000;
    ASSERT_EQ(zar3DAPI_SetGammaRamp(&ramp), 0);
    EXPECT_EQ(Level(Ramp(), 0, 200), 0x40);
    Run("3DAPI:SetBrightness 50");  // rebuilt from the tables: the direct ramp is gone
    ExpectLevels(Identity);

    // Without a device every send fails, but the tables still change.
    qz::render::DetachDevice();
    EXPECT_EQ(zar3DAPI_GetGammaRamp(&ramp), (LONG)E_FAIL);
    EXPECT_EQ(zar3DAPI_RefreshGamma(), (LONG)E_FAIL);
    Run("3DAPI:SetBrightness 0");
    qz::render::AttachDevice(device);
    ExpectLevels(Identity);
    EXPECT_EQ(zar3DAPI_RefreshGamma(), 0);
    ExpectLevels([](int, int) { return 0; });
}

TEST_F(Gamma, PresentedPictureGoesThroughTheRamp) {
    Run("3DAPI:SetBrightness 50 0 100");  // red as it is, green black, blue full
    Frame([&] { device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.0f, 0); });
    UINT w = 0, h = 0;
    ASSERT_EQ(qzD3D_GetPresentedPicture(device, TRUE, &w, &h, nullptr, 0), 0);
    std::vector<BYTE> picture(w * h * 4);
    ASSERT_EQ(qzD3D_GetPresentedPicture(device, TRUE, &w, &h, picture.data(), w * 4), 0);
    EXPECT_EQ(picture[0], 0xFF);  // blue
    EXPECT_EQ(picture[1], 0x00);  // green
    EXPECT_EQ(picture[2], 0x40);  // red
    EXPECT_EQ(Pixel(0, 0), 0x404040u);  // before the ramp the picture is unchanged
}

}  // namespace
