// Display settings: window <-> full screen and mode changes at run time through device
// recreation, the remembered choice, and its round trip through the ker_* variables.
#include "kernel/local.h"
#include "qz/zar3DAPI.h"
#include "qz/zarConsole.h"

namespace qz::kernel {
namespace {

constexpr ULONG kAny = 0xFFFFFFFF;

struct DisplayVariables {
    zarVariable *valid, *width, *height, *colorBits, *depthBits, *stencilBits, *windowed;
};

// Created with their defaults on first use; they persist in the variables file.
DisplayVariables FetchDisplayVariables() {
    return {
        zarConsole_GetVar("ker_valid", PARAM_INT, "0", nullptr),
        zarConsole_GetVar("ker_width", PARAM_INT, "800", nullptr),
        zarConsole_GetVar("ker_height", PARAM_INT, "600", nullptr),
        zarConsole_GetVar("ker_colorbits", PARAM_INT, "-1", nullptr),
        zarConsole_GetVar("ker_depthbits", PARAM_INT, "-1", nullptr),
        zarConsole_GetVar("ker_stencilbits", PARAM_INT, "-1", nullptr),
        zarConsole_GetVar("ker_windowed", PARAM_INT, "1", nullptr),
    };
}

void SetInt(zarVariable* variable, LONG value) {
    if (variable) variable->SetInt((int)value);
}

void StoreSettings(const zarKernelApplication& app) {
    if (!(KernelStartFlags() & ZARKERNEL_SAVESETTINGS)) return;
    const DisplayVariables v = FetchDisplayVariables();
    SetInt(v.valid, 1);
    SetInt(v.width, (LONG)app.memoWidth);
    SetInt(v.height, (LONG)app.memoHeight);
    SetInt(v.colorBits, (LONG)app.memoColorBits);
    SetInt(v.depthBits, (LONG)app.memoDepthBits);
    SetInt(v.stencilBits, (LONG)app.memoStencilBits);
    SetInt(v.windowed, app.memoWindowed);
    zarConsole_ExecuteString("cvars:savevars");
}

// The first mode of the device with that size and colour depth that also offers the asked
// depth and stencil bits; `chosen` receives the depth-stencil format that answers them
// (D3DFMT_UNKNOWN when neither was asked). -1 when there is none.
int FindMode(const DeviceRecord& device, ULONG w, ULONG h, ULONG colorBits, ULONG depthBits, ULONG stencilBits,
             D3DFORMAT* chosen) {
    *chosen = D3DFMT_UNKNOWN;
    for (UINT i = 0; i < device.modeCount; ++i) {
        const ModeRecord& m = device.modes[i];
        if (m.width != w || m.height != h) continue;
        if (colorBits != kAny && (LONG)colorBits > zar3DAPI_GetColorDepth(m.format)) continue;
        if (depthBits == kAny && stencilBits == kAny) return (int)i;
        for (D3DFORMAT f : m.depthStencilFormats) {
            // The list ends at its first empty entry; an empty entry is no format to create with.
            if (f == D3DFMT_UNKNOWN) break;
            if ((depthBits == kAny || (LONG)depthBits <= zar3DAPI_GetZDepth(f)) &&
                (stencilBits == kAny || (LONG)stencilBits <= zar3DAPI_GetStencilDepth(f))) {
                *chosen = f;
                return (int)i;
            }
        }
    }
    return -1;
}

}  // namespace

void ApplyRememberedDisplaySettings() {
    zarKernelApplication* app = KernelApplication();
    if (!app || !(KernelStartFlags() & ZARKERNEL_LOADSETTINGS)) return;
    const DisplayVariables v = FetchDisplayVariables();
    if (!v.valid || v.valid->GetInt() == 0) return;

    // Saved as not valid before it is tried: a mode that brings the run down is not tried at
    // the next start.
    SetInt(v.valid, 0);
    zarConsole_ExecuteString("cvars:savevars");

    app->memoWidth = v.width ? (UINT)v.width->GetInt() : 800;
    app->memoHeight = v.height ? (UINT)v.height->GetInt() : 600;
    app->memoColorBits = v.colorBits ? (UINT)v.colorBits->GetInt() : kAny;
    app->memoDepthBits = v.depthBits ? (UINT)v.depthBits->GetInt() : kAny;
    app->memoStencilBits = v.stencilBits ? (UINT)v.stencilBits->GetInt() : kAny;
    app->memoWindowed = v.windowed ? v.windowed->GetInt() : 1;
    if (zarKernel_ChangeDisplayMode(app->memoWidth, app->memoHeight, app->memoColorBits, app->memoDepthBits,
                                    app->memoStencilBits, app->memoWindowed) < 0)
        return;
    // It worked: valid again, whether or not changes are saved (with saving on the change has
    // stored it already).
    if (!(KernelStartFlags() & ZARKERNEL_SAVESETTINGS)) {
        SetInt(v.valid, 1);
        zarConsole_ExecuteString("cvars:savevars");
    }
}

}  // namespace qz::kernel

using namespace qz::kernel;

QZ_API LONG zarKernel_ChangeDisplayMode(ULONG width, ULONG height, ULONG colorBits, ULONG depthBits,
                                        ULONG stencilBits, int windowed) {
    zarKernelApplication* app = KernelApplication();
    if (!app || app->adapterCount == 0) return E_FAIL;
    AdapterRecord& adapter = app->CurrentAdapter();
    DeviceRecord& device = app->CurrentDevice();

    if (windowed) {
        if (width > adapter.desktopMode.Width || height > adapter.desktopMode.Height) {
            zarConsole_UrgentPrint("\nCan't setup windowed mode larged than desktop");
            return E_FAIL;
        }
        if (colorBits != kAny && (LONG)colorBits > zar3DAPI_GetColorDepth(adapter.desktopMode.Format)) {
            zarConsole_UrgentPrint("\nCan't setup windowed mode with different color depth than desktop");
            return E_FAIL;
        }
    }

    // A window too must have the size of one of the device's full-screen modes.
    D3DFORMAT chosen = D3DFMT_UNKNOWN;
    const int mode = FindMode(device, width, height, colorBits, depthBits, stencilBits, &chosen);
    if (mode < 0) {
        zarConsole_UrgentPrint("\nMode not found");
        return E_FAIL;
    }

    device.currentMode = (UINT)mode;
    if (depthBits != kAny) app->minDepthBits = depthBits;
    if (stencilBits != kAny) app->minStencilBits = stencilBits;
    app->width = width;
    app->height = height;
    // The chosen depth-stencil format becomes the one every mode of that display format is
    // created with.
    if (chosen != D3DFMT_UNKNOWN) {
        const D3DFORMAT format = device.modes[mode].format;
        for (UINT i = 0; i < device.modeCount; ++i)
            if (device.modes[i].format == format) zarApplication::PromoteFormat(device.modes[i].depthStencilFormats, chosen);
    }
    app->windowed = windowed;
    device.windowed = windowed;

    zarKernel_EnableUserRendering(0);
    zarConsole_DisplayModeChanged((int)width, (int)height);
    // The framework has shown a failure already; the new choice stays, rendering stays off.
    if (FAILED(app->RecreateDevice())) return E_FAIL;

    app->memoWidth = width;
    app->memoHeight = height;
    app->memoColorBits = colorBits;
    app->memoDepthBits = depthBits;
    app->memoStencilBits = stencilBits;
    app->memoWindowed = windowed;
    StoreSettings(*app);
    zarKernel_EnableUserRendering(1);
    // A full-screen device starts with the identity ramp: the user's gamma is applied again.
    if (!windowed) zar3DAPI_RefreshGamma();
    return S_OK;
}

QZ_API void zarKernel_GetMemoSettings(ULONG* width, ULONG* height, ULONG* colorBits, ULONG* depthBits,
                                      ULONG* stencilBits, int* windowed) {
    const zarKernelApplication* app = KernelApplication();
    if (width) *width = app ? app->memoWidth : 0;
    if (height) *height = app ? app->memoHeight : 0;
    if (colorBits) *colorBits = app ? app->memoColorBits : 0;
    if (depthBits) *depthBits = app ? app->memoDepthBits : 0;
    if (stencilBits) *stencilBits = app ? app->memoStencilBits : 0;
    if (windowed) *windowed = app ? app->memoWindowed : 0;
}

QZ_API void zarKernel_GetCurrentSettings(ULONG* width, ULONG* height, ULONG* colorBits, ULONG* depthBits,
                                         ULONG* stencilBits, int* windowed) {
    const zarKernelApplication* app = KernelApplication();
    if (width) *width = app ? app->width : 0;
    if (height) *height = app ? app->height : 0;
    if (colorBits) *colorBits = app ? (ULONG)zar3DAPI_GetColorDepth(app->backBufferFormat) : 0;
    if (depthBits) *depthBits = app ? (ULONG)zar3DAPI_GetZDepth(app->depthStencilFormat) : 0;
    if (stencilBits) *stencilBits = app ? (ULONG)zar3DAPI_GetStencilDepth(app->depthStencilFormat) : 0;
    if (windowed) *windowed = app ? app->memoWindowed : 0;
}
