// Projection, field of view, the screen transforms and the picking ray on a 640 x 480 viewport.
#include <cstring>

#include "fixture.h"

namespace {

using namespace camera_test;

class Projection : public CameraFixture {};

TEST_F(Projection, AspectFromTheViewport) {
    zarKernel_SetProjection(60, 1, 1000, -1);
    const D3DXMATRIX p = DeviceTransform(D3DTS_PROJECTION);
    EXPECT_FLOAT_EQ(p._22 / p._11, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(p._22, 1 / std::tan(30 * 0.017453292f));
    float h = 0, v = 0;
    zar3DAPI_GetFOV(&h, &v);
    EXPECT_NEAR(std::tan(h), std::tan(v) / 0.75f, 1e-6f);

    // Aspect 0 is taken from the viewport like a negative one; a given one is kept.
    zarKernel_SetProjection(60, 1, 1000, 0.5f);
    EXPECT_FLOAT_EQ(DeviceTransform(D3DTS_PROJECTION)._11, 0.5f * p._22);
    zarKernel_SetProjection(60, 1, 1000, 0);
    EXPECT_FLOAT_EQ(DeviceTransform(D3DTS_PROJECTION)._11, p._11);
    zar3DAPI_SetViewport(0, 0, 320, 320);
    zarKernel_CorrectAspect();
    const D3DXMATRIX square = DeviceTransform(D3DTS_PROJECTION);
    EXPECT_FLOAT_EQ(square._11, square._22);
}

TEST_F(Projection, FieldOfViewDefaultsAndOverloads) {
    float h = 0, v = 0;
    zar3DAPI_GetFOV(&h, &v);
    EXPECT_FLOAT_EQ(v, 0.3926991f);
    EXPECT_FLOAT_EQ(h, std::atan(std::tan(0.3926991f) / 0.75f));
    EXPECT_EQ(zarKernel_GetFOV(), 45);
    EXPECT_EQ(zarKernel_SetFOV(90, 1), 0);
    float fov = 0;
    EXPECT_EQ(zarKernel_GetFOV(&fov), 0);
    EXPECT_EQ(fov, 90);
    zarKernel_SetFOV(30.0f);
    const D3DXMATRIX p = DeviceTransform(D3DTS_PROJECTION);
    EXPECT_FLOAT_EQ(p._11, p._22);  // the aspect of 1 stays
    EXPECT_EQ(zarKernel_SetPlanes(2, 20), 0);
    float n = 0, f = 0;
    EXPECT_EQ(zarKernel_GetPlanes(&n, &f), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(f, 20);
}

TEST_F(Projection, ImpossibleProjectionsAreIgnored) {
    zarKernel_SetProjection(60, 1, 1000, -1);
    const D3DXMATRIX before = DeviceTransform(D3DTS_PROJECTION);
    struct Case {
        float fov, n, f;
    };
    const Case cases[] = {{0, 1, 1000},  {-10, 1, 1000}, {180, 1, 1000}, {200, 1, 1000},       {60, 0, 1000},
                          {60, -1, 1000}, {60, 5, 5},    {60, 5, 2},     {NAN, 1, 1000}, {60, 1, INFINITY}};
    for (const Case& c : cases) {
        zarKernel_SetProjection(c.fov, c.n, c.f, -1);
        float fov = 0, n = 0, f = 0;
        zarKernel_GetProjection(&fov, &n, &f);
        EXPECT_EQ(fov, 60) << c.fov << " " << c.n << " " << c.f;
        EXPECT_EQ(n, 1);
        EXPECT_EQ(f, 1000);
    }
    const D3DXMATRIX after = DeviceTransform(D3DTS_PROJECTION);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // The visibility tests still have a near plane to divide by: the target, 10 ahead.
    float ahead[3] = {0, 0, 0};
    EXPECT_EQ(zar3DAPI_ComputeSphereVisibility(ahead, 0.5f, nullptr), 3u);
}

TEST_F(Projection, SpritesProjectToPixels) {
    zarKernel_SetCameraPosition(0, 0, -10);  // target at the origin, view along +Z
    float position[3] = {0, 0, 0};
    float rhw = 0, x = 0, y = 0, depth = -1, w = 0, h = 0, ratio = -1;
    EXPECT_EQ(zarKernel_TransformSprite(position, 1, 1, &rhw, &x, &y, &depth, &w, &h, 0, &ratio), 1);
    EXPECT_FLOAT_EQ(x, 320);
    EXPECT_FLOAT_EQ(y, 240);
    EXPECT_FLOAT_EQ(rhw, 0.1f);
    EXPECT_GT(depth, 0);
    EXPECT_LT(depth, 1);
    const D3DXMATRIX p = DeviceTransform(D3DTS_PROJECTION);
    EXPECT_FLOAT_EQ(h, p._22 * 240 * 0.1f);
    EXPECT_EQ(ratio, -1);  // no limit asked

    // Up and right on screen.
    float upRight[3] = {1, 1, 0};
    EXPECT_EQ(zarKernel_TransformSprite(upRight, 1, 1, &rhw, &x, &y, &depth, &w, &h, 0, nullptr), 1);
    EXPECT_GT(x, 320);
    EXPECT_LT(y, 240);
    // Far off to the side: outputs written, result 0.
    float aside[3] = {500, 0, 0};
    x = 0;
    EXPECT_EQ(zarKernel_TransformSprite(aside, 1, 1, &rhw, &x, &y, &depth, &w, &h, 0, nullptr), 0);
    EXPECT_GT(x, 640);

    // Behind the eye and exactly at it: nothing is written.
    for (float z : {-20.0f, -10.0f}) {
        float behind[3] = {0, 0, z};
        float out[7] = {7, 7, 7, 7, 7, 7, 7};
        EXPECT_EQ(zarKernel_TransformSprite(behind, 1, 1, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5], 1,
                                            &out[6]),
                  0);
        for (float o : out) EXPECT_EQ(o, 7) << z;
    }
}

TEST_F(Projection, DirectionsProjectToTheirVanishingPoint) {
    zarKernel_SetCameraPosition(0, 0, -10);
    float along[3] = {0, 0, 1}, rhw = 0, x = 0, y = 0, z = 0;
    zarKernel_TransformNormal(along, &rhw, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 320);
    EXPECT_FLOAT_EQ(y, 240);
    EXPECT_FLOAT_EQ(rhw, 1);
    float sideways[3] = {1, 0, 0};
    x = 9;
    zarKernel_TransformNormal(sideways, &rhw, &x, &y, &z);  // no vanishing point
    EXPECT_EQ(x, 9);
}

// Without a kernel there is no client area: the ray goes through the centre.
TEST_F(Projection, RayWithoutAClientAreaIsTheCentreRay) {
    zarKernel_SetCameraPosition(3, 4, -12);
    float o[3], d[3];
    EXPECT_EQ(zarKernel_ComputeRay(10, 10, &o[0], &o[1], &o[2], &d[0], &d[1], &d[2]), 0);
    ExpectNear(D3DXVECTOR3(o), D3DXVECTOR3(3, 4, -12));
    D3DXVECTOR3 dir(d), view(-3, -4, 12);
    D3DXVec3Normalize(&dir, &dir);
    D3DXVec3Normalize(&view, &view);
    ExpectNear(dir, view, 1e-5f);
    // It ends on the far plane.
    const D3DXVECTOR3 full(d);
    EXPECT_NEAR(D3DXVec3Length(&full), 100, 0.01f);
}

}  // namespace
