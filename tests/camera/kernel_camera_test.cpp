// The camera inside the running kernel: start-up, window messages end to end, the "Kernel"
// switches, the kernel window's client area, resizes, and the grid and gizmo on screen.
#include <cmath>

#include "fixture.h"

namespace {

using namespace camera_test;

// Start() gets no host window, so the kernel opens its own 800 x 600 one, and that size gives the
// aspect checked below. The values are read before the test pumps any message.
TEST_F(KernelCamera, StartUpOrbitsTheSceneFromAbove) {
    Start();
    // 14400 + 8100 + 25600 = 48100, whose root is the distance of 219 that selects the planes
    // below.
    ExpectNear(Eye(), D3DXVECTOR3(-120, 90, -160), 0);
    ExpectNear(Target(), D3DXVECTOR3(0, 0, 0), 0);
    float n = 0, f = 0;
    zarKernel_GetPlanes(&n, &f);  // distance 219: cell size 1000
    EXPECT_EQ(n, 10);
    EXPECT_EQ(f, 1000);
    const D3DXMATRIX p = DeviceTransform(D3DTS_PROJECTION);
    // In a perspective matrix _11 is _22 divided by the aspect, so the quotient gives the aspect
    // back whatever the field of view.
    EXPECT_FLOAT_EQ(p._22 / p._11, 800.0f / 600.0f);
    struct Command {
        const char* name;
        ULONG id;
    };
    for (const Command c : {Command{"Grid", 6024}, Command{"DL_Ambient", 6029}, Command{"DL_Diffuse", 6030},
                            Command{"DL_Specular", 6031}, Command{"DL_Reset", 6032}, Command{"AutoPlane", 6033},
                            Command{"DL_Linked", 6034}}) {
        // Cleared on every pass, so a lookup that writes nothing cannot match through the id of
        // the command before it.
        ULONG id = 0;
        EXPECT_EQ(zarConsole_GetCommandID("Kernel", c.name, &id), 0);
        EXPECT_EQ(id, c.id) << c.name;
    }
}

// Only window messages move the camera here: button down, moves, button up, keys.
TEST_F(KernelCamera, WindowMessagesDriveTheCamera) {
    Start();
    zarKernel_SetCameraPosition(0, 0, -60);
    zarKernel_AreUpdateNeed();

    // Post() merely queues; the camera stands still until Pump() dispatches the messages. The drag
    // covers 10 pixels in two moves of 5, which at 0.4 degrees a pixel add up to 4 degrees.
    Post(WM_LBUTTONDOWN, MK_LBUTTON, 200, 200);
    Post(WM_MOUSEMOVE, MK_LBUTTON, 205, 200);
    Post(WM_MOUSEMOVE, MK_LBUTTON, 210, 200);
    Post(WM_LBUTTONUP, 0, 210, 200);
    Post(WM_MOUSEMOVE, 0, 400, 400);  // no button, no capture: ignored
    Pump();
    const float a = 4 * 0.017453292f;
    // Turning (0, 0, -60) by 4 degrees about +Y gives about (-4.19, 0, -59.85). The stray move to
    // (400, 400) would show up here if it counted as part of the drag.
    ExpectNear(Eye(), D3DXVECTOR3(-60 * std::sin(a), 0, -60 * std::cos(a)));
    EXPECT_EQ(zarKernel_AreUpdateNeed(), 1);

    // Right drag, 10 pixels down: 5 half-pixels x cell size 200 x 0.001 lengthens the distance
    // from 60 to 61. Middle drag, 10 pixels down: the same product lifts eye and target together
    // by 1, which leaves the distance alone. The middle drag counts from its own button-down at
    // (0, 0), not from where the right button came up.
    Post(WM_RBUTTONDOWN, MK_RBUTTON, 210, 200);
    Post(WM_MOUSEMOVE, MK_RBUTTON, 210, 210);
    Post(WM_RBUTTONUP, 0, 210, 210);
    Post(WM_MBUTTONDOWN, MK_MBUTTON, 0, 0);
    Post(WM_MOUSEMOVE, MK_MBUTTON, 0, 10);
    Post(WM_MBUTTONUP, 0, 0, 10);
    Pump();
    const D3DXVECTOR3 toEye = Eye() - Target();
    EXPECT_NEAR(D3DXVec3Length(&toEye), 61, 1e-3f);
    ExpectNear(Target(), D3DXVECTOR3(0, 1, 0));  // dragged down: the camera rises, the scene follows

    Post(WM_KEYDOWN, 'W', 0, 0);  // orbit mode: keys do not walk
    Pump();
    EXPECT_NEAR(Eye().y, 1, 1e-3f);
    ASSERT_EQ(zarKernel_SetCameraMode(ZARKERNEL_CAMERAMODE_FREE), 0);
    const D3DXVECTOR3 before = Eye();
    // Keys walk along the horizontal part of the view, so the expected step is flattened and
    // brought back to unit length. Two W presses make two such steps, and VK_PRIOR goes one unit
    // straight up.
    D3DXVECTOR3 ahead = Target() - before;
    ahead.y = 0;
    D3DXVec3Normalize(&ahead, &ahead);
    Post(WM_KEYDOWN, 'W', 0, 0);
    Post(WM_KEYDOWN, 'W', 0, 0);
    Post(WM_KEYDOWN, VK_PRIOR, 0, 0);
    Pump();
    ExpectNear(Eye(), before + ahead * 2 + D3DXVECTOR3(0, 1, 0));
}

TEST_F(KernelCamera, KernelSwitchesThroughTheConsole) {
    Start();
    // Switching automatic planes off puts in 1 and 10000 at once; switching them on applies the
    // row for distance 219 again with no camera move in between.
    EXPECT_EQ(zarConsole_ExecuteString("Kernel:AutoPlane 0"), 0);
    float n = 0, f = 0;
    zarKernel_GetPlanes(&n, &f);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(f, 10000);
    EXPECT_EQ(zarConsole_ExecuteString("Kernel:AutoPlane 1"), 0);
    zarKernel_GetPlanes(&n, &f);
    EXPECT_EQ(n, 10);

    EXPECT_EQ(zarConsole_ExecuteString("Kernel:DL_Linked 1"), 0);
    // The orbit changes the view while the light is linked, so the light read afterwards has to
    // have followed it. The look axis is the third column of the view matrix.
    zarKernel_OrbitCameraX(0.5f);
    D3DLIGHT8 l = {};
    Device()->GetLight(0, &l);
    D3DXMATRIX view;
    zarKernel_GetViewMatrix(&view, nullptr);
    const D3DXVECTOR3 look(view._13, view._23, view._33), dir(l.Direction);
    EXPECT_GT(D3DXVec3Dot(&look, &dir), 0.9f);
    EXPECT_EQ(zarConsole_ExecuteString("Kernel:DL_Linked 0"), 0);
    Device()->GetLight(0, &l);
    ExpectNear(D3DXVECTOR3(l.Direction), D3DXVECTOR3(-1, -1, -1), 0);

    // The three numbers differ, so a mix-up of the colour channels shows: green has to be the
    // second one.
    EXPECT_EQ(zarConsole_ExecuteString("Kernel:DL_Ambient 0.5 0.25 1"), 0);
    Device()->GetLight(0, &l);
    EXPECT_FLOAT_EQ(l.Ambient.g, 0.25f);

    // Without an argument the command toggles: the first call hides the grid, the second brings it
    // back. The counter runs on through both renders, so subtracting the first frame's count
    // leaves the second's, which is four calls more. With 3 calls in the first frame the total
    // would be 3 + 7 = 10.
    qzD3D_ResetCallCounts();
    EXPECT_EQ(zarConsole_ExecuteString("Kernel:Grid"), 0);
    EXPECT_EQ(zarKernel_Render(), 0);
    const DWORD without = qzD3D_CallCount("DrawPrimitiveUP");
    EXPECT_EQ(zarConsole_ExecuteString("Kernel:Grid"), 0);
    EXPECT_EQ(zarKernel_Render(), 0);
    EXPECT_EQ(qzD3D_CallCount("DrawPrimitiveUP") - without, without + 4);
}

TEST_F(KernelCamera, ClientAreaTransformsAndRays) {
    Start();
    float x = -1, y = -1;
    // The arguments are fractions of the client area: 0.5 x 800 = 400 and 0.25 x 600 = 150.
    EXPECT_EQ(zarKernel_TransformToScreen(0.5f, 0.25f, &x, &y), 0);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 150);
    qz::kernel::KernelSwitches().debugTextSuppressed = 1;  // silences it: nothing written
    x = -1;
    EXPECT_EQ(zarKernel_TransformToScreen(0.5f, 0.25f, &x, &y), 0);
    EXPECT_EQ(x, -1);
    qz::kernel::KernelSwitches().debugTextSuppressed = 0;

    // The centre ray looks along the view; any pixel's ray comes back to that pixel.
    float o[3], d[3];
    EXPECT_EQ(zarKernel_ComputeRay(400, 300, &o[0], &o[1], &o[2], &d[0], &d[1], &d[2]), 0);
    ExpectNear(D3DXVECTOR3(o), D3DXVECTOR3(-120, 90, -160), 0);
    D3DXVECTOR3 dir(d), view = Target() - Eye();
    D3DXVec3Normalize(&dir, &dir);
    D3DXVec3Normalize(&view, &view);
    ExpectNear(dir, view, 1e-4f);
    // Pixels away from the centre, a corner among them, expose a wrong aspect or a flipped axis,
    // which the centre ray would hide.
    for (const POINT p : {POINT{0, 0}, POINT{799, 20}, POINT{123, 555}}) {
        zarKernel_ComputeRay((float)p.x, (float)p.y, &o[0], &o[1], &o[2], &d[0], &d[1], &d[2]);
        float on[3] = {o[0] + 0.5f * d[0], o[1] + 0.5f * d[1], o[2] + 0.5f * d[2]}, rhw, sx, sy, depth, w, h;
        zarKernel_TransformSprite(on, 0, 0, &rhw, &sx, &sy, &depth, &w, &h, 0, nullptr);
        EXPECT_NEAR(sx, (float)p.x, 0.05f);
        EXPECT_NEAR(sy, (float)p.y, 0.05f);
    }

    // Finalised early to see the call refused without a kernel. TearDown() asks
    // KernelInitialised() first, so this does not finalise twice.
    zarKernel_Finalize();
    EXPECT_EQ(zarKernel_TransformToScreen(0.5f, 0.5f, &x, &y), E_FAIL);
}

TEST_F(KernelCamera, SpriteSizeLimit) {
    Start();
    zarKernel_SetCameraPosition(0, 0, -10);
    float at[3] = {0, 0, 0}, rhw, x, y, depth, w, h, ratio = -1;
    // 6 x 6 units 10 ahead cover about 40 per cent of the window.
    EXPECT_EQ(zarKernel_TransformSprite(at, 6, 6, &rhw, &x, &y, &depth, &w, &h, 1, &ratio), 1);
    EXPECT_GT(w * h * 100 / (800 * 600), 30);
    EXPECT_EQ(ratio, -1);  // the control is off
    zarConsole_GetVar("ker_spritecontrol", PARAM_INT, "0", nullptr)->SetInt(1);
    // Even with the control on, the limit applies to calls that pass 1 before the ratio pointer:
    // the same sprite is accepted with 0 and refused with 1.
    EXPECT_EQ(zarKernel_TransformSprite(at, 6, 6, &rhw, &x, &y, &depth, &w, &h, 0, &ratio), 1);
    EXPECT_EQ(zarKernel_TransformSprite(at, 6, 6, &rhw, &x, &y, &depth, &w, &h, 1, &ratio), 0);
    // A thirtieth of the side covers 1/900 of the area, about 0.044 per cent of the window. The
    // ratio is that percentage divided by ker_spriteperc, here 10, so about 0.0044.
    EXPECT_EQ(zarKernel_TransformSprite(at, 0.2f, 0.2f, &rhw, &x, &y, &depth, &w, &h, 1, &ratio), 1);
    EXPECT_NEAR(ratio, w * h * 100 / (800 * 600) / 10, 1e-6f);
    // A limit of 0 and a sprite of no size would make the quotient 0 / 0; the sprite has to pass
    // with a ratio of 0, not NaN.
    zarConsole_GetVar("ker_spriteperc", PARAM_INT, "10", nullptr)->SetInt(0);
    EXPECT_EQ(zarKernel_TransformSprite(at, 0, 0, &rhw, &x, &y, &depth, &w, &h, 1, &ratio), 1);
    EXPECT_EQ(ratio, 0);
}

TEST_F(KernelCamera, ResizeCorrectsTheAspect) {
    Start(HostWindow(640, 480));
    D3DXMATRIX p = DeviceTransform(D3DTS_PROJECTION);
    EXPECT_FLOAT_EQ(p._22 / p._11, 640.0f / 480.0f);
    qzPlatform_ResizeWindow(zarKernel_GetWindow(), 400, 200);
    Pump();
    // Fatal on failure, because the aspect below means something only once the back buffer has
    // taken the new size.
    ASSERT_EQ(BackBufferWidth(), 400u);
    p = DeviceTransform(D3DTS_PROJECTION);
    EXPECT_FLOAT_EQ(p._22 / p._11, 2.0f);
}

// The grid and the gizmo's axes where the projection puts them.
class GridPixels : public KernelCamera {
protected:
    // Screen() rounds to a whole pixel and a thin line may be drawn one pixel to the side, so one
    // match in the 3 x 3 block is enough.
    static bool Shows(POINT p, D3DCOLOR want) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Pixel(p.x + dx, p.y + dy) == want) return true;
        return false;
    }
    // Here the whole 5 x 5 block has to be black, so a point passed in must lie more than 2 pixels
    // from any line.
    static bool Dark(POINT p) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (Pixel(p.x + dx, p.y + dy) != 0) return false;
        return true;
    }
};

TEST_F(GridPixels, GridSpacingAndAxesOnScreen) {
    Start();
    // 60 units above, looking almost straight down with a wide view: cell size 200, so the
    // grid spans -100..100 with a line every 10 units.
    zarKernel_SetCameraPosition(0, 60, -1);
    // Half the view is 60 x tan 60 = 104 units high and 139 wide, so even the point at 130 below
    // is on screen and its darkness proves something. One unit is about 2.9 pixels.
    zarKernel_SetFOV(120.0f);
    ASSERT_EQ(zarKernel_Render(), 0);

    constexpr D3DCOLOR kGrey = 0x707070, kRed = 0xFF0000, kGreen = 0x00FF00;
    // Index 10 is the line through the origin, left to the axis checks below because the gizmo's
    // colours cover part of it.
    for (int k = 0; k <= 20; ++k) {
        const float line = -100.0f + 10.0f * k;
        if (k != 10) {
            EXPECT_TRUE(Shows(Screen(line, 0, -55), kGrey)) << "x line " << line;
            if (k > 0 && k < 20) {
                EXPECT_TRUE(Shows(Screen(35, 0, line), kGrey)) << "z line " << line;
            }
        }
        // Midway between two x lines and, at z = -55, between the z lines at -60 and -50: some 14
        // pixels clear of each.
        if (k < 20) {
            EXPECT_TRUE(Dark(Screen(line + 5, 0, -55))) << "between " << line << " and " << line + 10;
        }
    }
    EXPECT_TRUE(Dark(Screen(-108, 0, -55))) << "beyond the grid";
    EXPECT_TRUE(Dark(Screen(108, 0, -55)));
    // The positive axes are the gizmo's, the negative halves the grid's.
    EXPECT_TRUE(Shows(Screen(60, 0, 0), kRed));
    EXPECT_TRUE(Shows(Screen(0, 0, 60), kGreen));
    EXPECT_TRUE(Shows(Screen(-60, 0, 0), kGrey));
    EXPECT_TRUE(Shows(Screen(0, 0, -60), kGrey));
    // 0.6 x 200 = 120, so 130 lies past the gizmo and past the grid's edge at 100.
    EXPECT_TRUE(Dark(Screen(130, 0, 0))) << "the gizmo ends at 0.6 cells";
}

}  // namespace
