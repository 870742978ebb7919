// The camera model: eye, target and up, the view matrix through the state cache, and the data
// derived from them (inverse view, target marker, cell size and status text).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera/local.h"

namespace qz::camera {
namespace {

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The matrices start as identity because BuildView may fall back on the previous view, and
// LinkedDirection reads the inverse before any inversion has succeeded.
Camera InitialCamera() {
    Camera c;
    c.view = c.inverseView = c.world = Identity();
    return c;
}

KernelHooks g_hooks = {};

float Length(const D3DXVECTOR3& v) { return D3DXVec3Length(&v); }

// The look-at construction with rows (right, up', look) as columns. The eye on the target
// has no direction: the previous view stays. Looking along the up vector has no right axis:
// the previous one is kept, made square to the new look direction.
void BuildView(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up, D3DXMATRIX& view) {
    D3DXVECTOR3 look = target - eye;
    const float distance = Length(look);
    // Written as a negated comparison so that NaN is refused too. The view is left untouched.
    if (!(distance > 0.0f) || !std::isfinite(distance)) return;
    look /= distance;

    D3DXVECTOR3 right;
    // Left-handed order: up (0,1,0) and look (0,0,1) give right (1,0,0).
    D3DXVec3Cross(&right, &up, &look);
    if (!(Length(right) > 1e-6f)) {
        right = D3DXVECTOR3(view._11, view._21, view._31);
        // Taking away the part along the look direction leaves the old right axis perpendicular to
        // it.
        right -= look * D3DXVec3Dot(&right, &look);
        if (!(Length(right) > 1e-6f)) {
            // No usable previous axis either (a fresh view along its own axis): any square one.
            const D3DXVECTOR3 other = std::fabs(look.x) < 0.9f ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 0, 1);
            // `other` is chosen well away from the look direction, so this product can't vanish.
            // Looking along (0,1,0), it is (1,0,0) and right becomes (0,0,1).
            D3DXVec3Cross(&right, &other, &look);
        }
    }
    D3DXVec3Normalize(&right, &right);
    D3DXVECTOR3 upPrime;
    D3DXVec3Cross(&upPrime, &look, &right);
    D3DXVec3Normalize(&upPrime, &upPrime);

    view._11 = right.x, view._12 = upPrime.x, view._13 = look.x, view._14 = 0;
    view._21 = right.y, view._22 = upPrime.y, view._23 = look.y, view._24 = 0;
    view._31 = right.z, view._32 = upPrime.z, view._33 = look.z, view._34 = 0;
    // The translation takes the eye to the camera's origin. With the eye at (0,0,10) looking at
    // the world origin, look is (0,0,-1) and _43 is 10, the depth of the target.
    view._41 = -D3DXVec3Dot(&right, &eye);
    view._42 = -D3DXVec3Dot(&upPrime, &eye);
    view._43 = -D3DXVec3Dot(&look, &eye);
    view._44 = 1;
}

// Writes the position only, so the colour given by StartCameraModule survives.
void SetVertex(AidVertex& v, float x, float y, float z) {
    v.x = x;
    v.y = y;
    v.z = z;
}

void BuildTargetMarker() {
    Camera& c = Cam();
    // The arms scale with the cell size: a cell of 100 gives 0.1 units each way.
    const float s = c.cellSize * 0.001f;
    const D3DXVECTOR3& t = c.target;
    SetVertex(c.targetMarker[0], t.x - s, t.y, t.z);
    SetVertex(c.targetMarker[1], t.x + s, t.y, t.z);
    // The vertical line starts on the ground plane, which shows the target's height, and ends one
    // arm's length beyond the target.
    SetVertex(c.targetMarker[2], t.x, 0, t.z);
    SetVertex(c.targetMarker[3], t.x, t.y > 0 ? t.y + s : t.y - s, t.z);
    SetVertex(c.targetMarker[4], t.x, t.y, t.z - s);
    SetVertex(c.targetMarker[5], t.x, t.y, t.z + s);
}

struct ScaleRow {
    float above, cell, nearPlane, farPlane;
};
// Rows must stay in descending order of `above`, since RowFor takes the first match.
constexpr ScaleRow kScaleTable[] = {
    {5000, 10000, 200, 10000}, {1000, 5000, 100, 5000}, {500, 2000, 50, 2000}, {100, 1000, 10, 1000},
    {50, 200, 2, 200},         {10, 100, 0.1f, 100},    {5, 20, 0.1f, 20},     {1, 10, 0.01f, 10},
    {0.5f, 2, 0.01f, 2},
};
// Catches what no row accepts: distances up to 0.5, and NaN, which fails each comparison.
constexpr ScaleRow kClosest = {0, 1, 0.0001f, 1};

const ScaleRow& RowFor(float distance) {
    // The bound is exclusive. A distance of 10 fails `> 10` and takes the next row, with cell 20
    // and planes 0.1 to 20; 10.5 gets cell 100.
    for (const ScaleRow& row : kScaleTable)
        if (distance > row.above) return row;
    return kClosest;
}

// The pole limit of the Y orbit and rotation: r points from the fixed point to the moving one.
bool TiltAllowed(const D3DXVECTOR3& r, float angle, D3DXVECTOR3* axisOut) {
    D3DXVECTOR3 n, up, axis;
    if (!(Length(r) > 0.0f)) return false;
    D3DXVec3Normalize(&n, &r);
    D3DXVec3Normalize(&up, &Cam().up);
    D3DXVec3Cross(&axis, &n, &up);
    // Both vectors are unit length, so this is the sine of the angle between r and the up axis.
    const float length = Length(axis);
    // Straight along the pole there is no axis to turn about.
    if (!(length > 1e-7f)) return false;
    // Rounding can push the sine just above 1, where asin would return NaN. The result is the
    // angle to the nearer pole, at most a quarter turn.
    const float a = std::asin(length < 1.0f ? length : 1.0f);
    // A positive angle turns towards up, so it closes in on the upper pole and moves away from the
    // lower one. A step that would come within 0.001 radians is refused whole, not shortened: 0.1
    // from the pole, a step of 0.2 does nothing.
    if (r.y > 0 && a - angle < 0.001f) return false;
    if (r.y < 0 && a + angle < 0.001f) return false;
    *axisOut = axis;
    return true;
}

// `moving` refers to the camera's own eye or target, so assigning it changes the state that LookAt
// reads. A rotation keeps the distance between the points, so the scale needs no update.
void Tilt(D3DXVECTOR3& moving, const D3DXVECTOR3& fixed, float angle) {
    const D3DXVECTOR3 r = moving - fixed;
    D3DXVECTOR3 axis;
    if (!TiltAllowed(r, angle, &axis)) return;
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &axis, angle);
    D3DXVECTOR3 turned;
    D3DXVec3TransformCoord(&turned, &r, &rotation);
    moving = fixed + turned;
    LookAt();
    ViewUpdate();
    LightUpdate();
}

void Turn(D3DXVECTOR3& moving, const D3DXVECTOR3& fixed, float angle) {
    // A zero up vector gives no axis to turn about.
    if (!(Length(Cam().up) > 0.0f)) return;
    const D3DXVECTOR3 r = moving - fixed;
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &Cam().up, angle);
    D3DXVECTOR3 turned;
    D3DXVec3TransformCoord(&turned, &r, &rotation);
    moving = fixed + turned;
    LookAt();
    ViewUpdate();
    LightUpdate();
}

// Both points by the same offset, so the view direction stays.
void Shift(const D3DXVECTOR3& offset) {
    Camera& c = Cam();
    c.eye += offset;
    c.target += offset;
    LookAt();
    ViewUpdate();
    LightUpdate();
}

// The horizontal direction towards the target; zero when looking straight down or up.
D3DXVECTOR3 HorizontalForward() {
    const Camera& c = Cam();
    D3DXVECTOR3 f(c.target.x - c.eye.x, 0, c.target.z - c.eye.z);
    D3DXVec3Normalize(&f, &f);
    return f;
}

void Walk(const D3DXVECTOR3& direction, float distance) {
    // A zero direction, as from a vertical view, skips the move and the updates with it.
    if (!(Length(direction) > 0.0f)) return;
    Shift(direction * distance);
}

}  // namespace

// The one camera shared by the whole module, built on first use.
Camera& Cam() {
    static Camera camera = InitialCamera();
    return camera;
}

void SetKernelHooks(const KernelHooks& hooks) { g_hooks = hooks; }
const KernelHooks& Hooks() { return g_hooks; }

void NoteMoved() {
    // The hooks start out empty, so the callback may be null.
    if (g_hooks.updateNeeded) g_hooks.updateNeeded();
}

const char* CameraStatusText() { return Cam().status; }

// Changes only the stored matrix. ViewUpdate has to follow to refresh the inverse and the marker
// and to hand the view to the state cache.
void LookAt() {
    Camera& c = Cam();
    BuildView(c.eye, c.target, c.up, c.view);
}

void ViewUpdate() {
    Camera& c = Cam();
    BuildTargetMarker();
    D3DXMATRIX inverse;
    // A view that can't be inverted keeps the last good inverse, but is still passed on below.
    if (D3DXMatrixInverse(&inverse, nullptr, &c.view)) c.inverseView = inverse;
    zar3DAPI_SetTransform(D3DTS_VIEW, &c.view);
}

void ScaleUpdate() {
    Camera& c = Cam();
    c.targetDistance = Length(c.target - c.eye);
    const ScaleRow& row = RowFor(c.targetDistance);
    // A twentieth of the row's cell is the spacing of the grid lines, so a cell of 100 shows as
    // 5.0.
    std::snprintf(c.status, sizeof c.status, "Target Distance = %.2f\nCell size = %.1f", c.targetDistance,
                  row.cell * 0.05f);
    // The planes, callback and grid change only when the row does. Setting cellSize to a value no
    // row has, such as -1 or 0, forces them through.
    if (row.cell == c.cellSize) return;
    // Stored before the rebuilds below, which take their sizes from it.
    c.cellSize = row.cell;
    Aids& aids = EditingAids();
    if (aids.autoPlane) {
        zarKernel_SetProjection(Proj().fov, row.nearPlane, row.farPlane, -1.0f);
        if (aids.autoPlaneCallback) aids.autoPlaneCallback(Proj().nearPlane, Proj().farPlane);
    }
    BuildGridAndGizmo();
    BuildLightMarker();
}

}  // namespace qz::camera

using namespace qz::camera;

// The order matters: LookAt builds the matrix, ViewUpdate derives the inverse from it, and
// LightUpdate turns a linked light by that inverse.
QZ_API void zarKernel_SetCameraPosition(float x, float y, float z) {
    Cam().eye = D3DXVECTOR3(x, y, z);
    LookAt();
    ViewUpdate();
    ScaleUpdate();
    LightUpdate();
}

QZ_API void zarKernel_SetCameraTarget(float x, float y, float z) {
    Cam().target = D3DXVECTOR3(x, y, z);
    LookAt();
    ViewUpdate();
    ScaleUpdate();
    LightUpdate();
}

QZ_API void zarKernel_GetCameraPosition(float* x, float* y, float* z) {
    if (x) *x = Cam().eye.x;
    if (y) *y = Cam().eye.y;
    if (z) *z = Cam().eye.z;
}

QZ_API void zarKernel_GetCameraTarget(float* x, float* y, float* z) {
    if (x) *x = Cam().target.x;
    if (y) *y = Cam().target.y;
    if (z) *z = Cam().target.z;
}

QZ_API void zarKernel_SetCameraDistance(float distance) {
    Camera& c = Cam();
    const D3DXVECTOR3 e = c.eye - c.target;
    const float length = Length(e);
    // Scales the offset from the target. With the offset (0,0,10) and a distance of 5, the eye
    // ends at (0,0,5) from the target. An eye on the target has no direction and stays.
    if (length > 0.0f) c.eye = c.target + e * (distance / length);
    LookAt();
    ViewUpdate();
}

QZ_API void zarKernel_SetCameraMatrix(float* const right, float* const up, float* const look, float* const position) {
    if (!right || !up || !look || !position) return;
    Camera& c = Cam();
    const D3DXVECTOR3 r(right), u(up), l(look), p(position);
    c.eye = p;
    // The target is placed along `look`, which should be unit length. From the origin with look
    // (0,0,1) the distance is 100, which selects the row above 50, with cell 200.
    c.target = p + l * 100.0f;
    c.up = u;
    D3DXMATRIX& v = c.view;
    // The axes go in as given, without being made square, so they should be unit length and
    // perpendicular. LookAt isn't called, as it would rebuild the matrix from eye, target and up.
    v._11 = r.x, v._12 = u.x, v._13 = l.x, v._14 = 0;
    v._21 = r.y, v._22 = u.y, v._23 = l.y, v._24 = 0;
    v._31 = r.z, v._32 = u.z, v._33 = l.z, v._34 = 0;
    v._41 = -D3DXVec3Dot(&r, &p);
    v._42 = -D3DXVec3Dot(&u, &p);
    v._43 = -D3DXVec3Dot(&l, &p);
    v._44 = 1;
    ViewUpdate();
    ScaleUpdate();
    LightUpdate();
}

// Orbiting moves the eye about the target; rotating swaps the two roles and swings the target
// about the eye.
QZ_API void zarKernel_OrbitCameraX(float angle) { Turn(Cam().eye, Cam().target, angle); }
QZ_API void zarKernel_OrbitCameraY(float angle) { Tilt(Cam().eye, Cam().target, angle); }
QZ_API void zarKernel_RotateCameraX(float angle) { Turn(Cam().target, Cam().eye, angle); }
QZ_API void zarKernel_RotateCameraY(float angle) { Tilt(Cam().target, Cam().eye, angle); }

QZ_API void zarKernel_MoveCameraForward(float distance) { Walk(HorizontalForward(), distance); }
QZ_API void zarKernel_MoveCameraBackward(float distance) { Walk(HorizontalForward(), -distance); }

QZ_API void zarKernel_StrafeCameraLeft(float distance) {
    const D3DXVECTOR3 f = HorizontalForward();
    // A quarter turn of the forward direction on the ground: forward (0,0,1) gives left (-1,0,0).
    Walk(D3DXVECTOR3(-f.z, 0, f.x), distance);
}

QZ_API void zarKernel_StrafeCameraRight(float distance) {
    const D3DXVECTOR3 f = HorizontalForward();
    Walk(D3DXVECTOR3(-f.z, 0, f.x), -distance);
}

// Moves along the world's y axis, whatever the camera's up vector is.
QZ_API void zarKernel_MoveCameraUp(float distance) { Shift(D3DXVECTOR3(0, distance, 0)); }
QZ_API void zarKernel_MoveCameraDown(float distance) { Shift(D3DXVECTOR3(0, -distance, 0)); }

QZ_API void zarKernel_DollyCamera(float amount) {
    Camera& c = Cam();
    const D3DXVECTOR3 e = c.eye - c.target;
    const float d = Length(e);
    if (d > 0.0f) {
        // The step grows with the scale: with a cell of 100, an amount of 5 backs the eye off by
        // 0.5. The minimum of 1 keeps it from reaching or passing the target.
        float moved = d + c.cellSize * amount * 0.001f;
        if (moved < 1.0f) moved = 1.0f;
        c.eye = c.target + e / d * moved;
    }
    LookAt();
    ViewUpdate();
    ScaleUpdate();
}

QZ_API void zarKernel_OffsetCameraTarget(float dx, float dy, float dz) {
    Cam().target += D3DXVECTOR3(dx, dy, dz);
    LookAt();
    ViewUpdate();
    ScaleUpdate();
}

QZ_API void zarKernel_ResetMatrices() {
    Camera& c = Cam();
    c.eye = D3DXVECTOR3(0, 0, 10);
    c.target = D3DXVECTOR3(0, 0, 0);
    c.up = D3DXVECTOR3(0, 1, 0);
    c.world = Identity();
    LookAt();
    zar3DAPI_SetTransform(D3DTS_WORLD, &c.world);
    zarKernel_SetProjection(45.0f, 0.1f, 100.0f, -1.0f);
    // No row has a cell of 0, so the next ScaleUpdate applies its row in full.
    c.cellSize = 0;
}

QZ_API LONG zarKernel_GetViewMatrix(void* view, void* inverseView) {
    // Each non-null pointer must have room for 16 floats.
    if (view) std::memcpy(view, &Cam().view, sizeof(D3DMATRIX));
    if (inverseView) std::memcpy(inverseView, &Cam().inverseView, sizeof(D3DMATRIX));
    return 0;
}

QZ_API LONG zarKernel_SetViewMatrix(void* view) {
    if (!view) return E_FAIL;
    Camera& c = Cam();
    // Eye, target and up are not derived from this matrix, so the next LookAt replaces it with one
    // built from them.
    std::memcpy(&c.view, view, sizeof(D3DMATRIX));
    D3DXMATRIX inverse;
    if (D3DXMatrixInverse(&inverse, nullptr, &c.view)) c.inverseView = inverse;
    zar3DAPI_SetTransform(D3DTS_VIEW, &c.view);
    // Comes after the inverse is refreshed, since a linked light takes its direction from it.
    LightUpdate();
    RefreshScreenConstants();
    return 0;
}

QZ_API void zarKernel_GetConfiguration(float* fov, float* nearPlane, float* farPlane, float* eyeX, float* eyeY,
                                       float* eyeZ, float* targetX, float* targetY, float* targetZ, float* upX,
                                       float* upY, float* upZ) {
    zarKernel_GetProjection(fov, nearPlane, farPlane);
    zarKernel_GetCameraPosition(eyeX, eyeY, eyeZ);
    zarKernel_GetCameraTarget(targetX, targetY, targetZ);
    if (upX) *upX = Cam().up.x;
    if (upY) *upY = Cam().up.y;
    if (upZ) *upZ = Cam().up.z;
}

QZ_API void zarKernel_SetConfiguration(float fov, float nearPlane, float farPlane, float eyeX, float eyeY, float eyeZ,
                                       float targetX, float targetY, float targetZ, float upX, float upY, float upZ) {
    Camera& c = Cam();
    c.eye = D3DXVECTOR3(eyeX, eyeY, eyeZ);
    c.target = D3DXVECTOR3(targetX, targetY, targetZ);
    c.up = D3DXVECTOR3(upX, upY, upZ);
    c.world = Identity();
    zar3DAPI_SetTransform(D3DTS_WORLD, &c.world);
    LookAt();
    ViewUpdate();
    // Set before ScaleUpdate, so with automatic planes on, a change of row replaces the near and
    // far planes given here.
    zarKernel_SetProjection(fov, nearPlane, farPlane, -1.0f);
    ScaleUpdate();
    LightUpdate();
}

QZ_API void zarKernel_RecomputeViewMatrix() { ViewUpdate(); }
// Lets a caller bring cell size, planes and status text up to date after a move that doesn't do so
// itself, such as zarKernel_SetCameraDistance.
QZ_API void zarKernel_RecomputeScale() { ScaleUpdate(); }
