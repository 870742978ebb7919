#pragma once
// Two ways to run the camera in a test, each in a scratch data folder:
//   CameraFixture   the render API on a 640 x 480 device of the test's own, no kernel (so no
//                   window hooks): the camera reset to its defaults with the view sent once;
//   KernelCamera    the whole kernel, headless, on its own window or on a host window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "camera/internal.h"
#include "kernel/local.h"
#include "qz/platform/d3dx8.h"
#include "qz/qzKernel.h"
#include "render/local.h"
#include "tests/support/headless_device.h"

namespace camera_test {

inline std::filesystem::path ScratchFolder() {
    char pattern[] = "/tmp/qz_camera_test.XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

inline D3DXVECTOR3 Eye() {
    D3DXVECTOR3 v;
    zarKernel_GetCameraPosition(&v.x, &v.y, &v.z);
    return v;
}
inline D3DXVECTOR3 Target() {
    D3DXVECTOR3 v;
    zarKernel_GetCameraTarget(&v.x, &v.y, &v.z);
    return v;
}
inline float Distance() {
    const D3DXVECTOR3 d = Eye() - Target();
    return D3DXVec3Length(&d);
}

inline void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

inline bool Finite(const D3DMATRIX& m) {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite((&m._11)[i])) return false;
    return true;
}

// Where a world point lands on the screen, rounded to a pixel.
inline POINT Screen(float x, float y, float z) {
    float p[3] = {x, y, z}, rhw, sx, sy, depth, w, h;
    zarKernel_TransformSprite(p, 0, 0, &rhw, &sx, &sy, &depth, &w, &h, 0, nullptr);
    return POINT{(LONG)std::lround(sx), (LONG)std::lround(sy)};
}

class CameraFixture : public ::testing::Test {
protected:
    std::filesystem::path data;
    qz::test::HeadlessDevice headless;
    HWND& window = headless.window;
    IDirect3DDevice8*& device = headless.device;

    void SetUp() override {
        data = ScratchFolder();
        setenv("QZ_DATA_DIR", data.c_str(), 1);
        qz::test::DeviceOptions options;
        options.width = 640;
        options.height = 480;
        ASSERT_EQ(headless.Create(options), 0);
        qz::render::AttachDevice(device);
        ASSERT_EQ(zar3DAPI_Initialize(), 0);
        zarKernel_ResetMatrices();
        zarKernel_RecomputeViewMatrix();
        qzD3D_ResetCallCounts();
    }

    void TearDown() override {
        zar3DAPI_Finalize();
        qz::render::DetachDevice();
        headless.Release();
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }

    static DWORD Calls(const char* method) { return qzD3D_CallCount(method); }

    D3DXMATRIX DeviceTransform(D3DTRANSFORMSTATETYPE type) const {
        D3DXMATRIX m;
        device->GetTransform(type, &m);
        return m;
    }

    // Draws with the given routine inside a cleared scene and presents it.
    template <class F>
    void Frame(F&& draw) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        draw();
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    D3DCOLOR Pixel(LONG x, LONG y) const { return qzD3D_PresentedPixel(device, (UINT)x, (UINT)y) & 0x00FFFFFF; }
    // The colour within a pixel of the point.
    bool Shows(POINT p, D3DCOLOR want) const {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Pixel(p.x + dx, p.y + dy) == want) return true;
        return false;
    }
};

class KernelCamera : public ::testing::Test {
protected:
    std::filesystem::path data;

    void SetUp() override {
        data = ScratchFolder();
        setenv("QZ_DATA_DIR", data.c_str(), 1);
        qzPlatform_SetBackend(QZ_BACKEND_HEADLESS);
    }
    void TearDown() override {
        if (qz::kernel::KernelInitialised()) zarKernel_Finalize();
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }

    // The kernel on its own 800 x 600 window, or on a host's.
    static void Start(HWND window = nullptr) { ASSERT_EQ(zarKernel_Initialize(window, 0), 0); }
    static void Pump() {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    static void Post(UINT msg, WPARAM wParam, int x, int y) {
        PostMessage(zarKernel_GetWindow(), msg, wParam, MAKELPARAM(x, y));
    }
    static IDirect3DDevice8* Device() { return static_cast<IDirect3DDevice8*>(zarKernel_GetDevice()); }
    static D3DXMATRIX DeviceTransform(D3DTRANSFORMSTATETYPE type) {
        D3DXMATRIX m;
        Device()->GetTransform(type, &m);
        return m;
    }
    static D3DCOLOR Pixel(LONG x, LONG y) { return qzD3D_PresentedPixel(Device(), (UINT)x, (UINT)y) & 0x00FFFFFF; }

    // A window of the test's own whose procedure forwards to the kernel, as a host's does.
    static HWND HostWindow(int clientWidth, int clientHeight) {
        static const bool registered = [] {
            WNDCLASS wc = {};
            wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                if (qz::kernel::KernelApplication()) return zarKernel_WindowProc(w, m, wp, lp);
                return DefWindowProc(w, m, wp, lp);
            };
            wc.lpszClassName = "qz camera test host";
            return RegisterClass(&wc) != 0;
        }();
        if (!registered) return nullptr;
        const DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        RECT rc = {0, 0, clientWidth, clientHeight};
        AdjustWindowRect(&rc, style, FALSE);
        return CreateWindow("qz camera test host", "host", style, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                            nullptr, nullptr, nullptr, nullptr);
    }
    static UINT BackBufferWidth() {
        D3DSURFACE_DESC desc = {};
        IDirect3DSurface8* surface = nullptr;
        if (Device() && SUCCEEDED(Device()->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface))) {
            surface->GetDesc(&desc);
            surface->Release();
        }
        return desc.Width;
    }
};

}  // namespace camera_test
