// Camera control: orbit and free modes, panning, the mouse hook and the keyboard walk, and
// the host's callbacks that veto, correct or follow the moves.
#include "camera/local.h"

namespace qz::camera {
namespace {

struct Control {
    ZARKERNEL_CAMERAMODE mode = ZARKERNEL_CAMERAMODE_NONE;
    ZARKERNELCAM_PANMODE panMode = ZARKERNELCAM_PANMODE_VIEW;
    int lastX = 0, lastY = 0;
    // Saved when free mode is entered; orbit mode returns to them.
    D3DXVECTOR3 savedTarget{0, 0, 0};
    int savedAutoPlane = 0;
    ZARKERNELCAM_ADJUST_CALLBACK adjust = nullptr;
    ZARKERNELCAM_MOVED_CALLBACK moved = nullptr;
    ZARKERNELCAM_PAN_CALLBACK pan = nullptr;
};
Control g;

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &v);
    return n;
}

bool IsZero(const D3DXVECTOR3& v) { return !(D3DXVec3LengthSq(&v) > 0.0f); }

void RunFreeCameraCallbacks() {
    Camera& c = Cam();
    if (g.adjust) {
        D3DXVECTOR3 d = c.target - c.eye;
        // A zero direction has nowhere to look: the target stays.
        if (g.adjust(&c.eye.x, &c.eye.y, &c.eye.z, &d.x, &d.y, &d.z) && !IsZero(d)) {
            c.target = c.eye + Normalized(d);
            LookAt();
            ViewUpdate();
            LightUpdate();
        }
    }
    if (g.moved) {
        const D3DXVECTOR3 d = c.target - c.eye;
        g.moved(c.eye.x, c.eye.y, c.eye.z, d.x, d.y, d.z);
    }
}

// The world step of a screen-space pan: the view's own right and up axes.
D3DXVECTOR3 ScreenStep(float dx, float dy, float scale) {
    const D3DXMATRIX& inverse = Cam().inverseView;
    D3DXVECTOR3 right(inverse._11, inverse._12, inverse._13), up(inverse._21, inverse._22, inverse._23);
    right = Normalized(right);
    up = Normalized(up);
    // Dragging right moves the camera left, so the scene follows the mouse.
    return (right * -dx + up * dy) * scale;
}

// World units per pixel at the target's depth, so that the target stays under the mouse.
float PixelScale() {
    const Camera& c = Cam();
    ULONG height = 0;
    if (zar3DAPI_GetViewport(nullptr, nullptr, nullptr, &height) < 0 || height == 0) return 0.0f;
    const D3DXVECTOR3 r = c.target - c.eye;
    return 2.0f * D3DXVec3Length(&r) * Proj().volume.tanV / (float)height;
}

}  // namespace

void ClearFreeModeState() {
    g.adjust = nullptr;
    g.moved = nullptr;
    g.pan = nullptr;
}

// The kernel's start-up puts the camera in orbit mode without the mode-change steps.
void StartInOrbitMode() { g.mode = ZARKERNEL_CAMERAMODE_ORBIT; }

void MouseHook(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (g.mode == ZARKERNEL_CAMERAMODE_NONE) return;
    switch (msg) {
    case WM_MOUSEMOVE: {
        const WORD buttons = LOWORD(wParam);
        const bool both = (buttons & MK_LBUTTON) && (buttons & MK_RBUTTON);
        if (GetCapture() == window || (buttons & MK_MBUTTON) || both)
            zarKernelCam_MouseMove(buttons, (short)LOWORD(lParam), (short)HIWORD(lParam));
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (GetCapture() != window) {
            SetCapture(window);
            g.lastX = (short)LOWORD(lParam);
            g.lastY = (short)HIWORD(lParam);
        }
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        if (GetCapture() == window) ReleaseCapture();
        break;
    default:
        break;
    }
}

}  // namespace qz::camera

using namespace qz::camera;

QZ_API LONG zarKernel_SetCameraMode(ZARKERNEL_CAMERAMODE mode) {
    if (mode < ZARKERNEL_CAMERAMODE_NONE || mode > ZARKERNEL_CAMERAMODE_FREE) return E_FAIL;
    if (mode == g.mode) return 0;
    g.mode = mode;
    Camera& c = Cam();
    if (mode == ZARKERNEL_CAMERAMODE_ORBIT) {
        c.target = g.savedTarget;
        EditingAids().autoPlane = g.savedAutoPlane;
    } else if (mode == ZARKERNEL_CAMERAMODE_FREE) {
        g.savedTarget = c.target;
        g.savedAutoPlane = EditingAids().autoPlane;
        // One unit ahead; with the eye on the target there is no ahead, and the target stays.
        const D3DXVECTOR3 d = c.target - c.eye;
        if (!IsZero(d)) c.target = c.eye + Normalized(d);
        EditingAids().autoPlane = 0;
        RunFreeCameraCallbacks();
    }
    LookAt();
    ViewUpdate();
    LightUpdate();
    return 0;
}

QZ_API void zarKernel_SetPanMode(ZARKERNELCAM_PANMODE mode) { g.panMode = mode; }

QZ_API void zarKernel_PanCamera(float dx, float dy) {
    Camera& c = Cam();
    const float scale = c.cellSize * 0.001f;
    const D3DXVECTOR3 v = c.eye - c.target;
    D3DXVECTOR3 step(0, 0, 0);
    switch (g.panMode) {
    case ZARKERNELCAM_PANMODE_VIEW: {
        D3DXVECTOR3 side, lift;
        D3DXVec3Cross(&side, &c.up, &v);
        D3DXVec3Cross(&lift, &v, &side);
        // Looking along the up vector there is no plane to pan in.
        if (!IsZero(side) && !IsZero(lift)) step = Normalized(side) * (dx * scale) + Normalized(lift) * (dy * scale);
        break;
    }
    case ZARKERNELCAM_PANMODE_GROUND: {
        const D3DXVECTOR3 h(v.x, 0, v.z);
        D3DXVECTOR3 side;
        D3DXVec3Cross(&side, &c.up, &h);
        // Looking straight down the ground has no direction "ahead".
        if (!IsZero(h) && !IsZero(side)) step = Normalized(side) * (dx * scale) - Normalized(h) * (dy * scale);
        break;
    }
    case ZARKERNELCAM_PANMODE_SCREEN:
        step = ScreenStep(dx, dy, scale);
        break;
    case ZARKERNELCAM_PANMODE_PIXEL:
        // The mouse hook passes half the mouse movement.
        step = ScreenStep(dx, dy, 2.0f * PixelScale());
        break;
    default:
        break;
    }
    c.eye += step;
    c.target += step;
    LookAt();
    ViewUpdate();
    if (g.pan) g.pan(&c.target);
}

QZ_API LONG zarKernel_SetFreeCameraCallbacks(ZARKERNELCAM_ADJUST_CALLBACK adjust, ZARKERNELCAM_MOVED_CALLBACK moved) {
    g.adjust = adjust;
    g.moved = moved;
    return 0;
}

QZ_API LONG zarKernel_SetPanCallback(ZARKERNELCAM_PAN_CALLBACK pan) {
    g.pan = pan;
    return 0;
}

QZ_API void zarKernelCam_MouseMove(unsigned short buttons, int x, int y) {
    const int dx = x - g.lastX, dy = y - g.lastY;
    g.lastX = x;
    g.lastY = y;
    if (g.mode == ZARKERNEL_CAMERAMODE_ORBIT) {
        const bool left = buttons & MK_LBUTTON, right = buttons & MK_RBUTTON, middle = buttons & MK_MBUTTON;
        if (middle || (left && right)) {
            zarKernel_PanCamera((float)dx * 0.5f, (float)dy * 0.5f);
        } else if (left) {
            zarKernel_OrbitCameraX((float)dx * 0.4f * kDegree);
            zarKernel_OrbitCameraY((float)dy * 0.4f * kDegree);
        } else if (right) {
            zarKernel_DollyCamera((float)dy * 0.5f);
        } else {
            return;
        }
        NoteMoved();
    } else if (g.mode == ZARKERNEL_CAMERAMODE_FREE) {
        zarKernel_RotateCameraX((float)dx * 0.2f * kDegree);
        zarKernel_RotateCameraY((float)-dy * 0.2f * kDegree);
        NoteMoved();
    }
}

QZ_API void zarKernelCam_KeyDown(int key) {
    if (g.mode != ZARKERNEL_CAMERAMODE_FREE) return;
    switch (key) {
    case VK_PRIOR: zarKernel_MoveCameraUp(1.0f); break;
    case VK_NEXT: zarKernel_MoveCameraDown(1.0f); break;
    case 'W': zarKernel_MoveCameraForward(1.0f); break;
    case 'S': zarKernel_MoveCameraBackward(1.0f); break;
    case 'A': zarKernel_StrafeCameraLeft(1.0f); break;
    case 'D': zarKernel_StrafeCameraRight(1.0f); break;
    default: return;
    }
    RunFreeCameraCallbacks();
    NoteMoved();
}
