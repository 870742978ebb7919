// Visibility tests against the camera's view volume: the exact sphere test, points, and
// boxes by separating axes. Everything angle-dependent comes precomputed in the volume.
#include <cmath>
#include <cstring>

#include "qz/platform/d3dx8.h"
#include "render/internal.h"

namespace qz::render {
namespace {

// The one view volume that every test here reads and that zar3DAPI_GetFOV reports from, replaced
// as a whole by SetViewVolume. Each test first takes its points into view space through
// ObjectToView, then hands them to SphereResult, BoxResult or the plane loop. The starting value
// lets the tests run before SetViewVolume is first called.
ViewVolume g_volume = MakeViewVolume(45.0f, 0.1f, 100.0f, 0.75f);

// The caller's matrix, or the current view transform.
D3DXMATRIX ObjectToView(void* matrix) {
    // A matrix from the caller replaces the view transform and is not combined with it, so it must
    // lead all the way to view space. If the view transform cannot be read, coordinates are taken
    // as already being in view space.
    D3DXMATRIX m;
    if (matrix) {
        std::memcpy(&m, matrix, sizeof m);
    } else if (zar3DAPI_GetTransform(D3DTS_VIEW, &m) < 0) {
        D3DXMatrixIdentity(&m);
    }
    return m;
}

// Finds the point q of the volume nearest to the centre and compares that distance with the
// radius. The volume is symmetric in X and Y, so the search runs on absolute values, where only
// the right side, the top and their shared corner edge matter.
ULONG SphereResult(const D3DXVECTOR3& p, float radius) {
    const ViewVolume& v = g_volume;
    const float n = v.nearPlane, f = v.farPlane;
    const float wn = v.wn, hn = v.hn, wf = v.wf, hf = v.hf;
    const float X = std::fabs(p.x), Y = std::fabs(p.y), z = p.z;

    // sx and sy are positive outside the side and top planes. ex, ey and ec measure how far along
    // the side slope, top slope and corner edge the centre projects; the kxn, kyn and kcn values
    // mark the near end of that range, and kxf, kyf and kcf the far end. None are normalised, so
    // the divisions by kxn, kyn and kcn below need a near distance above zero.
    const float sx = n * X - wn * z;
    const float sy = n * Y - hn * z;
    const float ex = wn * X + n * z;
    const float ey = hn * Y + n * z;
    const float ec = wn * X + hn * Y + n * z;
    const float tx = sx / v.kxn, ty = sy / v.kyn, tc = ec / v.kcn;
    // Negative cx or cy means the centre lies beyond its own projection on the corner edge in X or
    // Y. When both are negative, neither face holds the nearest point and the corner edge does.
    const float cx = wn * ec - v.kcn * X;
    const float cy = hn * ec - v.kcn * Y;

    const D3DXVECTOR3 sideFace(X - n * tx, Y, z + wn * tx);
    const D3DXVECTOR3 topFace(X, Y - n * ty, z + hn * ty);
    const D3DXVECTOR3 cornerEdge(wn * tc, hn * tc, n * tc);
    auto topOrFarEdge = [&] { return ey < v.kyf ? topFace : D3DXVECTOR3(X, hf, f); };
    auto nearTopChoice = [&] {
        if (ey >= v.kyf) return D3DXVECTOR3(X, hf, f);
        if (ey < v.kyn) return D3DXVECTOR3(X, hn, n);
        return topFace;
    };

    D3DXVECTOR3 q;
    bool centreInside = false;
    if (z >= f) {
        // Beyond the far plane the sides slope away from the centre, so clamping to the far
        // rectangle already gives the nearest point.
        q = D3DXVECTOR3(X < wf ? X : wf, Y < hf ? Y : hf, f);
    } else if (z > n) {
        if (sx <= 0 && sy <= 0) {
            q = D3DXVECTOR3(X, Y, z);
            centreInside = true;
        } else if (sx <= 0) {
            q = topOrFarEdge();
        } else if (sy <= 0 || cy >= 0) {
            // The face projection is only valid up to the far plane; past kxf the nearest point
            // sits on the far edge instead.
            q = ex >= v.kxf ? D3DXVECTOR3(wf, Y, f) : sideFace;
        } else if (cx >= 0) {
            q = topOrFarEdge();
        } else {
            q = ec < v.kcf ? cornerEdge : D3DXVECTOR3(wf, hf, f);
        }
    } else if (X <= wn && Y <= hn) {
        q = D3DXVECTOR3(X, Y, n);
    } else if (X <= wn) {
        q = nearTopChoice();
    } else if (Y > hn && cy < 0 && cx < 0) {
        // In front of the near plane the projection can also fall short of the corner edge, so the
        // near corner is a third outcome here.
        if (ec >= v.kcf) q = D3DXVECTOR3(wf, hf, f);
        else if (ec >= v.kcn) q = cornerEdge;
        else q = D3DXVECTOR3(wn, hn, n);
    } else if (Y > hn && cy < 0) {
        q = nearTopChoice();
    } else {
        if (ex >= v.kxf) q = D3DXVECTOR3(wf, Y, f);
        else if (ex >= v.kxn) q = sideFace;
        else q = D3DXVECTOR3(wn, Y, n);
    }

    // Undoes the mirroring, since the distance is taken to the original, signed centre.
    if (p.x < 0) q.x = -q.x;
    if (p.y < 0) q.y = -q.y;
    const D3DXVECTOR3 d = q - p;
    const float r2 = radius * radius;
    // Strictly greater, so a sphere that just touches the volume counts as visible.
    if (D3DXVec3LengthSq(&d) > r2) return ZAR3DAPI_INVISIBLE;
    if (centreInside && z >= n + radius && z <= f - radius) {
        // Squared distances to the nearer side and top planes; mirroring makes the opposite planes
        // at least as far. In the starting volume, a centre at (0, 0, 10) gives about 23.4 and
        // 14.6, so radius 1 is inside while radius 4 (16 squared) is only visible.
        const float toSide = sx * sx / v.kxn, toTop = sy * sy / v.kyn;
        if ((toSide < toTop ? toSide : toTop) > r2) return ZAR3DAPI_INSIDE;
    }
    return ZAR3DAPI_VISIBLE;
}

// ---- boxes

// A parallelepiped in view space: centre and three half-edge vectors.
struct ViewBox {
    D3DXVECTOR3 centre;
    D3DXVECTOR3 half[3];
};

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return D3DXVec3Dot(&a, &b); }
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    D3DXVECTOR3 r;
    D3DXVec3Cross(&r, &a, &b);
    return r;
}

// True when the axis separates the box from the volume's eight corners. Touching does not
// separate, and a small allowance for rounding keeps the answer on the visible side.
bool Separates(const D3DXVECTOR3& axis, const ViewBox& box, const D3DXVECTOR3 corners[8], float scale) {
    const float length2 = D3DXVec3LengthSq(&axis);
    // Written as a negated comparison so that a NaN length is rejected too.
    if (!(length2 > 1e-20f)) return false;  // parallel edges give no axis
    const float c = Dot(axis, box.centre);
    const float r = std::fabs(Dot(axis, box.half[0])) + std::fabs(Dot(axis, box.half[1])) +
                    std::fabs(Dot(axis, box.half[2]));
    float lo = Dot(axis, corners[0]), hi = lo;
    for (int i = 1; i < 8; ++i) {
        const float d = Dot(axis, corners[i]);
        lo = d < lo ? d : lo;
        hi = d > hi ? d : hi;
    }
    // The axis is not normalised, so projections grow with its length and the allowance has to
    // grow with it as well.
    const float slack = 1e-5f * std::sqrt(length2) * scale;
    return c - r > hi + slack || c + r < lo - slack;
}

// Separating axis test in two stages: the volume's planes first, which can also prove the box is
// inside, then the box's face normals and the edge pairs. If no axis separates these two convex
// shapes, they overlap.
ULONG BoxResult(const ViewBox& box) {
    const ViewVolume& v = g_volume;
    // The volume's planes: one side of each is unbounded, so only the box's side is tested.
    bool inside = true;
    for (const FrustumPlane& p : v.frustum.planes) {
        const D3DXVECTOR3 normal(p.a, p.b, p.c);
        // Plane normals point outward, so s is the centre's signed distance outside and r the
        // box's reach along the normal. For a box from (-1, -1, 9) to (1, 1, 11) in the starting
        // volume, the top plane gives s about -3.83 and r about 1.31, entirely within.
        const float s = Dot(normal, box.centre) - p.d;
        const float r = std::fabs(Dot(normal, box.half[0])) + std::fabs(Dot(normal, box.half[1])) +
                        std::fabs(Dot(normal, box.half[2]));
        if (s - r > 0) return ZAR3DAPI_INVISIBLE;
        // A box that merely touches a plane is not reported as inside.
        if (s + r >= 0) inside = false;
    }
    if (inside) return ZAR3DAPI_INSIDE;

    const D3DXVECTOR3 corners[8] = {
        {-v.wn, -v.hn, v.nearPlane}, {v.wn, -v.hn, v.nearPlane}, {-v.wn, v.hn, v.nearPlane},
        {v.wn, v.hn, v.nearPlane},   {-v.wf, -v.hf, v.farPlane}, {v.wf, -v.hf, v.farPlane},
        {-v.wf, v.hf, v.farPlane},   {v.wf, v.hf, v.farPlane},
    };
    // A bound on the size of the coordinates involved, used to scale the rounding allowance in
    // Separates.
    const float scale = D3DXVec3Length(&box.centre) + D3DXVec3Length(&box.half[0]) +
                        D3DXVec3Length(&box.half[1]) + D3DXVec3Length(&box.half[2]) + v.farPlane + v.wf + v.hf;

    // The box's face normals.
    for (int i = 0; i < 3; ++i)
        if (Separates(Cross(box.half[(i + 1) % 3], box.half[(i + 2) % 3]), box, corners, scale))
            return ZAR3DAPI_INVISIBLE;
    // Edge against edge: the near/far rectangles run along X and Y, the four long edges
    // through the apex.
    const D3DXVECTOR3 edges[6] = {
        {1, 0, 0}, {0, 1, 0}, {v.wn, v.hn, v.nearPlane}, {-v.wn, v.hn, v.nearPlane},
        {v.wn, -v.hn, v.nearPlane}, {-v.wn, -v.hn, v.nearPlane},
    };
    // Only edge directions matter, so parallel edges are listed once: three box directions against
    // six volume directions, 18 axes at most.
    for (const D3DXVECTOR3& boxEdge : box.half)
        for (const D3DXVECTOR3& edge : edges)
            if (Separates(Cross(boxEdge, edge), box, corners, scale)) return ZAR3DAPI_INVISIBLE;
    return ZAR3DAPI_VISIBLE;
}

// The centre is moved as a point, while half edges are turned as directions without translation.
// Scale or shear in the matrix therefore ends up in the half edges, which is why BoxResult takes
// face normals from cross products.
ViewBox OrientedBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& extents, const D3DXVECTOR3 axes[3],
                    const D3DXMATRIX& m) {
    ViewBox box;
    D3DXVec3TransformCoord(&box.centre, &centre, &m);
    // Absolute values make swapped minimum and maximum corners give the same box.
    const float e[3] = {std::fabs(extents.x), std::fabs(extents.y), std::fabs(extents.z)};
    for (int i = 0; i < 3; ++i) {
        const D3DXVECTOR3 a = axes[i] * e[i];
        D3DXVec3TransformNormal(&box.half[i], &a, &m);
    }
    return box;
}

const D3DXVECTOR3 kUnitAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

}  // namespace

// Takes the full vertical angle in degrees and an aspect of height over width, which must not be
// zero. With 45 and 0.75, the half angles are about 0.393 vertically and 0.505 radians
// horizontally.
ViewVolume MakeViewVolume(float fovDegrees, float nearPlane, float farPlane, float aspect) {
    ViewVolume v = {};
    v.nearPlane = nearPlane;
    v.farPlane = farPlane;
    v.halfAngleV = fovDegrees * 3.14159265f / 360.0f;
    v.tanV = std::tan(v.halfAngleV);
    v.tanH = v.tanV / aspect;
    v.halfAngleH = std::atan(v.tanH);
    v.wn = nearPlane * v.tanH;
    v.hn = nearPlane * v.tanV;
    v.wf = farPlane * v.tanH;
    v.hf = farPlane * v.tanV;
    v.kxn = v.wn * v.wn + nearPlane * nearPlane;
    v.kxf = v.wf * v.wn + farPlane * nearPlane;
    v.kyn = v.hn * v.hn + nearPlane * nearPlane;
    v.kyf = v.hf * v.hn + farPlane * nearPlane;
    v.kcn = v.kyn + v.wn * v.wn;
    v.kcf = v.kyf + v.wf * v.wn;
    const float cv = std::cos(v.halfAngleV), sv = std::sin(v.halfAngleV);
    const float ch = std::cos(v.halfAngleH), sh = std::sin(v.halfAngleH);
    // Left, right, top, bottom, near, far, with unit normals pointing outward; a point is outside
    // when its dot product with the normal exceeds d. The first four pass through the eye, so
    // their d is zero.
    v.frustum.planes[0] = {-ch, 0, -sh, 0};
    v.frustum.planes[1] = {ch, 0, -sh, 0};
    v.frustum.planes[2] = {0, cv, -sv, 0};
    v.frustum.planes[3] = {0, -cv, -sv, 0};
    v.frustum.planes[4] = {0, 0, -1, -nearPlane};
    v.frustum.planes[5] = {0, 0, 1, farPlane};
    return v;
}

void SetViewVolume(const ViewVolume& volume) { g_volume = volume; }
const ViewVolume& CurrentViewVolume() { return g_volume; }

}  // namespace qz::render

using namespace qz::render;

QZ_API ULONG zar3DAPI_ComputeSphereVisibility(void* centre, float radius, void* matrix) {
    if (!centre) return ZAR3DAPI_INVISIBLE;
    const D3DXMATRIX m = ObjectToView(matrix);
    const D3DXVECTOR3 c(static_cast<const float*>(centre));
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &c, &m);
    return SphereResult(p, radius);
}

QZ_API LONG zar3DAPI_ComputeSphereVisibility(void* centres, float* radii, ULONG count, ULONG* results,
                                             void* matrix) {
    // An empty batch succeeds even with null pointers. Otherwise centres are packed as three
    // floats each, and the matrix is fetched once for the whole batch.
    if (count == 0) return 0;
    if (!centres || !radii || !results) return E_FAIL;
    const D3DXMATRIX m = ObjectToView(matrix);
    const float* c = static_cast<const float*>(centres);
    for (ULONG i = 0; i < count; ++i, c += 3) {
        const D3DXVECTOR3 centre(c);
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &centre, &m);
        results[i] = SphereResult(p, radii[i]);
    }
    return 0;
}

QZ_API int zar3DAPI_ComputePointVisibility(void* point, void* matrix) {
    if (!point) return 0;
    const D3DXMATRIX m = ObjectToView(matrix);
    const D3DXVECTOR3 c(static_cast<const float*>(point));
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &c, &m);
    // Unlike a touching sphere, a point on a plane, or within 0.00001 inside it, counts as not
    // visible.
    for (const FrustumPlane& plane : CurrentViewVolume().frustum.planes)
        if (plane.a * p.x + plane.b * p.y + plane.c * p.z - plane.d > -0.00001f) return 0;
    return 1;
}

QZ_API ULONG zar3DAPI_ComputeAABBVisibility(void* boxMin, void* boxMax, void* matrix) {
    if (!boxMin || !boxMax) return ZAR3DAPI_INVISIBLE;
    const D3DXVECTOR3 lo(static_cast<const float*>(boxMin)), hi(static_cast<const float*>(boxMax));
    return BoxResult(OrientedBox((lo + hi) * 0.5f, (hi - lo) * 0.5f, kUnitAxes, ObjectToView(matrix)));
}

// Without axes the box is aligned to object space; otherwise axes holds nine floats, one direction
// per three. Their lengths multiply the half extents, so unit vectors keep the extents as given.
QZ_API ULONG zar3DAPI_ComputeOBBVisibility(void* centre, void* halfExtents, void* axes, void* matrix) {
    if (!centre || !halfExtents) return ZAR3DAPI_INVISIBLE;
    D3DXVECTOR3 a[3] = {kUnitAxes[0], kUnitAxes[1], kUnitAxes[2]};
    if (axes) {
        const float* f = static_cast<const float*>(axes);
        for (int i = 0; i < 3; ++i) a[i] = D3DXVECTOR3(f + 3 * i);
    }
    return BoxResult(OrientedBox(D3DXVECTOR3(static_cast<const float*>(centre)),
                                 D3DXVECTOR3(static_cast<const float*>(halfExtents)), a, ObjectToView(matrix)));
}

QZ_API int zar3DAPI_TestBoxVisibility(int* const boxMin, int* const boxMax, int* inside) {
    if (!boxMin || !boxMax) return 0;
    float lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        lo[i] = (float)boxMin[i];
        hi[i] = (float)boxMax[i];
    }
    // The null matrix selects the current view transform. Null corners return earlier, leaving
    // *inside unwritten.
    const ULONG result = zar3DAPI_ComputeAABBVisibility(lo, hi, nullptr);
    if (inside) *inside = result == ZAR3DAPI_INSIDE ? 1 : 0;
    return (result & ZAR3DAPI_VISIBLE) ? 1 : 0;
}

// Reports half angles in radians, not the full angle in degrees that MakeViewVolume takes.
QZ_API void zar3DAPI_GetFOV(float* horizontal, float* vertical) {
    if (horizontal) *horizontal = CurrentViewVolume().halfAngleH;
    if (vertical) *vertical = CurrentViewVolume().halfAngleV;
}
