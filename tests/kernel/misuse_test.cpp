// The host calling what it must not from where it must not: shutting the kernel down from
// inside its own frame or message handling.
#include <cstdio>

#include "fixture.h"

namespace {

LONG g_fromRender = 0, g_fromUpdate = 0, g_fromCascade = 0;
int g_frames = 0;

void FinalizingRender(int) {
    g_fromRender = zarKernel_Finalize();
    ++g_frames;
}
void FinalizingUpdate(int) {
    g_fromUpdate = zarKernel_ReInitialize();
    if (g_frames >= 2) zarKernel_BreakMainLoop();
}
LRESULT FinalizingCascade(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 7) g_fromCascade = zarKernel_Finalize();
    return zarKernel_DefWindowProc(window, msg, wParam, lParam);
}

TEST_F(KernelTest, FinalizeFromInsideTheLoopIsRefused) {
    Start();
    zarKernel_SetRenderRoutine(FinalizingRender);
    zarKernel_SetUpdateRoutine(FinalizingUpdate);
    zarKernel_SetWndProcCascade(FinalizingCascade);
    PostMessage(zarKernel_GetWindow(), WM_USER + 7, 0, 0);
    EXPECT_EQ(zarKernel_MainLoop(), 0);
    EXPECT_GE(g_frames, 2);
    EXPECT_EQ(g_fromRender, kFail);
    EXPECT_EQ(g_fromUpdate, kFail);
    EXPECT_EQ(g_fromCascade, kFail);
    // The same from frames the host drives itself.
    zarKernel_SetUpdateRoutine(nullptr);
    g_fromRender = 0;
    ASSERT_EQ(zarKernel_Finalize(), 0);
    Start();
    zarKernel_SetRenderRoutine(FinalizingRender);
    EXPECT_EQ(zarKernel_Render(), 0);
    EXPECT_EQ(g_fromRender, kFail);
    EXPECT_NE(zarKernel_GetDevice(), nullptr);
    // Once the loop is left, shutting down works.
    EXPECT_EQ(zarKernel_Finalize(), 0);
    EXPECT_EQ(zarKernel_GetDevice(), nullptr);
}

}  // namespace

namespace {

TEST_F(KernelTest, AScreenshotNamedOutsideTheDataFolderIsRefused) {
    Start();
    zarKernel_Render();
    const std::string outside = dataDir + "_outside";
    EXPECT_EQ(zar3DAPI_MakeShot(("..\\" + outside.substr(outside.find_last_of('/') + 1)).c_str()), kFail);
    FILE* f = std::fopen((outside + ".bmp").c_str(), "rb");
    EXPECT_EQ(f, nullptr);
    if (f) std::fclose(f);
    EXPECT_EQ(zar3DAPI_MakeShot("inside"), 0);
    f = std::fopen((dataDir + "/inside.bmp").c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f) std::fclose(f);
    ASSERT_EQ(zarKernel_Finalize(), 0);
}

}  // namespace
