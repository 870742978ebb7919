// The debug shapes: what each hands to GLPort (types, counts, corners, colours), the state
// they leave behind, and their pixels.
#include <cmath>
#include <vector>

#include "../render/fixture.h"
#include "glport/debugshapes.h"
#include "qz/GLPort.h"
#include "qz/platform/d3dx8.h"

namespace {

using qz::glport::ShapeVertexRecord;

struct Primitive {
    ULONG type;
    std::vector<ShapeVertexRecord> vertices;
    // What was in force while it was drawn.
    void* stage0;
    void* stage1;
    int zWrite;
    D3DMATRIX world;
    ULONG format;
};
std::vector<Primitive> g_drawn;

void Record(ULONG type, const ShapeVertexRecord* v, ULONG count) {
    Primitive p{type, std::vector<ShapeVertexRecord>(v, v + count), nullptr, nullptr, -1, {}, GLPort_GetVertexFormat()};
    zar3DAPI_GetTexture(0, &p.stage0);
    zar3DAPI_GetTexture(1, &p.stage1);
    zar3DAPI_GetZWriteEnabled(&p.zWrite);
    zar3DAPI_GetTransform(D3DTS_WORLD, &p.world);
    g_drawn.push_back(std::move(p));
}

class DebugShapes : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        ASSERT_EQ(GLPort_Initialize(), 0);
        qz::glport::SetShapePrimitiveTap(Record);
        g_drawn.clear();
    }
    void TearDown() override {
        qz::glport::SetShapePrimitiveTap(nullptr);
        GLPort_Finalize();
        RenderFixture::TearDown();
    }

    static std::vector<ULONG> Types() {
        std::vector<ULONG> types;
        for (const Primitive& p : g_drawn) types.push_back(p.type);
        return types;
    }
    static std::vector<size_t> Counts() {
        std::vector<size_t> counts;
        for (const Primitive& p : g_drawn) counts.push_back(p.vertices.size());
        return counts;
    }
    void* Texture(DWORD colour) {
        DWORD texels[4] = {colour, colour, colour, colour};
        void* t = nullptr;
        EXPECT_EQ(zar3DAPI_CreateTextureFromMemory(2, 2, "a8r8g8b8", 0, &t, 0, "a8r8g8b8", texels, 8), 0);
        return t;
    }
};

constexpr ULONG kFan = D3DPT_TRIANGLEFAN, kStrip = D3DPT_TRIANGLESTRIP, kLines = D3DPT_LINELIST;

TEST_F(DebugShapes, EllipsoidRingsBandsAndCaps) {
    struct Case {
        int segments;
        int ringPoints, bands;
    };
    // 100 is limited to the 32-point ring; 2 or fewer would leave no band to divide by.
    const Case cases[] = {{16, 17, 7}, {100, 32, 15}, {31, 32, 15}, {3, 4, 1}, {2, 4, 1}, {0, 4, 1}, {-7, 4, 1}};
    const D3DXVECTOR3 lo = {-2, -1, 4}, hi = {2, 3, 6};
    for (const Case& c : cases) {
        g_drawn.clear();
        GLPort_RenderSolidEllipsoid((void*)&lo, (void*)&hi, c.segments, 0x80FF0000);
        const size_t n = (size_t)c.ringPoints;
        std::vector<ULONG> types = {kFan, kFan};
        std::vector<size_t> counts = {n + 1, n + 1};
        for (int k = 0; k < 2 * (c.bands - 1); ++k) {
            types.push_back(kStrip);
            counts.push_back(2 * n);
        }
        for (int k = 0; k < 3; ++k) {
            types.push_back(GLPORT_LINELOOP);
            counts.push_back(n);
        }
        ASSERT_EQ(Types(), types) << c.segments;
        EXPECT_EQ(Counts(), counts) << c.segments;
        // The caps lie at latitude (n / 2 - 2) x 90 degrees / bands, around the box's centre.
        const float cap = (float)(c.ringPoints / 2 - 2) * 1.5707964f / (float)c.bands;
        const Primitive& lower = g_drawn[0];
        EXPECT_FLOAT_EQ(lower.vertices[0].y, -1) << c.segments;
        EXPECT_NEAR(lower.vertices[1].y, 1 - std::sin(cap) * 2, 1e-5) << c.segments;
        EXPECT_NEAR(lower.vertices[1].x, std::cos(cap) * 2, 1e-5) << c.segments;
        EXPECT_NEAR(lower.vertices[1].z, 5, 1e-5);
        EXPECT_FLOAT_EQ(g_drawn[1].vertices[0].y, 3);
        // Faces in the colour, outlines opaque; every first and last ring point coincide.
        EXPECT_EQ(lower.vertices[1].colour, 0x80FF0000u);
        const Primitive& ring = g_drawn.back();
        EXPECT_EQ(ring.vertices[0].colour, 0xFFFF0000u);
        EXPECT_NEAR(ring.vertices.front().x, ring.vertices.back().x, 1e-5);
        EXPECT_NEAR(ring.vertices.front().y, ring.vertices.back().y, 1e-5);
    }
}

TEST_F(DebugShapes, CylinderWithThreeAndTwoSegments) {
    const D3DXVECTOR3 lo = {0, 0, 0}, hi = {2, 4, 2};
    GLPort_RenderSolidCylinder((void*)&lo, (void*)&hi, 3, 0xFF00FF00);
    ASSERT_EQ(Types(), (std::vector<ULONG>{kFan, kFan, kStrip, GLPORT_LINELOOP, GLPORT_LINELOOP}));
    EXPECT_EQ(Counts(), (std::vector<size_t>{5, 5, 8, 4, 4}));
    // A prism: ring points at 0, 120, 240 and 360 degrees around (1, 1).
    const auto& side = g_drawn[2].vertices;
    const float degrees[4] = {0, 120, 240, 360};
    for (int i = 0; i < 4; ++i) {
        const float a = degrees[i] * 3.14159265f / 180;
        EXPECT_NEAR(side[2 * i].x, 1 + std::cos(a), 1e-5) << i;
        EXPECT_NEAR(side[2 * i].z, 1 + std::sin(a), 1e-5) << i;
        EXPECT_FLOAT_EQ(side[2 * i].y, 0);
        EXPECT_FLOAT_EQ(side[2 * i + 1].y, 4);
    }
    // The upper cap runs the ring backwards.
    EXPECT_NEAR(g_drawn[1].vertices[1].x, side[6].x, 1e-6);
    g_drawn.clear();
    // Two segments: a flat rectangle through the axis (every point on z = 1).
    GLPort_RenderSolidCylinder((void*)&lo, (void*)&hi, 2, 0xFF00FF00);
    EXPECT_EQ(Counts(), (std::vector<size_t>{4, 4, 6, 3, 3}));
    for (const ShapeVertexRecord& v : g_drawn[2].vertices) EXPECT_NEAR(v.z, 1, 1e-5);
}

TEST_F(DebugShapes, SolidShapesDrawUntexturedAndRestoreStagesWithDepthWritingOn) {
    void* a = Texture(0xFFFF0000);
    void* b = Texture(0xFF0000FF);
    ASSERT_EQ(zar3DAPI_SetTexture(0, a), 0);
    ASSERT_EQ(zar3DAPI_SetTexture(1, b), 0);
    zar3DAPI_SetZWriteEnabled(0);
    const D3DXVECTOR3 lo = {-1, -1, -1}, hi = {1, 1, 1};
    GLPort_RenderSolidBox((void*)&lo, (void*)&hi, 0x40FFFFFF);
    ASSERT_EQ(Types(), (std::vector<ULONG>{GLPORT_QUADS, kLines}));
    EXPECT_EQ(Counts(), (std::vector<size_t>{24, 24}));
    for (const Primitive& p : g_drawn) {
        EXPECT_EQ(p.stage0, nullptr);
        EXPECT_EQ(p.stage1, nullptr);
        EXPECT_EQ(p.zWrite, 0);
        EXPECT_EQ(p.format, 0x142u);
    }
    EXPECT_EQ(g_drawn[0].vertices[0].colour, 0x40FFFFFFu);
    EXPECT_EQ(g_drawn[1].vertices[0].colour, 0xFFFFFFFFu);  // the outline made opaque
    void *stage0 = nullptr, *stage1 = nullptr;
    zar3DAPI_GetTexture(0, &stage0);
    zar3DAPI_GetTexture(1, &stage1);
    EXPECT_EQ(stage0, a);
    EXPECT_EQ(stage1, b);
    int zWrite = 0;
    zar3DAPI_GetZWriteEnabled(&zWrite);
    EXPECT_EQ(zWrite, 1);  // on, whatever it was before
    // The cage touches neither textures nor depth writing.
    g_drawn.clear();
    zar3DAPI_SetZWriteEnabled(0);
    GLPort_RenderCage((void*)&lo, (void*)&hi, 0xFF123456);
    ASSERT_EQ(Counts(), (std::vector<size_t>{24}));
    EXPECT_EQ(g_drawn[0].stage0, a);
    zar3DAPI_GetZWriteEnabled(&zWrite);
    EXPECT_EQ(zWrite, 0);
}

TEST_F(DebugShapes, DiamondCornersAndTurn) {
    const D3DXVECTOR3 c = {10, 5, -3};
    GLPort_RenderDiamond((void*)&c, 2.0f, 0.0f, 0xFFFFFF00);
    ASSERT_EQ(Counts(), (std::vector<size_t>{24}));
    const auto& v = g_drawn[0].vertices;
    // The middle ring P1..P4 (the first four edges) and the tips.
    const float ring[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[2 * i].x, c.x + ring[i][0], 1e-6) << i;
        EXPECT_NEAR(v[2 * i].y, c.y, 1e-6) << i;
        EXPECT_NEAR(v[2 * i].z, c.z + ring[i][1], 1e-6) << i;
    }
    EXPECT_FLOAT_EQ(v[8].y, c.y + 2);   // T-P2
    EXPECT_FLOAT_EQ(v[16].y, c.y - 2);  // U-P2
    g_drawn.clear();
    // A quarter turn about y takes P1 = (1, 0, 1) to (1, 0, -1).
    GLPort_RenderDiamond((void*)&c, 2.0f, 1.5707964f, 0xFFFFFF00);
    EXPECT_NEAR(g_drawn[0].vertices[0].x, c.x + 1, 1e-5);
    EXPECT_NEAR(g_drawn[0].vertices[0].z, c.z - 1, 1e-5);
}

TEST_F(DebugShapes, MarkersDrawInTheirWorldAndPutTheCurrentOneBack) {
    D3DXMATRIX current, world;
    D3DXMatrixTranslation(&current, 1, 2, 3);
    D3DXMatrixTranslation(&world, -7, 0, 9);
    zar3DAPI_SetTransform(D3DTS_WORLD, &current);
    const D3DXVECTOR3 size = {1, 2, 3};
    void* bound = Texture(0xFF00FF00);
    zar3DAPI_SetTexture(0, bound);
    using Marker = void (*)(void* size, void* world);
    const Marker markers[] = {
        [](void* s, void* w) { GLPort_RenderCoordsAxises(s, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, w); },
        [](void* s, void* w) { GLPort_RenderCrossHair(s, 0xFFFFFFFF, w); },
        [](void* s, void* w) { GLPort_RenderBox(s, 0xFFFFFFFF, w); },
        [](void* s, void* w) { GLPort_RenderDiamond(s, 0xFFFFFFFF, w); },
        [](void* s, void* w) { GLPort_RenderPyramid(s, 0xFFFFFFFF, w); },
        [](void* s, void* w) { GLPort_RenderSpecial(s, 0xFFFFFFFF, w); },
        [](void* s, void* w) { GLPort_RenderOmni(s, 8, 0, 0xFFFFFFFF, w); },
        [](void* s, void* w) { GLPort_RenderSpot(s, 8, 0, 0xFFFFFFFF, w); },
    };
    for (size_t m = 0; m < sizeof(markers) / sizeof(markers[0]); ++m) {
        for (D3DXMATRIX* w : {&world, (D3DXMATRIX*)nullptr}) {
            g_drawn.clear();
            markers[m]((void*)&size, w);
            ASSERT_FALSE(g_drawn.empty()) << m;
            const D3DMATRIX& expected = w ? *w : current;
            for (const Primitive& p : g_drawn) {
                EXPECT_EQ(p.world._41, expected._41) << m;
                EXPECT_EQ(p.world._43, expected._43) << m;
                EXPECT_EQ(p.stage0, bound) << m;  // stage 0 stays in effect
                EXPECT_EQ(p.format, 0x142u) << m;
            }
            D3DMATRIX after;
            zar3DAPI_GetTransform(D3DTS_WORLD, &after);
            EXPECT_EQ(after._41, current._41) << m;
            EXPECT_EQ(after._42, current._42) << m;
        }
    }
    ULONG cull = 0;
    zar3DAPI_GetCullMode(&cull);
    EXPECT_EQ(cull, (ULONG)D3DCULL_CCW);  // the crossed quads put culling back
}

TEST_F(DebugShapes, MarkerShapesAndShades) {
    const D3DXVECTOR3 size = {1, 2, 3};
    GLPort_RenderBox((void*)&size, 0xFFC08040, nullptr);
    ASSERT_EQ(Counts(), (std::vector<size_t>{24}));
    const auto& box = g_drawn[0].vertices;
    // Faces y-, y+ in the colour, z-, z+ in the quarter shade, x-, x+ in the half shade.
    const ULONG shades[6] = {0xFFC08040, 0xFFC08040, 0xFF302010, 0xFF302010, 0xFF604020, 0xFF604020};
    for (int face = 0; face < 6; ++face) EXPECT_EQ(box[4 * face].colour, shades[face]) << face;
    EXPECT_FLOAT_EQ(box[0].y, -2);
    EXPECT_FLOAT_EQ(box[4].y, 2);
    EXPECT_FLOAT_EQ(box[8].z, -3);
    EXPECT_FLOAT_EQ(box[16].x, -1);
    g_drawn.clear();
    GLPort_RenderDiamond((void*)&size, 0x80FFFFFF, nullptr);
    ASSERT_EQ(Counts(), (std::vector<size_t>{24}));
    EXPECT_EQ(g_drawn[0].vertices[0].colour, 0x80FFFFFFu);
    EXPECT_EQ(g_drawn[0].vertices[6].colour, 0x807F7F7Fu);   // half: alpha kept
    EXPECT_EQ(g_drawn[0].vertices[18].colour, 0x803F3F3Fu);  // quarter
    g_drawn.clear();
    GLPort_RenderPyramid((void*)&size, 0xFFFFFFFF, nullptr);
    ASSERT_EQ(Counts(), (std::vector<size_t>{18}));
    EXPECT_FLOAT_EQ(g_drawn[0].vertices[2].y, 2);  // the apex
    g_drawn.clear();
    // Light rings: segments + 1 points; fewer than 3 segments draw 3, more than 31 draw 31.
    const struct {
        int segments;
        size_t points;
    } rings[] = {{8, 9}, {0, 4}, {-3, 4}, {2, 4}, {31, 32}, {1000, 32}};
    for (const auto& r : rings) {
        g_drawn.clear();
        GLPort_RenderOmni((void*)&size, r.segments, 90, 0xFFFFFFFF, nullptr);
        EXPECT_EQ(Counts(), (std::vector<size_t>(3, r.points))) << r.segments;
        for (const Primitive& p : g_drawn)
            for (const ShapeVertexRecord& v : p.vertices) ASSERT_TRUE(std::isfinite(v.x + v.y + v.z)) << r.segments;
        g_drawn.clear();
        GLPort_RenderSpot((void*)&size, r.segments, 0, 0xFFFFFFFF, nullptr);
        EXPECT_EQ(Counts(), (std::vector<size_t>{r.points, 8})) << r.segments;
    }
    // The omni's first ring starts at its angle in degrees: 90 puts it on +z.
    g_drawn.clear();
    GLPort_RenderOmni((void*)&size, 8, 90, 0xFFFFFFFF, nullptr);
    EXPECT_NEAR(g_drawn[0].vertices[0].x, 0, 1e-5);
    EXPECT_NEAR(g_drawn[0].vertices[0].z, 3, 1e-5);
}

TEST_F(DebugShapes, HullTakesWholeTrianglesAndStopsAtABadIndex) {
    const D3DXVECTOR3 v[4] = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3}};
    const D3DXVECTOR3 normals[2] = {{0, 0, -1}, {0, -1, 0}};
    unsigned short triangles[7] = {0, 1, 2, 0, 3, 1, 2};  // two whole triangles and one index over
    unsigned short edges[5] = {0, 1, 1, 2, 3};
    GLPort_RenderSolidHull((void*)v, 4, triangles, 7, edges, 5, 0x40FF00FF, (void*)normals);
    ASSERT_EQ(Types(), (std::vector<ULONG>{D3DPT_TRIANGLELIST, kLines}));
    // Two edges, then per triangle a line from its centroid (white) along its normal (blue).
    ASSERT_EQ(Counts(), (std::vector<size_t>{6, 8}));
    const auto& lines = g_drawn[1].vertices;
    EXPECT_EQ(lines[0].colour, 0xFFFF00FFu);
    EXPECT_NEAR(lines[4].x, 1, 1e-6);
    EXPECT_NEAR(lines[4].y, 1, 1e-6);
    EXPECT_EQ(lines[4].colour, 0xFFFFFFFFu);
    EXPECT_NEAR(lines[5].z, -1, 1e-6);
    EXPECT_EQ(lines[5].colour, 0xFF0000FFu);
    // An index outside the vertices ends the drawing with what there is.
    g_drawn.clear();
    unsigned short bad[6] = {0, 1, 2, 0, 9, 1};
    GLPort_RenderSolidHull((void*)v, 4, bad, 6, edges, 4, 0xFFFFFFFF, (void*)normals);
    ASSERT_EQ(Counts(), (std::vector<size_t>{3}));
    int zWrite = 0;
    zar3DAPI_GetZWriteEnabled(&zWrite);
    EXPECT_EQ(zWrite, 1);  // the state is restored on that path too
    g_drawn.clear();
    unsigned short badEdge[2] = {1, 4};
    GLPort_RenderSolidHull((void*)v, 4, triangles, 3, badEdge, 2, 0xFFFFFFFF, (void*)normals);
    EXPECT_EQ(Counts(), (std::vector<size_t>{3, 0}));
}

// A solid box and an ellipsoid land where their corners put them in front of the camera.
TEST_F(DebugShapes, SolidShapesLandOnTheirPixels) {
    qz::glport::SetShapePrimitiveTap(nullptr);
    const D3DXVECTOR3 boxLo = {-1, -1, 9}, boxHi = {1, 1, 11};
    const D3DXVECTOR3 ballLo = {-5, -1, 9}, ballHi = {-3, 1, 11};
    zar3DAPI_SetupShading(0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
    zar3DAPI_SetAlphaBlendEnabled(0);
    Frame([&] {
        GLPort_RenderSolidBox((void*)&boxLo, (void*)&boxHi, 0xFF00FF00);
        GLPort_RenderSolidEllipsoid((void*)&ballLo, (void*)&ballHi, 16, 0xFFFF0000);
    });
    // 45 degrees vertically at aspect 4 / 3 on 640 x 480: x on screen = 320 + x / z / 0.5523 x 320.
    auto sx = [](float x, float z) { return (UINT)(320 + x / z / (std::tan(0.3926991f) * 4 / 3) * 320); };
    EXPECT_EQ(Pixel(320, 240), 0x00FF00u);
    EXPECT_EQ(Pixel(sx(0.8f, 9), 240), 0x00FF00u);
    EXPECT_EQ(Pixel(sx(1.5f, 10), 240), 0u);
    EXPECT_EQ(Pixel(sx(-4, 10), 240), 0xFF0000u);
    EXPECT_EQ(Pixel(sx(-4, 10), 240 - 40), 0xFF0000u);
    EXPECT_EQ(Pixel(sx(-2.5f, 10), 240), 0u);
    EXPECT_EQ(Pixel(sx(-4, 10), 100), 0u);
}

}  // namespace
