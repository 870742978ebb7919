// The monitor's graph on the presented picture of a headless kernel.
#include "tests/kernel/fixture.h"
#include "qz/GLPort.h"
#include "qz/zarTune.h"

namespace {

class TuneGraph : public KernelTest {};

// Grid-coloured pixels in a band of columns around x, at row y.
int GreyAround(int x, int y) {
    int grey = 0;
    for (int dx = -3; dx <= 3; ++dx)
        if ((qzD3D_PresentedPixel(static_cast<IDirect3DDevice8*>(zarKernel_GetDevice()), (UINT)(x + dx), (UINT)y) & 0xFFFFFF) == 0x808080) ++grey;
    return grey;
}

TEST_F(TuneGraph, GraphAppearsWhenEnabled) {
    Start();
    ASSERT_EQ(GLPort_InitializedOK(), 1);
    ULONG width = 0, height = 0;
    ASSERT_EQ(zarKernel_GetWindowSize(&width, &height), 0);
    // The frame's left edge at virtual x 10, half-way down the graph (virtual y 10 to 210).
    const int x = (int)(10.0f * (float)width / 1024.0f);
    const int y = (int)(110.0f * (float)height / 768.0f);

    zarConsole_ExecuteString("Tune:Show 1");
    ASSERT_EQ(zarKernel_Render(), 0);
    EXPECT_EQ(GreyAround(x, y), 0) << "shown without the graph: text only";

    zarConsole_ExecuteString("Tune:Graph 1");
    ASSERT_EQ(zarKernel_Render(), 0);
    EXPECT_GT(GreyAround(x, y), 0);
    EXPECT_EQ(GreyAround(x + 100, y), 0) << "inside the frame, no grid line at mid-height";

    zarConsole_ExecuteString("Tune:Show 0");
    ASSERT_EQ(zarKernel_Render(), 0);
    EXPECT_EQ(GreyAround(x, y), 0);
}

}  // namespace
