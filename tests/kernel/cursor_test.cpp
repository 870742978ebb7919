// The kernel's built-in cursor arrow, drawn through GLPort at the mouse position.
#include "fixture.h"
#include "qz/GLPort.h"

namespace {

class CursorTest : public KernelTest {};

TEST_F(CursorTest, ArrowIsDrawnAtThePointer) {
    Start();
    ASSERT_EQ(GLPort_InitializedOK(), 1);
    HWND window = zarKernel_GetWindow();
    POINT at = {200, 150};
    ClientToScreen(window, &at);
    qzPlatform_MouseMove(at.x, at.y);
    Pump();
    ASSERT_EQ(zarKernel_Render(), 0);
    auto pixel = [](UINT x, UINT y) { return qzD3D_PresentedPixel(Device(), x, y) & 0xFFFFFF; };
    // The triangle (x, y), (x + 15, y + 5), (x + 5, y + 15) in white.
    EXPECT_EQ(pixel(206, 156), 0xFFFFFFu);
    EXPECT_EQ(pixel(211, 156), 0xFFFFFFu);
    EXPECT_EQ(pixel(206, 161), 0xFFFFFFu);
    EXPECT_EQ(pixel(198, 150), 0x000000u);
    EXPECT_EQ(pixel(213, 163), 0x000000u);  // beyond the far edge
    EXPECT_EQ(pixel(100, 100), 0x000000u);

    // Switched off, the arrow is gone.
    zarKernel_ShowCursor(0);
    ASSERT_EQ(zarKernel_Render(), 0);
    EXPECT_EQ(pixel(206, 156), 0x000000u);
    zarKernel_ShowCursor(1);
}

TEST_F(CursorTest, ShutDownTakesGLPortDown) {
    Start();
    EXPECT_EQ(GLPort_InitializedOK(), 1);
    ASSERT_EQ(zarKernel_Finalize(), 0);
    EXPECT_EQ(GLPort_InitializedOK(), 0);
    Start();  // and a new start-up brings it back
    EXPECT_EQ(GLPort_InitializedOK(), 1);
}

}  // namespace
