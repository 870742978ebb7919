// Presenting into a real window (run under Xvfb by run_under_xvfb.sh): the picture reaches
// the window drawn from GL, upright, stretched over the client area and through the gamma
// ramp; with the identity ramp the same picture arrives unchanged. What the window shows is
// read from the X server.
#include <gtest/gtest.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status
#undef Success
#undef Always

#include <vector>

#include "platform/d3d/common.h"
#include "platform/win/internal.h"
#include "qz/platform/d3d8.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"
#include "qz/platform/win32.h"

namespace {

constexpr int kClientW = 64, kClientH = 48;  // the back buffer is half of it each way

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

class PresentWindow : public ::testing::Test {
protected:
    HWND window = nullptr;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;

    void SetUp() override {
        qzPlatform_SetBackend(QZ_BACKEND_WINDOW);
        ASSERT_EQ(qzPlatform_GetBackend(), QZ_BACKEND_WINDOW);
        WNDCLASS wc = {};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "present window test";
        RegisterClass(&wc);
        const DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        RECT rc = {0, 0, kClientW, kClientH};
        AdjustWindowRect(&rc, style, FALSE);
        window = CreateWindow("present window test", "present", style, 0, 0, rc.right - rc.left,
                              rc.bottom - rc.top, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = kClientW / 2;
        pp.BackBufferHeight = kClientH / 2;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
                  D3D_OK);
        ASSERT_TRUE(qz::d3d::GLWindowContext()) << "the window backend renders in SDL's context";
        qzD3D_SetVsync(FALSE);
    }
    void TearDown() override {
        if (device) device->Release();
        if (d3d) d3d->Release();
        if (window) DestroyWindow(window);
    }

    // Top half red-ish, bottom half blue-ish; the left quarter of the top half green-ish.
    void PresentQuarters() {
        const D3DRECT top = {0, 0, kClientW / 2, kClientH / 4}, left = {0, 0, kClientW / 8, kClientH / 4};
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF2040C0, 1.0f, 0);
        device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFC04020, 1.0f, 0);
        device->Clear(1, &left, D3DCLEAR_TARGET, 0xFF30D050, 1.0f, 0);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }

    // The X server maps the window in its own time, and what is drawn before is lost: the
    // picture is presented again until the window shows something (a second at most).
    void PresentUntilShown() {
        for (int i = 0; i < 50; ++i) {
            PresentQuarters();
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
            const DWORD shown = WindowPixel(kClientW - 1, kClientH - 1);
            if (shown != 0 && shown != 0xDEAD) return;
            SDL_Delay(20);
        }
    }

    // What the X server shows at client pixel (x, y), as 0xRRGGBB (Xvfb's 24-bit visual).
    DWORD WindowPixel(int x, int y) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(qz::win::SDLWindow(window)), &info) ||
            info.subsystem != SDL_SYSWM_X11)
            return 0xDEAD;
        XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xDEAD;
        const DWORD pixel = (DWORD)XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }
};

TEST_F(PresentWindow, IdentityRampShowsThePictureUprightAndStretched) {
    PresentUntilShown();
    EXPECT_EQ(WindowPixel(2, 2), 0x30D050u);                           // top-left
    EXPECT_EQ(WindowPixel(kClientW / 4 - 1, 2), 0x30D050u);  // each texel covers 2 x 2 pixels
    EXPECT_EQ(WindowPixel(kClientW / 4, 2), 0xC04020u);
    EXPECT_EQ(WindowPixel(kClientW / 4 + 3, kClientH / 2 - 1), 0xC04020u);
    EXPECT_EQ(WindowPixel(kClientW - 1, kClientH / 2), 0x2040C0u);     // bottom half
    EXPECT_EQ(WindowPixel(0, kClientH - 1), 0x2040C0u);
}

TEST_F(PresentWindow, GammaRampIsAppliedOnTheWayToTheWindowOnly) {
    D3DGAMMARAMP ramp;
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = (WORD)((255 - i) * 257);
    device->SetGammaRamp(0, &ramp);
    PresentUntilShown();
    EXPECT_EQ(WindowPixel(2, 2), 0xCF2FAFu);
    EXPECT_EQ(WindowPixel(kClientW - 1, kClientH - 1), 0xDFBF3Fu);
    // The presented picture itself is not graded; after the ramp it is what the window shows.
    EXPECT_EQ(qzD3D_PresentedPixel(device, 0, 0) & 0xFFFFFF, 0x30D050u);
    std::vector<DWORD> graded((kClientW / 2) * (kClientH / 2));
    UINT w = 0, h = 0;
    ASSERT_EQ(qzD3D_GetPresentedPicture(device, TRUE, &w, &h, graded.data(), (kClientW / 2) * 4), D3D_OK);
    EXPECT_EQ(graded[0] & 0xFFFFFF, 0xCF2FAFu);
}

}  // namespace
