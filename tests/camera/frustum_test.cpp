// Drawing a view frustum through GLPort, seen from above.
#include "fixture.h"
#include "qz/GLPort.h"

namespace {

using namespace camera_test;

class Frustum : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        ASSERT_EQ(GLPort_Initialize(), 0);
        // Seen from 60 above with a right-angled view, near 1 and far 100 for both cameras:
        // the near rectangle and the long edges' middles are in view.
        zarKernel_EnableAutoPlane(0);
        zarKernel_SetCameraPosition(0, 60, -1);
        zarKernel_SetFOV(90.0f);
        zarKernel_SetPlanes(1, 100);
        zar3DAPI_SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        zar3DAPI_SetupBlending(ZAR3DAPI_BLEND_ALPHA);
        zar3DAPI_SetLightingEnabled(0);
        // A camera at the origin looking along +Z.
        const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 10), up(0, 1, 0);
        D3DXMatrixLookAtLH(&drawn, &eye, &at, &up);
    }
    void TearDown() override {
        GLPort_Finalize();
        CameraFixture::TearDown();
    }
    D3DXMATRIX drawn;
};

TEST_F(Frustum, EdgesOpaqueSidesTranslucent) {
    Frame([&] { zarKernelCam_RenderFrustrum(&drawn); });
    const float wn = 1 / 0.75f, hn = 1;
    // A long edge, the near rectangle's right edge and the edge that closes its loop.
    EXPECT_TRUE(Shows(Screen(20 * wn, 20 * hn, 20), 0x00FF00));
    EXPECT_TRUE(Shows(Screen(-20 * wn, -20 * hn, 20), 0x00FF00));
    EXPECT_TRUE(Shows(Screen(wn, 0, 1), 0x00FF00));
    EXPECT_TRUE(Shows(Screen(-wn, 0, 1), 0x00FF00));
    // The top and bottom sides over each other: green let through, nothing else.
    const POINT inside = Screen(0, 20, 20);
    const D3DCOLOR side = Pixel(inside.x, inside.y);
    EXPECT_EQ(side & 0xFF00FF, 0u);
    EXPECT_GT(side & 0x00FF00, 0x001000u);
    EXPECT_LT(side & 0x00FF00, 0x00C000u);
    const POINT outside = Screen(60, 0, 20);
    EXPECT_EQ(Pixel(outside.x, outside.y), 0u);
    ULONG zWrite = 0;
    zar3DAPI_GetRenderState(D3DRS_ZWRITEENABLE, &zWrite);
    EXPECT_EQ(zWrite, 1u);
}

TEST_F(Frustum, ViewWithoutInverseDrawsNothing) {
    D3DXMATRIX flat = drawn;
    flat._11 = flat._21 = flat._31 = flat._41 = 0;  // no X axis left
    qzD3D_ResetCallCounts();
    Frame([&] {
        zarKernelCam_RenderFrustrum(&flat);
        zarKernelCam_RenderFrustrum(nullptr);
    });
    EXPECT_EQ(qzD3D_Counter("Draws"), 0u);
}

}  // namespace
