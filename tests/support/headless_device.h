#pragma once
// A headless window and a Direct3D device on it: the set-up tests and benchmarks share. No
// test framework here (benchmarks use it too); each test folder's fixture builds on it.
// Header-only, so that it links with whichever form of the platform a program has.
#include <cstdint>

#include "qz/platform/d3d8.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"
#include "qz/platform/win32.h"

namespace qz::test {

// Any non-null handle serves as the device window of a device with an explicit back-buffer
// size; no window events reach such a device.
inline HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000)); }

// A windowed swap chain of the given size in X8R8G8B8, with a D24S8 depth buffer when asked.
inline D3DPRESENT_PARAMETERS WindowedParameters(UINT width, UINT height, bool depth = true,
                                                HWND window = FakeWindow()) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = depth ? TRUE : FALSE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    return pp;
}

// A window of the headless backend (an overlapped window of the given outer size at 0, 0),
// whose procedure is DefWindowProc.
inline HWND CreateTestWindow(int width, int height, LPCSTR title = "test") {
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "qzTestWindow";
        return RegisterClass(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindow("qzTestWindow", title, WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr, nullptr,
                        nullptr);
}

struct DeviceOptions {
    UINT width = 64, height = 64;  // the back buffer
    bool depth = true;             // a D24S8 depth buffer
    bool realWindow = true;        // a window of the headless backend, else FakeWindow()
    bool nullRenderer = false;     // state model only, nothing drawn
    DWORD behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
};

// The window (when asked for), the Direct3D object and the device, released in reverse.
class HeadlessDevice {
public:
    HeadlessDevice() = default;
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;
    ~HeadlessDevice() { Release(); }

    // Chooses the headless backend and makes everything; answers CreateDevice's result, or
    // E_FAIL when the window or the Direct3D object could not be made.
    HRESULT Create(const DeviceOptions& options = {}) {
        qzPlatform_SetBackend(QZ_BACKEND_HEADLESS);
        window = options.realWindow ? CreateTestWindow((int)options.width, (int)options.height) : FakeWindow();
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        if (!window || !d3d) return E_FAIL;
        pp = WindowedParameters(options.width, options.height, options.depth, window);
        if (options.nullRenderer) qzD3D_SetNullRenderer(TRUE);
        HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, options.behavior, &pp, &device);
        if (options.nullRenderer) qzD3D_SetNullRenderer(FALSE);
        ownsWindow_ = options.realWindow;
        return hr;
    }

    // What the final releases answered: 0 and 0 when nothing was left holding a reference.
    struct Counts {
        ULONG device = 0, d3d = 0;
    };
    Counts Release() {
        Counts counts;
        if (device) counts.device = device->Release();
        if (d3d) counts.d3d = d3d->Release();
        if (window && ownsWindow_) DestroyWindow(window);
        device = nullptr;
        d3d = nullptr;
        window = nullptr;
        ownsWindow_ = false;
        return counts;
    }

    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    HWND window = nullptr;
    D3DPRESENT_PARAMETERS pp{};

private:
    bool ownsWindow_ = false;
};

}  // namespace qz::test
