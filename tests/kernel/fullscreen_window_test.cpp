// The window backend on a real X display: the kernel's window goes full screen at a mode of
// the display and comes back, rendering all along. Run by run_under_xvfb.sh.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "kernel/local.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"
#include "qz/qzKernel.h"

using namespace qz::kernel;

namespace {

constexpr ULONG kAny = 0xFFFFFFFF;

// A few frames with the window's messages between them, as the main loop would run them.
void Frames(int count) {
    for (int i = 0; i < count; ++i) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        ASSERT_EQ(zarKernel_Render(), 0);
    }
}

void ExpectRedPicture(UINT width, UINT height) {
    IDirect3DDevice8* device = static_cast<IDirect3DDevice8*>(zarKernel_GetDevice());
    UINT w = 0, h = 0;
    ASSERT_EQ(qzD3D_GetPresentedPicture(device, FALSE, &w, &h, nullptr, 0), 0);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    // The corners: the camera grid lies around the centre.
    EXPECT_EQ(qzD3D_PresentedPixel(device, 0, h - 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(qzD3D_PresentedPixel(device, w - 1, h - 1) & 0xFFFFFF, 0xFF0000u);
}

TEST(FullScreenWindow, GoesFullScreenAndBackAndKeepsRendering) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display: run through tests/kernel/run_under_xvfb.sh";
    char pattern[] = "/tmp/qz_fullscreen.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    setenv("QZ_DATA_DIR", pattern, 1);
    qzPlatform_SetBackend(QZ_BACKEND_WINDOW);
    ASSERT_EQ(zarKernel_Initialize(nullptr, 0), 0) << qzPlatform_LastMessageBoxText();
    ASSERT_EQ(qzPlatform_GetBackend(), QZ_BACKEND_WINDOW);
    zarKernel_SetBackgroundColor(0xFFFF0000);
    HWND window = zarKernel_GetWindow();
    const ULONG windowStyle = (ULONG)GetWindowLong(window, GWL_STYLE);

    zarKernelApplication* app = KernelApplication();
    const D3DDISPLAYMODE desktop = app->CurrentAdapter().desktopMode;
    // Back to a window of a mode's size that fits the desktop: 800 x 600 when the display has
    // it, else the first that fits.
    ULONG backW = 0, backH = 0;
    for (UINT i = 0; i < app->CurrentDevice().modeCount; ++i) {
        const ModeRecord& m = app->CurrentDevice().modes[i];
        if (m.width > desktop.Width || m.height > desktop.Height) continue;
        if (!backW || (m.width == 800 && m.height == 600)) backW = m.width, backH = m.height;
    }
    ASSERT_NE(backW, 0u);
    Frames(3);
    ExpectRedPicture(800, 600);

    // The desktop's mode, and a second mode when the display offers one (a real mode switch).
    std::vector<std::pair<ULONG, ULONG>> fullScreenModes = {{desktop.Width, desktop.Height}};
    for (UINT i = 0; i < app->CurrentDevice().modeCount; ++i) {
        const ModeRecord& m = app->CurrentDevice().modes[i];
        if (m.width != desktop.Width || m.height != desktop.Height) {
            fullScreenModes.push_back({m.width, m.height});
            break;
        }
    }
    for (auto [w, h] : fullScreenModes) {
        SCOPED_TRACE(testing::Message() << "full screen " << w << "x" << h);
        std::printf("full screen at %ux%u (desktop %ux%u)\n", (unsigned)w, (unsigned)h, desktop.Width, desktop.Height);
        ASSERT_EQ(zarKernel_ChangeDisplayMode(w, h, kAny, kAny, kAny, 0), 0) << qzPlatform_LastMessageBoxText();
        Frames(5);
        EXPECT_EQ((ULONG)GetWindowLong(window, GWL_STYLE), 0x90080000u);
        RECT client = {};
        GetClientRect(window, &client);
        EXPECT_EQ((ULONG)client.right, w);
        EXPECT_EQ((ULONG)client.bottom, h);
        ExpectRedPicture(w, h);
    }

    ASSERT_EQ(zarKernel_ChangeDisplayMode(backW, backH, kAny, kAny, kAny, 1), 0) << qzPlatform_LastMessageBoxText();
    Frames(5);
    EXPECT_EQ((ULONG)GetWindowLong(window, GWL_STYLE), windowStyle);
    RECT client = {};
    GetClientRect(window, &client);
    EXPECT_EQ((ULONG)client.right, backW);
    EXPECT_EQ((ULONG)client.bottom, backH);
    ExpectRedPicture(backW, backH);

    EXPECT_EQ(zarKernel_Finalize(), 0);
    std::filesystem::remove_all(pattern);
}

}  // namespace
