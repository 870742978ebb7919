// The editing aids' draws and switches, and light 0 as the camera's directional light.
#include "fixture.h"

namespace {

using namespace camera_test;

class EditingAids : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        qz::camera::StartCameraModule();
        zarKernel_SetCameraPosition(0, 0, -60);
    }
    D3DLIGHT8 Light0() {
        D3DLIGHT8 l = {};
        EXPECT_EQ(device->GetLight(0, &l), 0);
        return l;
    }
    DWORD DrawsOfAFrame() {
        qzD3D_ResetCallCounts();
        Frame([] { qz::camera::DrawEditingAids(); });
        return Calls("DrawPrimitiveUP");
    }
};

TEST_F(EditingAids, StartResetsTheDirectionalLight) {
    const D3DLIGHT8 l = Light0();
    EXPECT_EQ(l.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(l.Diffuse.r, 1);
    EXPECT_FLOAT_EQ(l.Ambient.g, 16 / 255.0f);
    ExpectNear(D3DXVECTOR3(l.Direction), D3DXVECTOR3(-1, -1, -1), 0);
    BOOL on = FALSE;
    device->GetLightEnable(0, &on);
    EXPECT_TRUE(on);
}

TEST_F(EditingAids, DrawsGridMarkersAndGizmoUnlessSwitchedOff) {
    EXPECT_EQ(DrawsOfAFrame(), 4u);  // grid, light marker, gizmo, target marker
    ULONG_PTR args[8] = {};
    ASSERT_GE(qzD3D_LastCall("DrawPrimitiveUP", args), 4u);
    EXPECT_EQ(args[0], (ULONG_PTR)D3DPT_LINELIST);
    EXPECT_EQ(args[1], 3u);   // the target marker's three segments
    EXPECT_EQ(args[3], 28u);  // position, diffuse, specular, u, v

    zarKernel_EnableLinkedCamera(1);
    EXPECT_EQ(DrawsOfAFrame(), 3u);  // no light marker while linked
    zarKernel_EnableLinkedCamera(0);
    EXPECT_EQ(DrawsOfAFrame(), 4u);
    zarKernel_EnableDisplayGrid(0);
    EXPECT_EQ(DrawsOfAFrame(), 0u);
}

TEST_F(EditingAids, LinkedLightFollowsTheView) {
    zarKernel_EnableLinkedCamera(1);
    zarKernel_OrbitCameraX(0.7f);
    D3DXMATRIX view, inverse;
    zarKernel_GetViewMatrix(&view, &inverse);
    const D3DXVECTOR3 inCamera(-0.2f, -0.2f, 1.0f);
    D3DXVECTOR3 expected;
    D3DXVec3TransformNormal(&expected, &inCamera, &inverse);
    const D3DLIGHT8 l = Light0();
    ExpectNear(D3DXVECTOR3(l.Direction), expected, 1e-5f);
    ExpectNear(D3DXVECTOR3(l.Position), D3DXVECTOR3(0, 0, 0), 0);
    // Along the view, turned slightly down and left.
    D3DXVECTOR3 look(view._13, view._23, view._33);
    EXPECT_GT(D3DXVec3Dot(&expected, &look), 0.9f);
    EXPECT_LT(expected.y, 0);

    zarKernel_EnableLinkedCamera(0);
    ExpectNear(D3DXVECTOR3(Light0().Direction), D3DXVECTOR3(-1, -1, -1), 0);
    zarKernel_OrbitCameraX(0.3f);
    ExpectNear(D3DXVECTOR3(Light0().Direction), D3DXVECTOR3(-1, -1, -1), 0);
}

// The camera's light update must not edit and close a light the host holds open.
TEST_F(EditingAids, HostsOpenLightIsLeftAlone) {
    zarKernel_EnableLinkedCamera(1);
    zarKernel_OrbitCameraX(0.2f);
    const D3DLIGHT8 before = Light0();
    ASSERT_EQ(zar3DAPI_BeginLight(3, 1), 0);
    zar3DAPI_LightRange(42);
    qzD3D_ResetCallCounts();
    zarKernel_OrbitCameraX(0.5f);
    EXPECT_EQ(zarKernel_DirectLightDiffuse(0.5f, 0.5f, 0.5f), E_FAIL);
    EXPECT_EQ(Calls("SetLight"), 0u);
    ExpectNear(D3DXVECTOR3(Light0().Direction), D3DXVECTOR3(before.Direction), 0);
    ASSERT_EQ(zar3DAPI_EndLight(1), 0);  // still the host's, still open until now
    D3DLIGHT8 host = {};
    ASSERT_EQ(device->GetLight(3, &host), 0);
    EXPECT_EQ(host.Range, 42);
    EXPECT_EQ(host.Type, D3DLIGHT_POINT);
}

TEST_F(EditingAids, DirectLightColours) {
    EXPECT_EQ(zarKernel_DirectLightAmbient(0.1f, 0.2f, 0.3f), 0);
    EXPECT_EQ(zarKernel_DirectLightDiffuse(0.4f, 0.5f, 0.6f), 0);
    EXPECT_EQ(zarKernel_DirectLightSpecular(0.7f, 0.8f, 0.9f), 0);
    const D3DLIGHT8 l = Light0();
    EXPECT_FLOAT_EQ(l.Ambient.b, 0.3f);
    EXPECT_FLOAT_EQ(l.Ambient.a, 1);
    EXPECT_FLOAT_EQ(l.Diffuse.g, 0.5f);
    EXPECT_FLOAT_EQ(l.Specular.r, 0.7f);
    EXPECT_EQ(l.Type, D3DLIGHT_DIRECTIONAL);
}

TEST_F(EditingAids, AutomaticPlanesSwitch) {
    static int calls = 0;
    static float lastNear = 0, lastFar = 0;
    zarKernel_SetAutoPlaneCallback([](float n, float f) {
        ++calls;
        lastNear = n;
        lastFar = f;
    });
    float n = 0, f = 0;
    zarKernel_EnableAutoPlane(0);
    zarKernel_GetPlanes(&n, &f);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(f, 10000);
    zarKernel_SetCameraPosition(0, 0, -40);  // a new row, but the planes stay
    zarKernel_GetPlanes(&n, &f);
    EXPECT_EQ(f, 10000);
    EXPECT_EQ(calls, 0);

    zarKernel_EnableAutoPlane(1);  // the row for distance 40 at once
    zarKernel_GetPlanes(&n, &f);
    EXPECT_FLOAT_EQ(n, 0.1f);
    EXPECT_EQ(f, 100);
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(lastNear, 0.1f);
    EXPECT_EQ(lastFar, 100);
    zarKernel_SetAutoPlaneCallback(nullptr);
}

}  // namespace
