// The device core: clears and presents, the presented picture and the front buffer,
// reference counting, loss and reset, the state model's defaults, state blocks.
#include "tests/platform_d3d/fixture.h"

using namespace qztest;

namespace {

TEST_F(DeviceTest, ClearAndPresentGiveThePicture) {
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0), S_OK);
    D3DRECT r{8, 4, 16, 12};
    ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), S_OK);
    auto px = present();
    EXPECT_EQ(at(px, 0, 0), 0xFF336699u);
    EXPECT_EQ(at(px, 8, 4), 0xFFFF0000u);   // top-left of the rectangle: rows run downwards
    EXPECT_EQ(at(px, 15, 11), 0xFFFF0000u);
    EXPECT_EQ(at(px, 16, 11), 0xFF336699u);
    EXPECT_EQ(at(px, 15, 12), 0xFF336699u);
    EXPECT_EQ(qzD3D_PresentedPixel(dev, 8, 4), 0xFFFF0000u);
}
}  // namespace
