// Visibility tests against a view volume handed in directly, objects given in view space
// (identity matrix): the sphere test checked against an independent nearest-point search, the
// point test's planes, and the box tests' separating axes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "qz/platform/d3dx8.h"
#include "qz/zar3DAPI.h"
#include "render/internal.h"

namespace {

using qz::render::MakeViewVolume;
using qz::render::SetViewVolume;

// Checks the sphere, point and box visibility functions against volumes installed with
// SetViewVolume, which each test must do before it calls a helper. The sphere and box tests expect
// 0 for outside, 1 for visible but not wholly inside, and 3 for wholly inside; the point test
// answers 0 or 1. Random spheres are compared with a double-precision model made of half-spaces,
// and random boxes are cross-checked with the point and sphere functions.
D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

ULONG Sphere(float x, float y, float z, float r) {
    float c[3] = {x, y, z};
    D3DXMATRIX m = Identity();
    return zar3DAPI_ComputeSphereVisibility(c, r, &m);
}

int Point(float x, float y, float z) {
    float p[3] = {x, y, z};
    D3DXMATRIX m = Identity();
    return zar3DAPI_ComputePointVisibility(p, &m);
}

ULONG Aabb(D3DXVECTOR3 lo, D3DXVECTOR3 hi) {
    D3DXMATRIX m = Identity();
    return zar3DAPI_ComputeAABBVisibility(&lo, &hi, &m);
}

// Half-spaces n.x <= d of a symmetric frustum, worked out here in double precision from the
// angles, independently of the volume the render API precomputes.
struct HalfSpace {
    double n[3], d;
};
std::vector<HalfSpace> FrustumHalfSpaces(double fovDeg, double aspect, double nearZ, double farZ) {
    // Dividing by 360 takes half the angle and converts it to radians in one step. The aspect is
    // height over width: 90 degrees with 0.75 gives tv = 1 and th = 1.33.
    const double tv = std::tan(fovDeg * M_PI / 360.0), th = tv / aspect;
    // The normals are scaled to unit length so that n.p - d is a real distance. The side planes
    // pass through the eye at the origin, hence d = 0.
    auto side = [](double a, double b, double c) {
        const double l = std::sqrt(a * a + b * b + c * c);
        return HalfSpace{{a / l, b / l, c / l}, 0.0};
    };
    // The normals point outwards. The first entry reads -x - th * z <= 0, which is x >= -th * z,
    // the left side; the near plane z >= nearZ is written as -z <= -nearZ.
    return {side(-1, 0, -th), side(1, 0, -th), side(0, 1, -tv), side(0, -1, -tv), {{0, 0, -1}, -nearZ}, {{0, 0, 1}, farZ}};
}

// Dykstra's alternating projections: the nearest point of the intersection of half-spaces.
double DistanceToFrustum(const std::vector<HalfSpace>& hs, const double p[3]) {
    double x[3] = {p[0], p[1], p[2]};
    // One correction per half-space, carried from sweep to sweep. Without them the projections
    // would still end at a point of the volume, but not necessarily the nearest one.
    std::vector<std::array<double, 3>> q(hs.size(), {0, 0, 0});
    for (int sweep = 0; sweep < 4000; ++sweep) {
        double moved = 0;
        for (size_t i = 0; i < hs.size(); ++i) {
            double y[3] = {x[0] + q[i][0], x[1] + q[i][1], x[2] + q[i][2]};
            // A positive s is how far y lies outside this half-space; stepping back by s along the
            // unit normal puts it on the plane. Otherwise y is kept as it is.
            const double s = hs[i].n[0] * y[0] + hs[i].n[1] * y[1] + hs[i].n[2] * y[2] - hs[i].d;
            for (int k = 0; k < 3; ++k) {
                const double next = s > 0 ? y[k] - s * hs[i].n[k] : y[k];
                moved += std::fabs(next - x[k]) * (sweep > 0);
                x[k] = next;
                q[i][k] = y[k] - x[k];
            }
        }
        // The first sweep adds nothing to moved, so it must not be taken for convergence.
        if (sweep > 0 && moved < 1e-11) break;
    }
    const double d[3] = {x[0] - p[0], x[1] - p[1], x[2] - p[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Signed distance of the point to the nearest face from inside (negative when outside).
double DepthInside(const std::vector<HalfSpace>& hs, const double p[3]) {
    double depth = 1e30;
    // The smallest margin over the planes decides, so one violated plane is enough to make the
    // result negative.
    for (const HalfSpace& h : hs) depth = std::min(depth, h.d - (h.n[0] * p[0] + h.n[1] * p[1] + h.n[2] * p[2]));
    return depth;
}

TEST(Visibility, SphereResultsAlongTheAxis) {
    SetViewVolume(MakeViewVolume(60, 1, 100, 0.75f));
    // The closest faces are the top and bottom, 50.5 * sin 30 = 25.25 away, so a radius of 1 fits
    // easily.
    EXPECT_EQ(Sphere(0, 0, 50.5f, 1), 3u);
    EXPECT_EQ(Sphere(0, 0, 0.5f, 1), 1u);   // centre 0.5 in front of the near plane
    EXPECT_EQ(Sphere(0, 0, -1.0f, 1), 0u);  // near - 2
    // On the far plane the first row answers: visible for any radius, never "inside".
    const float hf = 100 * std::tan(30 * (float)M_PI / 180);
    // hf is the half height of the far plane, about 57.7, and hf / 0.75 its half width, about 77,
    // so this centre lies within the far rectangle.
    EXPECT_EQ(Sphere(0.5f * hf / 0.75f, 0.9f * hf, 100, 0), 1u);
    EXPECT_EQ(Sphere(0, 0, 100, 5), 1u);
    EXPECT_EQ(Sphere(0, 0, 100.5f, 0.4f), 0u);
}

TEST(Visibility, SphereTestIsExactAndMirrorSymmetric) {
    struct Volume {
        float fov, nearZ, farZ, aspect;
    };
    const Volume volumes[] = {{90, 1, 50, 0.75f}, {45, 0.1f, 100, 0.75f}, {30, 2, 20, 1.5f}};
    std::mt19937 rng(7);
    for (const Volume& v : volumes) {
        SetViewVolume(MakeViewVolume(v.fov, v.nearZ, v.farZ, v.aspect));
        const auto hs = FrustumHalfSpaces(v.fov, v.aspect, v.nearZ, v.farZ);
        // Wide enough for centres on both sides of the planes: the first volume is 66.7 wide to
        // each side at its far plane, and the extent is 80.
        const float extent = 1.6f * v.farZ;
        std::uniform_real_distribution<float> xy(-extent, extent), z(-0.4f * v.farZ, 1.4f * v.farZ),
            radius(0, 0.3f * v.farZ);
        int checked = 0;
        for (int i = 0; i < 3000; ++i) {
            const float x = xy(rng), y = xy(rng), zz = z(rng), r = radius(rng);
            const double p[3] = {x, y, zz};
            const double distance = DistanceToFrustum(hs, p), depth = DepthInside(hs, p);
            const ULONG got = Sphere(x, y, zz, r);
            SCOPED_TRACE(testing::Message() << "fov " << v.fov << " centre " << x << ", " << y << ", " << zz
                                            << " radius " << r << " distance " << distance);
            // The volume is symmetric and negating a float is exact, so mirrored centres must give
            // identical answers, with no margin.
            ASSERT_EQ(got, Sphere(-x, y, zz, r));
            ASSERT_EQ(got, Sphere(x, -y, zz, r));
            // Leaves room for float rounding against the double-precision model, in proportion to
            // the volume: 0.05 for a far plane at 50.
            const double margin = 1e-3 * v.farZ;
            if (std::fabs(distance - r) > margin) {
                ASSERT_EQ(got != 0, distance <= r);
                ++checked;
            }
            if (got == 3) {
                ASSERT_GE(depth, r - margin);
            }
            // Together with the check above this pins the answer 3 from both sides; only depths
            // within the margin of r may go either way.
            if (depth > r + margin) {
                ASSERT_EQ(got, 3u);
            }
        }
        // Keeps the test from passing merely because too many samples fell within the margin and
        // were skipped.
        EXPECT_GT(checked, 2500);
    }
}

TEST(Visibility, BatchMatchesSingleTestsAndCountZeroWritesNothing) {
    SetViewVolume(MakeViewVolume(60, 1, 100, 0.75f));
    float centres[] = {0, 0, 50, 0, 0, 0.5f, 0, 0, -1, 500, 0, 50};
    float radii[] = {1, 1, 1, 2};
    // 9 is not a possible answer, so an entry that was not written can be told apart.
    ULONG results[4] = {9, 9, 9, 9};
    D3DXMATRIX m = Identity();
    EXPECT_EQ(zar3DAPI_ComputeSphereVisibility(centres, radii, 0, results, &m), 0);
    EXPECT_EQ(results[0], 9u);
    EXPECT_EQ(zar3DAPI_ComputeSphereVisibility(centres, radii, 4, results, &m), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(results[i], Sphere(centres[3 * i], centres[3 * i + 1], centres[3 * i + 2], radii[i])) << i;
    EXPECT_EQ(zar3DAPI_ComputeSphereVisibility(nullptr, radii, 4, results, &m), E_FAIL);
}

TEST(Visibility, PointsOnAPlaneAreOutside) {
    SetViewVolume(MakeViewVolume(45, 0.1f, 100, 0.75f));
    // The near and far planes themselves count as outside, so a point needs to be strictly between
    // them.
    EXPECT_EQ(Point(0, 0, 0.1f), 0);
    EXPECT_EQ(Point(0, 0, 0.101f), 1);
    EXPECT_EQ(Point(0, 0, 99.99f), 1);
    EXPECT_EQ(Point(0, 0, 100.0f), 0);
    // About 0.552, which puts the side planes at x = +-5.52 for z = 10; the two points below are
    // at 5.47 and -5.58.
    const float tanH = std::tan(22.5f * (float)M_PI / 180) / 0.75f;
    EXPECT_EQ(Point(0.99f * 10 * tanH, 0, 10), 1);
    EXPECT_EQ(Point(-1.01f * 10 * tanH, 0, 10), 0);
}

TEST(Visibility, AxisAlignedBoxesAgainstEachPlane) {
    // 90 degrees, square: the side planes are x = +-z and y = +-z.
    SetViewVolume(MakeViewVolume(90, 1, 100, 1));
    struct Case {
        const char* what;
        D3DXVECTOR3 lo, hi;
        ULONG expected;
    };
    // A box that only touches a plane counts as visible, unlike a point: the corner at x = 12, z =
    // 12 lies exactly on x = z. A box around the whole volume gives 1, since 3 means the box is
    // inside. The far-left box has corners within the left plane and within the far plane, yet its
    // face at x = -103 lies beyond the volume's widest reach of -100.
    const Case cases[] = {
        {"inside", {-1, -1, 10}, {1, 1, 12}, 3},
        {"straddles left", {-15, -1, 10}, {-5, 1, 12}, 1},
        {"straddles right", {5, -1, 10}, {15, 1, 12}, 1},
        {"straddles top", {-1, 5, 10}, {1, 15, 12}, 1},
        {"straddles bottom", {-1, -15, 10}, {1, -5, 12}, 1},
        {"straddles near", {-0.1f, -0.1f, 0.5f}, {0.1f, 0.1f, 1.5f}, 1},
        {"straddles far", {-1, -1, 95}, {1, 1, 105}, 1},
        {"outside left", {-30, -1, 10}, {-20, 1, 12}, 0},
        {"outside right", {20, -1, 10}, {30, 1, 12}, 0},
        {"outside top", {-1, 20, 10}, {1, 30, 12}, 0},
        {"outside bottom", {-1, -30, 10}, {1, -20, 12}, 0},
        {"outside near", {-0.1f, -0.1f, -5}, {0.1f, 0.1f, 0.5f}, 0},
        {"outside far", {-1, -1, 101}, {1, 1, 110}, 0},
        {"touches the right plane", {12, -1, 10}, {20, 1, 12}, 1},
        {"holds the whole volume", {-500, -500, -500}, {500, 500, 500}, 1},
        // No plane of the volume rejects it; the box's own face does.
        {"beyond the far-left edge", {-130, -1, 98}, {-103, 1, 130}, 0},
        {"corners swapped", {1, 1, 12}, {-1, -1, 10}, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(Aabb(c.lo, c.hi), c.expected) << c.what;
}

TEST(Visibility, OrientedBoxesNeedEdgeAxes) {
    SetViewVolume(MakeViewVolume(90, 1, 100, 1));
    const float s = std::sqrt(0.5f);
    // Turned 45 degrees about Y.
    float axes[9] = {s, 0, -s, 0, 1, 0, s, 0, s};
    // The turned box has faces parallel to the left plane x = -z, so it reaches 3 towards it. The
    // second centre is on the plane; the third is 6 / sqrt(2) = 4.24 outside, more than 3.
    float inside[3] = {0, 0, 20}, straddling[3] = {-20, 0, 20}, beyond[3] = {-26, 0, 20};
    float half[3] = {3, 3, 3};
    D3DXMATRIX m = Identity();
    EXPECT_EQ(zar3DAPI_ComputeOBBVisibility(inside, half, axes, &m), 3u);
    EXPECT_EQ(zar3DAPI_ComputeOBBVisibility(straddling, half, axes, &m), 1u);
    EXPECT_EQ(zar3DAPI_ComputeOBBVisibility(beyond, half, axes, &m), 0u);

    // A thin rod skew to the top-left long edge, one unit outside it: both planes of that edge
    // see one of its ends inside, and its faces are turned away from the gap, so only the axis
    // across the rod and the edge separates them.
    const D3DXVECTOR3 edge(-1, 1, 1), out(-1, 1, -2);
    D3DXVECTOR3 along, across, other;
    D3DXVec3Cross(&along, &edge, &out);
    D3DXVec3Normalize(&along, &along);
    D3DXVec3Normalize(&across, &out);
    D3DXVec3Cross(&other, &along, &across);
    // Turning the rod's faces 45 degrees about its length keeps either face normal from lining up
    // with the separating direction.
    const D3DXVECTOR3 f1 = (across + other) * std::sqrt(0.5f), f2 = (other - across) * std::sqrt(0.5f);
    float rod[9] = {along.x, along.y, along.z, f1.x, f1.y, f1.z, f2.x, f2.y, f2.z};
    // (-10, 10, 10) is a point on the edge. Across the gap the rod reaches only 2 * 0.1 *
    // sqrt(0.5) = 0.14, so an offset of 1 leaves it clear, while 0.2 inwards puts its centre
    // inside.
    D3DXVECTOR3 rodCentre = D3DXVECTOR3(-10, 10, 10) + across * 1.0f;
    float rodHalf[3] = {30, 0.1f, 0.1f};
    EXPECT_EQ(zar3DAPI_ComputeOBBVisibility(&rodCentre, rodHalf, rod, &m), 0u);
    rodCentre = D3DXVECTOR3(-10, 10, 10) - across * 0.2f;
    EXPECT_EQ(zar3DAPI_ComputeOBBVisibility(&rodCentre, rodHalf, rod, &m), 1u);

    // The matrix carries the box into view space.
    D3DXMATRIX move;
    // The centre moves from z = 20 to 220, past the far plane at 100; the later shift of 50 gives
    // 70, well inside.
    D3DXMatrixTranslation(&move, 0, 0, 200);
    EXPECT_EQ(zar3DAPI_ComputeOBBVisibility(inside, half, nullptr, &move), 0u);
    D3DXMatrixTranslation(&move, 0, 0, 50);
    EXPECT_EQ(zar3DAPI_ComputeOBBVisibility(inside, half, nullptr, &move), 3u);
}

// Never "invisible" for a box that shows, never "visible" for one whose bounding sphere the
// exact sphere test rejects.
TEST(Visibility, BoxTestsAreConservativeAndTight) {
    SetViewVolume(MakeViewVolume(60, 1, 60, 0.75f));
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-80, 80), depth(-20, 90), ext(0.05f, 15), unit(-1, 1), t(-1, 1);
    D3DXMATRIX m = Identity();
    int invisible = 0, visible = 0;
    for (int i = 0; i < 4000; ++i) {
        D3DXVECTOR3 c(pos(rng), pos(rng), depth(rng)), e(ext(rng), ext(rng), ext(rng));
        D3DXVECTOR3 a0(unit(rng), unit(rng), unit(rng)), a1(unit(rng), unit(rng), unit(rng)), a2;
        D3DXVec3Normalize(&a0, &a0);
        D3DXVec3Cross(&a2, &a0, &a1);
        D3DXVec3Normalize(&a2, &a2);
        // The drawn a1 only helped to find a2; it is replaced here so that the three axes are
        // perpendicular and of unit length.
        D3DXVec3Cross(&a1, &a2, &a0);
        float axes[9] = {a0.x, a0.y, a0.z, a1.x, a1.y, a1.z, a2.x, a2.y, a2.z};
        const ULONG result = zar3DAPI_ComputeOBBVisibility(&c, &e, axes, &m);
        (result ? visible : invisible)++;
        for (int k = 0; k < 64; ++k) {
            D3DXVECTOR3 p = c + a0 * (e.x * t(rng)) + a1 * (e.y * t(rng)) + a2 * (e.z * t(rng));
            // The first eight samples are the corners, with the bits of k choosing the signs: k =
            // 5 gives +x, -y, +z.
            if (k < 8) p = c + a0 * (k & 1 ? e.x : -e.x) + a1 * (k & 2 ? e.y : -e.y) + a2 * (k & 4 ? e.z : -e.z);
            const int in = zar3DAPI_ComputePointVisibility(&p, &m);
            // One visible point proves that the box shows. Finding none proves nothing, so there
            // is no check the other way.
            if (in) {
                ASSERT_NE(result, 0u) << "box " << i << " shows at a point";
            }
        }
        if (result == 3) {
            // The volume is convex, so eight corners inside mean that the whole box is inside.
            for (int k = 0; k < 8; ++k) {
                D3DXVECTOR3 p = c + a0 * (k & 1 ? e.x : -e.x) + a1 * (k & 2 ? e.y : -e.y) + a2 * (k & 4 ? e.z : -e.z);
                ASSERT_EQ(zar3DAPI_ComputePointVisibility(&p, &m), 1) << "box " << i << " called inside";
            }
        }
        // The length of the half extents is the distance from centre to corner: extents 3, 4 and
        // 12 give 13.
        if (zar3DAPI_ComputeSphereVisibility(&c, D3DXVec3Length(&e) * 0.999f, &m) == 0) {
            ASSERT_EQ(result, 0u) << i;
        }
    }
    // Both outcomes must be common, or the conditional checks above would hardly have been
    // exercised.
    EXPECT_GT(invisible, 500);
    EXPECT_GT(visible, 500);
}

}  // namespace
