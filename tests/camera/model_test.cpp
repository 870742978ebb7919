// The camera model: the view through the state cache, the operations and their refusals, the
// scale table with automatic planes.
#include <cstring>

#include "fixture.h"

namespace {

using namespace camera_test;

// Each test starts from the fixture's reset camera: eye (0, 0, 10), target at the origin, up +Y,
// with that view already on the device.
class CameraModel : public CameraFixture {};

TEST_F(CameraModel, ViewIsTheLookAtMatrixAndReachesTheDevice) {
    zarKernel_SetCameraPosition(3, 4, -12);
    zarKernel_SetCameraTarget(1, -2, 5);
    D3DXMATRIX expected, view, inverse, product;
    const D3DXVECTOR3 eye(3, 4, -12), at(1, -2, 5), up(0, 1, 0);
    D3DXMatrixLookAtLH(&expected, &eye, &at, &up);
    ASSERT_EQ(zarKernel_GetViewMatrix(&view, &inverse), 0);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR((&view._11)[i], (&expected._11)[i], 1e-5f) << i;
    D3DXMatrixMultiply(&product, &view, &inverse);
    // In a flat 4 x 4 matrix the indices divisible by 5 (0, 5, 10, 15) are the diagonal, so this
    // compares the product with the identity.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR((&product._11)[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << i;
    const D3DXMATRIX onDevice = DeviceTransform(D3DTS_VIEW);
    // Compared bit for bit: the device has to hold the very matrix the getter returns, not one
    // computed a second time.
    EXPECT_EQ(std::memcmp(&view, &onDevice, sizeof view), 0);

    // SetViewMatrix takes a view without touching eye and target.
    D3DXMATRIX other;
    D3DXMatrixTranslation(&other, 5, 0, 0);
    // From here the view no longer matches eye and target. The inverse has to follow the matrix
    // that was set, hence the -5 against the 5 on the device.
    EXPECT_EQ(zarKernel_SetViewMatrix(&other), 0);
    ExpectNear(Eye(), eye);
    EXPECT_EQ(DeviceTransform(D3DTS_VIEW)._41, 5);
    zarKernel_GetViewMatrix(nullptr, &inverse);
    EXPECT_FLOAT_EQ(inverse._41, -5);
}

TEST_F(CameraModel, DollyStopsAtDistanceOne) {
    zarKernel_SetCameraPosition(0, 0, 60);  // cell size 200
    // A negative amount moves closer: 200 x 10 x 0.001 = 2 units, from 60 to 58.
    zarKernel_DollyCamera(-10);
    EXPECT_NEAR(Distance(), 60 - 200 * 10 * 0.001f, 1e-4f);
    // Unchecked, this step of 200000 units would carry the eye far through the target. It has to
    // stop at distance 1 on the side it came from.
    zarKernel_DollyCamera(-1e6f);
    EXPECT_FLOAT_EQ(Distance(), 1.0f);
    ExpectNear(Eye(), D3DXVECTOR3(0, 0, 1));
}

TEST_F(CameraModel, OrbitYRefusesMovesPastThePole) {
    struct Case {
        float angle;
        bool applied;
    };
    // The same limits with an up vector that is not of unit length.
    for (const float upLength : {1.0f, 3.0f})
    for (const Case c : {Case{0.8f, false}, Case{0.7f, true}, Case{-3.0f, true}}) {
        // The eye starts at 45 degrees, 0.785 radians, and the pole is at 1.571. A turn of 0.8
        // would end at 1.585 and is refused, 0.7 ends at 1.485 and is applied, and so is -3, which
        // ends at -2.215.
        SCOPED_TRACE(testing::Message() << c.angle << " up " << upLength);
        // Puts the eye back at (0, 5, 5) for each case, so the turns do not add up from one to the
        // next.
        zarKernel_SetConfiguration(45, 0.1f, 100, 0, 5, 5, 0, 0, 0, 0, upLength, 0);
        D3DXMATRIX before, after;
        zarKernel_GetViewMatrix(&before, nullptr);
        zarKernel_OrbitCameraY(c.angle);
        zarKernel_GetViewMatrix(&after, nullptr);
        // A refusal leaves everything as it was: no partial turn up to the pole, and a view that
        // is the same to the bit.
        if (!c.applied) {
            ExpectNear(Eye(), D3DXVECTOR3(0, 5, 5), 0);
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
            continue;
        }
        // Turned about the X axis by the angle, towards +Y for a positive one.
        const float elevation = std::atan2(5.0f, 5.0f) + c.angle;
        // The orbit keeps the distance to the target, the root of 5 x 5 + 5 x 5, so the angle
        // alone decides the new position.
        const float r = std::sqrt(50.0f);
        ExpectNear(Eye(), D3DXVECTOR3(0, r * std::sin(elevation), r * std::cos(elevation)), 1e-4f);
    }
}

TEST_F(CameraModel, OrbitAndRotateXTurnAboutTheUpVector) {
    zarKernel_SetCameraPosition(0, 2, -10);
    // A quarter turn about +Y takes the offset (0, 2, -10) to (-10, 2, 0); the part along the
    // axis, the height of 2, stays.
    zarKernel_OrbitCameraX(3.14159265f / 2);
    ExpectNear(Eye(), D3DXVECTOR3(-10, 2, 0));
    ExpectNear(Target(), D3DXVECTOR3(0, 0, 0));
    // Here the eye is the pivot: the target's offset from it, (10, -2, 0), turns to (-10, -2, 0),
    // which puts the target at (-20, 0, 0).
    zarKernel_RotateCameraX(3.14159265f);  // the target swings behind the eye
    ExpectNear(Target(), D3DXVECTOR3(-20, 0, 0));
    ExpectNear(Eye(), D3DXVECTOR3(-10, 2, 0));
}

TEST_F(CameraModel, WalksKeepTheViewDirection) {
    zarKernel_SetCameraPosition(0, 10, -10);
    // The view points down at 45 degrees, yet the step goes along the ground only: z grows by the
    // full 2 and the height stays 10.
    zarKernel_MoveCameraForward(2);
    ExpectNear(Eye(), D3DXVECTOR3(0, 10, -8));
    ExpectNear(Target(), D3DXVECTOR3(0, 0, 2));
    zarKernel_StrafeCameraLeft(3);
    ExpectNear(Eye(), D3DXVECTOR3(-3, 10, -8));
    zarKernel_StrafeCameraRight(1);
    zarKernel_MoveCameraBackward(1);
    zarKernel_MoveCameraUp(4);
    zarKernel_MoveCameraDown(1);
    // The walks add up to x = -3 + 1 = -2, y = 10 + 4 - 1 = 13 and z = -10 + 2 - 1 = -9. The
    // target has moved by the same (-2, 3, 1), so the view direction is unchanged.
    ExpectNear(Eye(), D3DXVECTOR3(-2, 13, -9));
    ExpectNear(Target(), D3DXVECTOR3(-2, 3, 1));
}

// Degenerate views keep a finite, usable view instead of normalising a zero vector.
TEST_F(CameraModel, DegenerateViewsStayFinite) {
    zarKernel_SetCameraPosition(0, 0, -10);
    D3DXMATRIX before, view;
    zarKernel_GetViewMatrix(&before, nullptr);

    // With no direction from eye to target no view can be built, so the last one stays in force.
    zarKernel_SetCameraPosition(0, 0, 0);  // on the target
    zarKernel_GetViewMatrix(&view, nullptr);
    EXPECT_EQ(std::memcmp(&before, &view, sizeof view), 0);
    // There is no direction to move the eye along either, so asking for a distance has no effect.
    zarKernel_SetCameraDistance(5);
    ExpectNear(Eye(), D3DXVECTOR3(0, 0, 0), 0);
    zarKernel_DollyCamera(100);
    zarKernel_GetViewMatrix(&view, nullptr);
    EXPECT_TRUE(Finite(view));

    // Straight down: the right axis of the previous view is kept.
    zarKernel_SetCameraPosition(0, 10, 0);
    zarKernel_GetViewMatrix(&view, nullptr);
    ASSERT_TRUE(Finite(view));
    // The view saved at the start has its right axis on +X, so _11 has to be 1 again here.
    EXPECT_NEAR(view._11, before._11, 1e-5f);
    EXPECT_NEAR(view._23, -1, 1e-5f);  // looking along -Y
    EXPECT_TRUE(Finite(DeviceTransform(D3DTS_VIEW)));

    // A vertical view has no horizontal direction, so walking and strafing leave the eye exactly
    // where it is.
    zarKernel_MoveCameraForward(3);
    zarKernel_StrafeCameraLeft(3);
    ExpectNear(Eye(), D3DXVECTOR3(0, 10, 0), 0);
    zarKernel_OrbitCameraY(0.1f);  // along the pole: no axis, refused
    ExpectNear(Eye(), D3DXVECTOR3(0, 10, 0), 0);
    zarKernel_OrbitCameraX(0.5f);
    zarKernel_GetViewMatrix(&view, nullptr);
    EXPECT_TRUE(Finite(view));
}

TEST_F(CameraModel, ScaleTableWithAutomaticPlanes) {
    // Static, because a lambda can become a plain callback pointer only if it captures nothing,
    // and statics need no capture.
    static float calledNear = 0, calledFar = 0;
    zarKernel_SetAutoPlaneCallback([](float n, float f) {
        calledNear = n;
        calledFar = f;
    });
    zarKernel_SetCameraPosition(0, 0, 60);
    float n = 0, f = 0;
    zarKernel_GetPlanes(&n, &f);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(f, 200);
    // The text gives 10.0, the spacing of the grid lines, which is a twentieth of the cell size of
    // 200 that scales dolly and pan steps.
    EXPECT_STREQ(qz::camera::CameraStatusText(), "Target Distance = 60.00\nCell size = 10.0");

    // SetCameraDistance leaves the cell size to the next scale update.
    zarKernel_SetCameraDistance(40);
    zarKernel_GetPlanes(&n, &f);
    EXPECT_EQ(f, 200);
    zarKernel_DollyCamera(0);  // the dolly's scale update applies the row
    zarKernel_GetPlanes(&n, &f);
    EXPECT_FLOAT_EQ(n, 0.1f);
    EXPECT_EQ(f, 100);
    EXPECT_FLOAT_EQ(calledNear, 0.1f);
    EXPECT_EQ(calledFar, 100);
    // The term is -near x far / (far - near) = -10 / 99.9, about -0.1001, which shows that the new
    // planes reached the device.
    EXPECT_FLOAT_EQ(DeviceTransform(D3DTS_PROJECTION)._43, -0.1f * 100 / (100 - 0.1f));

    // The eye is at z = 40, so the distance becomes 6040. Unlike SetCameraDistance, this call
    // updates the scale itself.
    zarKernel_SetCameraTarget(0, 0, -6000);
    zarKernel_GetPlanes(&n, &f);
    EXPECT_EQ(n, 200);
    EXPECT_EQ(f, 10000);
    // The callback outlives the test body, so it is removed before another test moves the camera.
    zarKernel_SetAutoPlaneCallback(nullptr);
}

TEST_F(CameraModel, MatrixAndConfiguration) {
    float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, look[3] = {0, 0, 1}, position[3] = {1, 2, 3};
    zarKernel_SetCameraMatrix(right, up, look, position);
    ExpectNear(Eye(), D3DXVECTOR3(1, 2, 3));
    // The call takes no target, so one is placed 100 units from the position along the look axis:
    // 3 + 100 = 103.
    ExpectNear(Target(), D3DXVECTOR3(1, 2, 103));
    EXPECT_FLOAT_EQ(DeviceTransform(D3DTS_VIEW)._43, -3);

    // In order: field of view, near, far, then eye, target and up vector. Eye (1, 1, 1) and target
    // (2, 1, 1) are one unit apart.
    zarKernel_SetConfiguration(60, 0.5f, 500, 1, 1, 1, 2, 1, 1, 0, 1, 0);
    float v[12];
    zarKernel_GetConfiguration(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]);
    const float expected[12] = {60, 0.5f, 500, 1, 1, 1, 2, 1, 1, 0, 1, 0};
    // The scale update that ends the configuration applies automatic planes for distance 1.
    for (int i : {0, 3, 4, 5, 6, 7, 8, 9, 10, 11}) EXPECT_FLOAT_EQ(v[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(v[1], 0.01f);
    EXPECT_FLOAT_EQ(v[2], 2);
    // Has to come before the configuration is set again; with automatic planes on, 0.5 and 500
    // would be replaced once more.
    zarKernel_EnableAutoPlane(0);
    zarKernel_SetConfiguration(60, 0.5f, 500, 1, 1, 1, 2, 1, 1, 0, 1, 0);
    zarKernel_GetConfiguration(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]);
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(v[i], expected[i]) << i;
}

TEST_F(CameraModel, ResetMatricesRestoresTheDefaults) {
    // The fixture has already sent the default view, whose _43 is 10. Without this move, which
    // makes it about 69.3, the check below that the reset sends no view could not pass.
    zarKernel_SetCameraPosition(40, 40, 40);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1, 1, 1);
    zar3DAPI_SetTransform(D3DTS_WORLD, &world);
    zarKernel_ResetMatrices();
    ExpectNear(Eye(), D3DXVECTOR3(0, 0, 10), 0);
    const D3DXMATRIX worldNow = DeviceTransform(D3DTS_WORLD);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&worldNow));
    float fov = 0, n = 0, f = 0;
    zarKernel_GetProjection(&fov, &n, &f);
    EXPECT_EQ(fov, 45);
    EXPECT_FLOAT_EQ(n, 0.1f);
    EXPECT_EQ(f, 100);
    // The view is built but not sent until the next view update.
    EXPECT_NE(DeviceTransform(D3DTS_VIEW)._43, 10);
    // From z = 10 looking along -Z the origin lies 10 units ahead, which is the _43 expected once
    // the view is sent.
    zarKernel_RecomputeViewMatrix();
    EXPECT_FLOAT_EQ(DeviceTransform(D3DTS_VIEW)._43, 10);
}

}  // namespace
