// Camera control: the mouse hook and drags in orbit and free modes, panning, the keyboard walk
// and the host's callbacks.
#include "fixture.h"

namespace {

using namespace camera_test;

int g_redraws = 0;

class Control : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        g_redraws = 0;
        qz::camera::KernelHooks hooks = {};
        hooks.updateNeeded = [] { ++g_redraws; };
        qz::camera::SetKernelHooks(hooks);
        ASSERT_EQ(zarKernel_SetCameraMode(ZARKERNEL_CAMERAMODE_ORBIT), 0);
        zarKernel_SetPanMode(ZARKERNELCAM_PANMODE_VIEW);
        zarKernel_SetCameraTarget(0, 0, 0);
        zarKernel_SetCameraPosition(0, 0, -60);  // cell size 200
    }
    void TearDown() override {
        qz::camera::SetKernelHooks({});
        zarKernel_SetFreeCameraCallbacks(nullptr, nullptr);
        zarKernel_SetPanCallback(nullptr);
        ReleaseCapture();
        CameraFixture::TearDown();
    }
    void Message(UINT msg, WPARAM buttons, int x, int y) {
        qz::camera::MouseHook(window, msg, buttons, MAKELPARAM(x, y));
    }
    // Angle about the target between two eye positions, in degrees.
    static float TurnDegrees(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
        D3DXVECTOR3 na, nb;
        D3DXVec3Normalize(&na, &a);
        D3DXVec3Normalize(&nb, &b);
        return std::acos(std::fmin(1.0f, D3DXVec3Dot(&na, &nb))) / 0.017453292f;
    }
};

TEST_F(Control, OrbitDragTurnsAndRightDragDollies) {
    const D3DXVECTOR3 before = Eye();
    Message(WM_LBUTTONDOWN, MK_LBUTTON, 100, 100);
    EXPECT_EQ(GetCapture(), window);
    Message(WM_MOUSEMOVE, MK_LBUTTON, 110, 100);
    EXPECT_NEAR(TurnDegrees(before, Eye()), 4.0f, 1e-3f);
    EXPECT_NEAR(Eye().y, 0, 1e-5f);
    EXPECT_LT(Eye().x, 0);  // turned about +Y by a positive angle
    EXPECT_NEAR(Distance(), 60, 1e-4f);
    Message(WM_LBUTTONUP, 0, 110, 100);
    EXPECT_EQ(GetCapture(), nullptr);

    Message(WM_RBUTTONDOWN, MK_RBUTTON, 110, 100);
    Message(WM_MOUSEMOVE, MK_RBUTTON, 110, 110);
    EXPECT_NEAR(Distance(), 60 + 200 * 5 * 0.001f, 1e-4f);
    Message(WM_RBUTTONUP, 0, 110, 110);
    EXPECT_EQ(g_redraws, 2);
}

TEST_F(Control, MovesWithoutButtonsReachTheCameraOnlyUnderCapture) {
    Message(WM_MOUSEMOVE, 0, 300, 300);
    ExpectNear(Eye(), D3DXVECTOR3(0, 0, -60), 0);
    EXPECT_EQ(g_redraws, 0);

    ASSERT_EQ(zarKernel_SetCameraMode(ZARKERNEL_CAMERAMODE_FREE), 0);
    const D3DXVECTOR3 ahead = Target();
    ExpectNear(ahead, D3DXVECTOR3(0, 0, -59));
    Message(WM_MOUSEMOVE, 0, 350, 300);
    ExpectNear(Target(), ahead, 0);
    Message(WM_RBUTTONDOWN, MK_RBUTTON, 350, 300);
    Message(WM_RBUTTONUP, 0, 350, 300);
    Message(WM_LBUTTONDOWN, MK_LBUTTON, 350, 300);
    Message(WM_MOUSEMOVE, 0, 360, 300);  // capture held, no button reported
    const D3DXVECTOR3 look = Target() - Eye();
    EXPECT_NEAR(std::atan2(look.x, look.z) / 0.017453292f, 2.0f, 1e-3f);  // mouse right, look right
    ExpectNear(Eye(), D3DXVECTOR3(0, 0, -60), 0);
    EXPECT_EQ(g_redraws, 1);
    // Dragging up looks up.
    Message(WM_MOUSEMOVE, 0, 360, 290);
    EXPECT_GT(Target().y, 0);
}

D3DXVECTOR3 g_panned;
TEST_F(Control, MiddleDragPansAndTellsTheHost) {
    zarKernel_SetPanCallback([](void* target) { g_panned = D3DXVECTOR3(static_cast<float*>(target)); });
    Message(WM_MBUTTONDOWN, MK_MBUTTON, 100, 100);
    Message(WM_MOUSEMOVE, MK_MBUTTON, 110, 90);
    // 5 and -5 half-pixels at cell size 200: one unit left and one down, so the scene follows.
    ExpectNear(Target(), D3DXVECTOR3(-1, -1, 0));
    ExpectNear(Eye(), D3DXVECTOR3(-1, -1, -60));
    ExpectNear(g_panned, Target(), 0);
    // Left and right together pan as well.
    Message(WM_MOUSEMOVE, MK_LBUTTON | MK_RBUTTON, 100, 90);
    ExpectNear(Target(), D3DXVECTOR3(0, -1, 0));
}

TEST_F(Control, PanModes) {
    // Ground: across the floor, dy along the view's horizontal direction.
    zarKernel_SetCameraPosition(0, 30, -60);
    zarKernel_SetPanMode(ZARKERNELCAM_PANMODE_GROUND);
    zarKernel_PanCamera(0, 10);
    EXPECT_NEAR(Target().y, 0, 1e-5f);
    EXPECT_NEAR(Target().z, 200 * 10 * 0.001f, 1e-4f);

    // Pixel: the point at the target's depth moves with the mouse (PanCamera gets half-pixels).
    zarKernel_SetCameraTarget(0, 0, 0);
    zarKernel_SetCameraPosition(0, 0, -60);
    zarKernel_SetPanMode(ZARKERNELCAM_PANMODE_PIXEL);
    zarKernel_PanCamera(20 * 0.5f, -8 * 0.5f);
    float origin[3] = {0, 0, 0}, rhw, x, y, depth, w, h;
    ASSERT_EQ(zarKernel_TransformSprite(origin, 0, 0, &rhw, &x, &y, &depth, &w, &h, 0, nullptr), 1);
    EXPECT_NEAR(x, 320 + 20, 0.01f);
    EXPECT_NEAR(y, 240 - 8, 0.01f);

    // Screen: along the view's own axes; a view rolled a quarter turn pans "right" along -Y.
    float right[3] = {0, -1, 0}, up[3] = {1, 0, 0}, look[3] = {0, 0, 1}, position[3] = {0, 0, -60};
    zarKernel_SetCameraMatrix(right, up, look, position);
    const D3DXVECTOR3 before = Target();
    zarKernel_SetPanMode(ZARKERNELCAM_PANMODE_SCREEN);
    zarKernel_PanCamera(10, 0);
    const D3DXVECTOR3 moved = Target() - before;
    ExpectNear(moved, D3DXVECTOR3(0, 200 * 10 * 0.001f, 0));

    // Looking straight down neither the view plane nor the ground has a direction: no step.
    zarKernel_ResetMatrices();
    zarKernel_SetCameraPosition(0, 60, 0);
    for (ZARKERNELCAM_PANMODE mode : {ZARKERNELCAM_PANMODE_VIEW, ZARKERNELCAM_PANMODE_GROUND}) {
        zarKernel_SetPanMode(mode);
        zarKernel_PanCamera(10, 10);
        ExpectNear(Target(), D3DXVECTOR3(0, 0, 0), 0);
        ExpectNear(Eye(), D3DXVECTOR3(0, 60, 0), 0);
    }
}

int g_adjusts = 0, g_moves = 0, g_adjustResult = 0;
float g_adjustY = 0;
bool g_zeroDirection = false;
D3DXVECTOR3 g_movedEye, g_movedDir;

int Adjust(float*, float* y, float*, float* dx, float* dy, float* dz) {
    ++g_adjusts;
    if (g_adjustResult) *y = g_adjustY;
    if (g_zeroDirection) *dx = *dy = *dz = 0;
    return g_adjustResult;
}
void Moved(float x, float y, float z, float dx, float dy, float dz) {
    ++g_moves;
    g_movedEye = D3DXVECTOR3(x, y, z);
    g_movedDir = D3DXVECTOR3(dx, dy, dz);
}

class FreeMode : public Control {
protected:
    void SetUp() override {
        Control::SetUp();
        g_adjusts = g_moves = g_adjustResult = 0;
        g_zeroDirection = false;
        zarKernel_SetFreeCameraCallbacks(Adjust, Moved);
    }
};

TEST_F(FreeMode, EnteringLooksOneUnitAheadAndOrbitReturns) {
    zarKernel_SetCameraTarget(5, 0, 0);
    zarKernel_EnableAutoPlane(1);
    ASSERT_EQ(zarKernel_SetCameraMode(ZARKERNEL_CAMERAMODE_FREE), 0);
    const D3DXVECTOR3 ahead = Target() - Eye();
    EXPECT_NEAR(D3DXVec3Length(&ahead), 1, 1e-5f);
    EXPECT_EQ(g_moves, 1);
    EXPECT_EQ(g_adjusts, 1);
    EXPECT_EQ(zarKernel_SetCameraMode(ZARKERNEL_CAMERAMODE_FREE), 0);  // the same mode: nothing
    EXPECT_EQ(g_moves, 1);
    ASSERT_EQ(zarKernel_SetCameraMode(ZARKERNEL_CAMERAMODE_ORBIT), 0);
    ExpectNear(Target(), D3DXVECTOR3(5, 0, 0), 0);
    EXPECT_EQ(zarKernel_SetCameraMode((ZARKERNEL_CAMERAMODE)7), E_FAIL);
}

TEST_F(FreeMode, KeysWalkAndTheCallbacksVetoOrCorrect) {
    zarKernelCam_KeyDown('W');  // orbit mode: nothing at all
    ExpectNear(Eye(), D3DXVECTOR3(0, 0, -60), 0);
    EXPECT_EQ(g_moves, 0);

    ASSERT_EQ(zarKernel_SetCameraMode(ZARKERNEL_CAMERAMODE_FREE), 0);
    g_moves = 0;
    zarKernelCam_KeyDown('W');  // the adjust callback answers 0: the move stands
    ExpectNear(Eye(), D3DXVECTOR3(0, 0, -59));
    ExpectNear(Target(), D3DXVECTOR3(0, 0, -58));
    EXPECT_EQ(g_moves, 1);
    ExpectNear(g_movedEye, Eye(), 0);
    ExpectNear(g_movedDir, D3DXVECTOR3(0, 0, 1));

    zarKernelCam_KeyDown('Q');
    EXPECT_EQ(g_moves, 1);

    g_adjustResult = 1;  // a collision: the eye is put at height 2
    g_adjustY = 2;
    zarKernelCam_KeyDown('D');
    ExpectNear(Eye(), D3DXVECTOR3(1, 2, -59));
    ExpectNear(Target(), D3DXVECTOR3(1, 2, -58));
    EXPECT_FLOAT_EQ(DeviceTransform(D3DTS_VIEW)._42, -2);

    g_zeroDirection = true;  // a direction of zero: the target stays
    zarKernelCam_KeyDown(VK_PRIOR);
    ExpectNear(Target(), D3DXVECTOR3(1, 3, -58));
    EXPECT_EQ(g_moves, 3);
}

TEST_F(FreeMode, EnteringWithTheEyeOnTheTargetKeepsIt) {
    zarKernel_SetCameraPosition(0, 0, 0);
    ASSERT_EQ(zarKernel_SetCameraMode(ZARKERNEL_CAMERAMODE_FREE), 0);
    ExpectNear(Target(), D3DXVECTOR3(0, 0, 0), 0);
    EXPECT_TRUE(Finite(DeviceTransform(D3DTS_VIEW)));
}

}  // namespace
