// Lights and material on a device of the test's own.
#include <cstring>

#include "fixture.h"

namespace {

using render_test::RenderFixture;

class Lights : public RenderFixture {
protected:
    // Reads the light from the device itself, not through the render API, so the tests see what
    // was really written. If the slot has no light, the failure is recorded and a zeroed light
    // comes back.
    D3DLIGHT8 DeviceLight(DWORD index) {
        D3DLIGHT8 l = {};
        EXPECT_EQ(device->GetLight(index, &l), 0);
        return l;
    }
};

void ExpectColor(const D3DCOLORVALUE& c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c.r, r);
    EXPECT_FLOAT_EQ(c.g, g);
    EXPECT_FLOAT_EQ(c.b, b);
    EXPECT_FLOAT_EQ(c.a, a);
}

// Begin opens a slot, the Light calls fill in the open light, and EndLight writes it to the device
// and enables or disables it by its argument. With 1 as its second argument Begin starts from
// defaults, which is where the point type checked below comes from.
TEST_F(Lights, TransactionWritesAndEnablesTheLight) {
    ASSERT_EQ(zar3DAPI_BeginLight(2, 1), 0);
    EXPECT_EQ(zar3DAPI_LightColors(0x80FF0000, 0xFFFFFFFF, 0, 0.5f), 0);
    float position[3] = {1, 2, 3}, direction[3] = {0, 0, 1};
    EXPECT_EQ(zar3DAPI_LightLocation(position, direction), 0);
    EXPECT_EQ(zar3DAPI_LightRange(50), 0);
    EXPECT_EQ(zar3DAPI_LightAttenuation(0.5f, 0.25f, 0.125f), 0);
    EXPECT_EQ(zar3DAPI_EndLight(1), 0);

    const D3DLIGHT8 l = DeviceLight(2);
    EXPECT_EQ(l.Type, D3DLIGHT_POINT);
    // The factor 0.5 scales red, green and blue of the diffuse colour but not its alpha: red 0xFF
    // gives 1 x 0.5, while alpha 0x80 stays 128/255. The specular colour is not scaled.
    ExpectColor(l.Diffuse, 0.5f, 0, 0, 128 / 255.0f);
    ExpectColor(l.Specular, 1, 1, 1, 1);
    ExpectColor(l.Ambient, 0, 0, 0, 0);
    EXPECT_EQ(l.Position.z, 3);
    EXPECT_EQ(l.Range, 50);
    EXPECT_EQ(l.Attenuation2, 0.125f);
    int enabled = 0;
    EXPECT_EQ(zar3DAPI_GetLightEnabled(2, &enabled), 0);
    EXPECT_EQ(enabled, 1);

    // Reopened from the device: only the position moves.
    ASSERT_EQ(zar3DAPI_BeginLight(2, 0), 0);
    float elsewhere[3] = {7, 8, 9};
    // A null direction leaves the one already in the light, so z is still 1 afterwards.
    EXPECT_EQ(zar3DAPI_LightLocation(elsewhere, nullptr), 0);
    // Ending with 0 still writes the light, but leaves it disabled.
    EXPECT_EQ(zar3DAPI_EndLight(0), 0);
    const D3DLIGHT8 moved = DeviceLight(2);
    EXPECT_EQ(moved.Position.x, 7);
    EXPECT_EQ(moved.Direction.z, 1);
    EXPECT_EQ(moved.Range, 50);
    EXPECT_EQ(zar3DAPI_GetLightEnabled(2, &enabled), 0);
    EXPECT_EQ(enabled, 0);
}

TEST_F(Lights, OneLightAtATime) {
    EXPECT_EQ(zar3DAPI_LightRange(3), E_FAIL);  // nothing open
    ASSERT_EQ(zar3DAPI_BeginLight(0, 1), 0);
    zar3DAPI_LightRange(3);
    // The refused open must not disturb the light in progress: EndLight below still writes slot 0
    // with its range of 3.
    EXPECT_EQ(zar3DAPI_BeginLight(1, 1), E_FAIL);
    EXPECT_EQ(zar3DAPI_EndLight(1), 0);
    EXPECT_EQ(DeviceLight(0).Range, 3);  // the first light, unchanged by the refused open
    EXPECT_EQ(device->GetLight(1, nullptr), D3DERR_INVALIDCALL);

    // With nothing open, EndLight has to fail before it reaches the device, so neither call may be
    // counted.
    qzD3D_ResetCallCounts();
    EXPECT_EQ(zar3DAPI_EndLight(1), E_FAIL);
    EXPECT_EQ(Calls("SetLight"), 0u);
    EXPECT_EQ(Calls("LightEnable"), 0u);
}

TEST_F(Lights, ASlotTheDeviceNeverHadOpensWithTheDefaults) {
    ASSERT_EQ(zar3DAPI_BeginLight(0, 1), 0);
    zar3DAPI_LightType(D3DLIGHT_DIRECTIONAL);
    // Slot 0 is first given values unlike the defaults. If the open light kept anything from the
    // previous transaction, slot 5 would show green or a directional type.
    zar3DAPI_LightColors(0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 2);
    ASSERT_EQ(zar3DAPI_EndLight(1), 0);

    // Asks for the device's current light, but slot 5 was never set, so the defaults are used
    // instead.
    ASSERT_EQ(zar3DAPI_BeginLight(5, 0), 0);
    ASSERT_EQ(zar3DAPI_EndLight(1), 0);
    const D3DLIGHT8 l = DeviceLight(5);
    EXPECT_EQ(l.Type, D3DLIGHT_POINT);
    ExpectColor(l.Diffuse, 1, 1, 1, 1);
    ExpectColor(l.Ambient, 0, 0, 0, 0);
    EXPECT_EQ(l.Direction.y, 1);
    EXPECT_EQ(l.Attenuation0, 1);
    EXPECT_EQ(l.Theta, 1);
}

// Runs four cases: a failing SetLight or LightEnable, each reached through EndLight and through
// SetupLight. The device's error code has to come back unchanged.
TEST_F(Lights, DeviceFailuresAreReportedAndTheLightStillCloses) {
    struct Case {
        const char* method;
        bool throughTransaction;
    };
    for (const Case c : {Case{"SetLight", true}, Case{"LightEnable", true}, Case{"SetLight", false},
                         Case{"LightEnable", false}}) {
        SCOPED_TRACE(testing::Message() << c.method << (c.throughTransaction ? " in EndLight" : " in SetupLight"));
        qzD3D_ResetCallCounts();
        // Makes the first call of the named method fail with this code.
        qzD3D_InjectFault(c.method, 1, D3DERR_INVALIDCALL);
        LONG hr;
        if (c.throughTransaction) {
            ASSERT_EQ(zar3DAPI_BeginLight(1, 1), 0);
            hr = zar3DAPI_EndLight(1);
        } else {
            D3DLIGHT8 l = {};
            l.Type = D3DLIGHT_DIRECTIONAL;
            // A directional light needs a direction that is not zero.
            l.Direction.z = 1;
            hr = zar3DAPI_SetupLight(1, &l);
        }
        EXPECT_EQ(hr, D3DERR_INVALIDCALL);
        EXPECT_EQ(Calls("LightEnable"), 1u);  // enabled even after a failed set
        qzD3D_ClearFaults();
        // Begin is refused while a light is open, so its success shows that the failed call left
        // none open.
        EXPECT_EQ(zar3DAPI_BeginLight(1, 1), 0) << "closed";
        EXPECT_EQ(zar3DAPI_EndLight(1), 0);
    }
}

TEST_F(Lights, MaterialAndEnableGoStraightToTheDevice) {
    D3DMATERIAL8 m = {};
    m.Diffuse = {0.25f, 0.5f, 0.75f, 1};
    m.Power = 8;
    EXPECT_EQ(zar3DAPI_SetMaterial(&m), 0);
    D3DMATERIAL8 back = {};
    // Reset just before the read, so the single GetMaterial counted shows that the answer came
    // from the device and not from a stored copy.
    qzD3D_ResetCallCounts();
    EXPECT_EQ(zar3DAPI_GetMaterial(&back), 0);
    EXPECT_EQ(Calls("GetMaterial"), 1u);
    // The structure consists of floats alone and has no padding, so comparing bytes is valid.
    EXPECT_EQ(std::memcmp(&m, &back, sizeof m), 0);

    EXPECT_EQ(zar3DAPI_SetLightEnabled(4, 1), 0);
    int enabled = 0;
    EXPECT_EQ(zar3DAPI_GetLightEnabled(4, &enabled), 0);
    EXPECT_EQ(enabled, 1);
}

TEST_F(Lights, NullPointersAndNoDeviceFail) {
    EXPECT_EQ(zar3DAPI_SetupLight(0, nullptr), E_FAIL);
    EXPECT_EQ(zar3DAPI_SetMaterial(nullptr), E_FAIL);
    EXPECT_EQ(zar3DAPI_GetMaterial(nullptr), E_FAIL);
    EXPECT_EQ(zar3DAPI_GetLightEnabled(0, nullptr), E_FAIL);

    // The pointers passed from here on are valid, so the missing device is what makes the calls
    // fail.
    DetachDevice();
    D3DLIGHT8 l = {};
    D3DMATERIAL8 m = {};
    int enabled = 0;
    EXPECT_EQ(zar3DAPI_BeginLight(0, 1), E_FAIL);
    EXPECT_EQ(zar3DAPI_SetupLight(0, &l), E_FAIL);
    EXPECT_EQ(zar3DAPI_SetLightEnabled(0, 1), E_FAIL);
    EXPECT_EQ(zar3DAPI_GetLightEnabled(0, &enabled), E_FAIL);
    EXPECT_EQ(zar3DAPI_SetMaterial(&m), E_FAIL);
    EXPECT_EQ(zar3DAPI_GetMaterial(&m), E_FAIL);
    // Gives the device back before the fixture tears down.
    AttachDevice(device);
}

}  // namespace
