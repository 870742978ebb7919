// The projection and what derives from it: the view volume the visibility tests use, the
// screen constants, the screen transforms and the picking ray.
#include <cmath>

#include "camera/local.h"
#include "qz/zarConsole.h"

namespace qz::camera {
namespace {

// Fills the matrix and the view volume from the defaults and sends nothing to the device. It works
// on a local object because RefreshScreenConstants calls Proj(), whose static is still being built
// here. The screen constants therefore stay zero until the first refresh. D3DX wants width /
// height, so the stored 0.75 goes in as 1.333.
Projection InitialProjection() {
    Projection p;
    D3DXMatrixPerspectiveFovLH(&p.matrix, p.fov * kDegree, 1.0f / p.aspect, p.nearPlane, p.farPlane);
    p.volume = render::MakeViewVolume(p.fov, p.nearPlane, p.farPlane, p.aspect);
    return p;
}

// Height / width of the device viewport; 0.75 when it cannot be read.
float ViewportAspect() {
    ULONG width = 0, height = 0;
    if (zar3DAPI_GetViewport(nullptr, nullptr, &width, &height) < 0 || width == 0 || height == 0) return 0.75f;
    return (float)height / (float)width;
}

// The angle is in degrees. Comparisons with NaN are false, so a NaN angle or plane is refused too,
// and a finite far plane bounds the near one.
bool ValidProjection(float fov, float nearPlane, float farPlane) {
    return fov > 0.0f && fov < 180.0f && nearPlane > 0.0f && farPlane > nearPlane && std::isfinite(farPlane);
}

// Stays all zero without a hook or a window. A client rectangle starts at 0,0, so right and bottom
// are its width and height, which zarKernel_ComputeRay relies on.
RECT KernelClientRect() {
    RECT rc = {};
    const KernelHooks& hooks = Hooks();
    if (hooks.window) {
        if (HWND window = hooks.window()) GetClientRect(window, &rc);
    }
    return rc;
}

zarVariable* SpriteVariable(const char* name, const char* defaultValue) {
    return zarConsole_GetVar(name, PARAM_INT, defaultValue, nullptr);
}

}  // namespace

Projection& Proj() {
    static Projection projection = InitialProjection();
    return projection;
}

// Copies terms out of the projection matrix, so it has to run after the matrix changes as well as
// after the viewport does. If the viewport cannot be read, the previous constants stay.
void RefreshScreenConstants() {
    D3DVIEWPORT8 vp = {};
    ULONG x = 0, y = 0, w = 0, h = 0;
    if (zar3DAPI_GetViewport(&x, &y, &w, &h) < 0) return;
    vp.X = x, vp.Y = y, vp.Width = w, vp.Height = h;
    ScreenConstants& s = Proj().screen;
    const D3DXMATRIX& m = Proj().matrix;
    s.halfWidth = (float)vp.Width / 2.0f;
    s.halfHeight = (float)vp.Height / 2.0f;
    // Whole-pixel centre: a width of 641 gives 320 here, while halfWidth keeps 320.5.
    s.centreX = (LONG)(vp.X + vp.Width / 2);
    s.centreY = (LONG)(vp.Y + vp.Height / 2);
    s.left = (LONG)vp.X;
    s.top = (LONG)vp.Y;
    s.right = (LONG)(vp.X + vp.Width);
    s.bottom = (LONG)(vp.Y + vp.Height);
    // Pixels per view-space unit at depth 1. With the default projection on 640 by 480, 1.811 *
    // 320 and 2.414 * 240 both give about 579.4, so pixels are square.
    s.sx = m._11 * s.halfWidth;
    s.sy = m._22 * s.halfHeight;
    s.p33 = m._33;
    s.p34 = m._34;
    s.p43 = m._43;
    // Turns an area in pixels into a percentage of the viewport: 64 by 48 on 640 by 480 gives 1.
    s.areaFactor = vp.Width && vp.Height ? 100.0f / ((float)vp.Width * (float)vp.Height) : 0.0f;
}

// Any change to the angle, planes or aspect has to end here, or the device transform, the screen
// constants and the view volume stop agreeing. The matrix comes first because the screen constants
// are read from it.
void RecomputeProjection() {
    Projection& p = Proj();
    D3DXMatrixPerspectiveFovLH(&p.matrix, p.fov * kDegree, 1.0f / p.aspect, p.nearPlane, p.farPlane);
    zar3DAPI_SetTransform(D3DTS_PROJECTION, &p.matrix);
    RefreshScreenConstants();
    p.volume = render::MakeViewVolume(p.fov, p.nearPlane, p.farPlane, p.aspect);
    render::SetViewVolume(p.volume);
}

}  // namespace qz::camera

using namespace qz::camera;

QZ_API void zarKernel_SetProjection(float fov, float nearPlane, float farPlane, float aspect) {
    // Near 0 would make the visibility tests divide by zero; the previous projection stays.
    if (!ValidProjection(fov, nearPlane, farPlane)) return;
    Projection& p = Proj();
    p.fov = fov;
    p.nearPlane = nearPlane;
    p.farPlane = farPlane;
    // Zero, negative, NaN or infinite means "use the viewport's shape"; zarKernel_SetPlanes passes
    // -1 for this.
    p.aspect = aspect > 0.0f && std::isfinite(aspect) ? aspect : ViewportAspect();
    RecomputeProjection();
}

QZ_API void zarKernel_GetProjection(float* fov, float* nearPlane, float* farPlane) {
    if (fov) *fov = Proj().fov;
    if (nearPlane) *nearPlane = Proj().nearPlane;
    if (farPlane) *farPlane = Proj().farPlane;
}

// Returns 0 even when the angle is refused and the old projection stays.
QZ_API LONG zarKernel_SetFOV(float fov, float aspect) {
    zarKernel_SetProjection(fov, Proj().nearPlane, Proj().farPlane, aspect);
    return 0;
}

// Unlike the overload with an aspect, this one keeps the stored aspect.
QZ_API void zarKernel_SetFOV(float fov) { zarKernel_SetProjection(fov, Proj().nearPlane, Proj().farPlane, Proj().aspect); }

QZ_API LONG zarKernel_GetFOV(float* fov) {
    if (fov) *fov = Proj().fov;
    return 0;
}

QZ_API float zarKernel_GetFOV() { return Proj().fov; }

// The aspect is read from the viewport again, so one set explicitly before is replaced.
QZ_API LONG zarKernel_SetPlanes(float nearPlane, float farPlane) {
    zarKernel_SetProjection(Proj().fov, nearPlane, farPlane, -1.0f);
    return 0;
}

QZ_API LONG zarKernel_GetPlanes(float* nearPlane, float* farPlane) {
    zarKernel_GetProjection(nullptr, nearPlane, farPlane);
    return 0;
}

QZ_API void zarKernel_CorrectAspect() {
    Proj().aspect = ViewportAspect();
    RecomputeProjection();
}

// Turns fractions of the client area into pixels: 0.5 and 0.25 on 800 by 600 give 400 and 150.
// While debug text is suppressed it returns 0 and leaves x and y unwritten.
QZ_API LONG zarKernel_TransformToScreen(float fx, float fy, float* x, float* y) {
    const KernelHooks& hooks = Hooks();
    if (!hooks.initialised || !hooks.initialised()) return E_FAIL;
    if (hooks.debugTextSuppressed && hooks.debugTextSuppressed()) return 0;
    const RECT rc = KernelClientRect();
    if (x) *x = (float)(rc.right - rc.left) * fx;
    if (y) *y = (float)(rc.bottom - rc.top) * fy;
    return 0;
}

QZ_API int zarKernel_TransformSprite(void* position, float width, float height, float* rhw, float* x, float* y,
                                     float* depth, float* screenWidth, float* screenHeight, int limitSize,
                                     float* sizeRatio) {
    if (!position) return 0;
    const D3DXVECTOR3 world(static_cast<const float*>(position));
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &world, &Cam().view);
    // At the eye the projection divides by zero; behind it nothing shows.
    if (!(p.z > 0.0f)) return 0;

    const ScreenConstants& s = Proj().screen;
    float minZ = 0.0f, maxZ = 1.0f;
    zar3DAPI_GetViewportDepth(&minZ, &maxZ);
    // In this left-handed projection p34 is 1, so w is one over the view depth. On the 640 by 480
    // default at depth 10, a point one unit right of the axis lands at 579.4 * 0.1 + 320 = 377.9.
    const float w = 1.0f / (s.p34 * p.z);
    const float d = (maxZ - minZ) * (s.p33 * p.z + s.p43) * w + minZ;
    const float px = p.x * s.sx * w + (float)s.centreX;
    const float py = (float)s.centreY - p.y * s.sy * w;
    const float sw = s.sx * w * width;
    const float sh = s.sy * w * height;
    // Written before the visibility tests, so a sprite rejected below still reports its position
    // and size; one behind the eye reports nothing.
    if (rhw) *rhw = w;
    if (x) *x = px;
    if (y) *y = py;
    if (depth) *depth = d;
    if (screenWidth) *screenWidth = sw;
    if (screenHeight) *screenHeight = sh;

    if (!(d >= 0.0f)) return 0;
    if (px < (float)s.left - sw || px > (float)s.right + sw) return 0;
    // The vertical test also takes the screen width as its margin.
    if (py < (float)s.top - sw || py > (float)s.bottom + sw) return 0;

    if (limitSize) {
        static zarVariable* control = SpriteVariable("ker_spritecontrol", "0");
        static zarVariable* percent = SpriteVariable("ker_spriteperc", "10");
        if (control && control->GetInt() && percent) {
            // Percent of the viewport. With a limit of 10 on 640 by 480, 200 by 200 pixels cover
            // 13.0 and are refused, while 100 by 100 cover 3.26 and give a ratio of 0.326.
            const float coverage = sw * sh * s.areaFactor;
            const LONG limit = percent->GetInt();
            if (coverage > (float)limit) return 0;
            if (sizeRatio) *sizeRatio = limit != 0 ? coverage / (float)limit : 0.0f;
        }
    }
    return 1;
}

// Projects a direction as a point infinitely far away: the eye's position drops out, and the view
// axis lands on the viewport centre. A direction at right angles to that axis has w 0 and writes
// nothing; one pointing backwards gives a negative rhw.
QZ_API void zarKernel_TransformNormal(void* direction, float* rhw, float* x, float* y, float* z) {
    if (!direction) return;
    const D3DXVECTOR3 d(static_cast<const float*>(direction));
    D3DXVECTOR3 n;
    D3DXVec3TransformNormal(&n, &d, &Cam().view);
    D3DXVECTOR4 q;
    D3DXVec3Transform(&q, &n, &Proj().matrix);
    if (q.w == 0.0f) return;
    const ScreenConstants& s = Proj().screen;
    const float w = 1.0f / q.w;
    if (rhw) *rhw = w;
    if (x) *x = w * s.halfWidth * q.x + (float)s.centreX;
    if (y) *y = (float)s.centreY - s.halfHeight * w * q.y;
    if (z) *z = q.z * w;
}

// The direction is not normalised: it runs from the eye to the unprojected point.
QZ_API LONG zarKernel_ComputeRay(float x, float y, float* originX, float* originY, float* originZ,
                                 float* directionX, float* directionY, float* directionZ) {
    const RECT rc = KernelClientRect();
    // An empty client area has no pixels to aim through: the centre ray.
    D3DXVECTOR3 point(0, 0, 1);
    // Pixels to clip space, with y turned upwards: on 800 by 600, 0,0 becomes -1,1 and 400,300
    // becomes 0,0. Depth 1 is the far plane.
    if (rc.right > 0 && rc.bottom > 0)
        point = D3DXVECTOR3(2.0f * x / (float)rc.right - 1.0f, 1.0f - 2.0f * y / (float)rc.bottom, 1.0f);

    // Undoes the transforms in the reverse of the order vertices pass through them. One that
    // cannot be read or inverted is skipped, as if it were the identity.
    const ULONG kinds[3] = {D3DTS_PROJECTION, D3DTS_VIEW, D3DTS_WORLD};
    for (ULONG kind : kinds) {
        D3DXMATRIX m, inverse;
        if (zar3DAPI_GetTransform(kind, &m) < 0) continue;
        if (!D3DXMatrixInverse(&inverse, nullptr, &m)) continue;
        D3DXVec3TransformCoord(&point, &point, &inverse);
    }
    const D3DXVECTOR3& eye = Cam().eye;
    if (originX) *originX = eye.x;
    if (originY) *originY = eye.y;
    if (originZ) *originZ = eye.z;
    if (directionX) *directionX = point.x - eye.x;
    if (directionY) *directionY = point.y - eye.y;
    if (directionZ) *directionZ = point.z - eye.z;
    return 0;
}
