// Sphere shapes on the render API of a headless device: the levels as built, the choice of
// level, recolouring and texture remapping, the shape list, and a drawn sphere's pixels.
#include <cmath>
#include <cstring>

#include "qz/platform/d3dx8.h"
#include "shapes/local.h"
#include "tests/render/fixture.h"

namespace {

using qz::shapes::FirstShape;
using qz::shapes::SelectedShape;
using qz::shapes::ShapeBase;
using qz::shapes::ShapeVertex;
using qz::shapes::SphereShape;
using render_test::RenderFixture;

constexpr LONG kFail = (LONG)0x80004005;

class Shapes : public RenderFixture {
protected:
    void TearDown() override {
        zarShape_Finalize();
        zarShape_SetLODBias(1.0f);
        RenderFixture::TearDown();
    }

    static SphereShape* S(void* handle) { return static_cast<SphereShape*>(handle); }

    struct Level {
        ShapeVertex* vertices = nullptr;
        ULONG vertexCount = 0;
        unsigned short* indices = nullptr;
        ULONG indexCount = 0;
    };
    static Level LevelOf(void* shape, int level) {
        Level out;
        void* primitive = S(shape)->lods[level];
        void* data = nullptr;
        ULONG size = 0, stride = 0;
        EXPECT_EQ(zar3DAPI_GetPrimitiveVertexBuffer(primitive, &data, &size, &stride), 0);
        EXPECT_EQ(stride, 24u);
        out.vertices = static_cast<ShapeVertex*>(data);
        out.vertexCount = stride ? size / stride : 0;
        void* indices = nullptr;
        LONG base = 0;
        ULONG indexBytes = 0, indexSize = 0;
        EXPECT_EQ(zar3DAPI_GetPrimitiveIndexBuffer(primitive, &indices, &base, &indexBytes, &indexSize), 0);
        out.indices = static_cast<unsigned short*>(indices);
        out.indexCount = indexSize ? indexBytes / indexSize : 0;
        return out;
    }

    // Triangles whose three corners differ.
    static int RealTriangles(const Level& l) {
        int n = 0;
        for (ULONG i = 0; i + 2 < l.indexCount; i += 3)
            if (l.indices[i] != l.indices[i + 1] && l.indices[i + 1] != l.indices[i + 2] &&
                l.indices[i] != l.indices[i + 2])
                ++n;
        return n;
    }

    void* Sphere(float radius, int segments, ULONG flags = 0, ULONG color = 0xFFFFFFFF) {
        void* shape = nullptr;
        EXPECT_EQ(zarShape_CreateSphere(radius, segments, color, flags, &shape), 0) << segments;
        return shape;
    }

    static void PlaceAt(float x, float y, float z, float scale = 1) {
        D3DXMATRIX world;
        D3DXMatrixScaling(&world, scale, scale, scale);
        world._41 = x;
        world._42 = y;
        world._43 = z;
        zar3DAPI_SetTransform(D3DTS_WORLD, &world);
    }
};

TEST_F(Shapes, SegmentRulesAndLevelSizes) {
    struct Case {
        int segments;
        ULONG flags;
        int columns, levels;
        ULONG finestVertices, finestIndices;
        int finestTriangles;
    };
    const Case cases[] = {
        {0, 0, 4, 1, 15, 72, 8},
        {1, 0, 4, 1, 15, 72, 8},
        {3, 0, 4, 1, 15, 72, 8},
        {17, 0, 16, 4, 153, 864, 224},
        {16, ZARSHAPE_SINGLELOD, 16, 1, 153, 864, 224},
        {16, ZARSHAPE_HEMISPHERE, 16, 4, 85, 480, 112},
    };
    for (const Case& c : cases) {
        void* shape = Sphere(1, c.segments, c.flags);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(S(shape)->segments, c.columns) << c.segments;
        ASSERT_EQ(S(shape)->lodCount, c.levels) << c.segments;
        const Level finest = LevelOf(shape, 0);
        EXPECT_EQ(finest.vertexCount, c.finestVertices) << c.segments;
        EXPECT_EQ(finest.indexCount, c.finestIndices) << c.segments;
        EXPECT_EQ(RealTriangles(finest), c.finestTriangles) << c.segments;
        // Each coarser level has 4 columns fewer.
        for (int level = 1; level < c.levels; ++level) {
            const int columns = c.columns - 4 * level;
            const int rows = (c.flags & ZARSHAPE_HEMISPHERE) ? columns / 4 : columns / 2;
            EXPECT_EQ(LevelOf(shape, level).vertexCount, (ULONG)((columns + 1) * (rows + 1)));
        }
    }
    // Every level of every shape lives in the one container "Shapes".
    ULONG fvf = 0, stride = 0;
    void* buffer = zar3DAPI_GetPrimitiveVertexBuffer(S(FirstShape())->lods[0], &fvf, &stride);
    EXPECT_NE(buffer, nullptr);
    for (ShapeBase* s = FirstShape(); s; s = s->next)
        for (int level = 0; level < s->lodCount; ++level)
            EXPECT_EQ(zar3DAPI_GetPrimitiveVertexBuffer(s->lods[level], &fvf, &stride), buffer);
}

TEST_F(Shapes, RefusedCountsLeaveTheHandleAndTheListAlone) {
    void* shape = reinterpret_cast<void*>(0x1234);
    // Negative; a finest level past 65535 vertices (401 x 201); so many that the size wraps.
    for (int segments : {-4, -1, 400, 100000, 0x7FFFFFFC}) {
        EXPECT_EQ(zarShape_CreateSphere(1, segments, 0, 0, &shape), kFail) << segments;
        EXPECT_EQ(shape, reinterpret_cast<void*>(0x1234));
    }
    EXPECT_EQ(FirstShape(), nullptr);
    EXPECT_EQ(zarShape_CreateSphere(1, 8, 0, 0, nullptr), kFail);
    // The largest hemisphere that fits still builds.
    EXPECT_NE(Sphere(1, 508, ZARSHAPE_HEMISPHERE | ZARSHAPE_SINGLELOD), nullptr);
}

TEST_F(Shapes, PolesSeamAndHemisphereEquator) {
    void* sphere = Sphere(2, 16);
    void* hemi = Sphere(2, 16, ZARSHAPE_HEMISPHERE);
    const Level s = LevelOf(sphere, 0), h = LevelOf(hemi, 0);
    const int columns = 16;
    for (int j = 0; j <= columns; ++j) {
        EXPECT_NEAR(s.vertices[j].y, 2, 1e-6);                           // top pole
        EXPECT_NEAR(s.vertices[8 * (columns + 1) + j].y, -2, 1e-5);      // bottom pole
        EXPECT_NEAR(h.vertices[4 * (columns + 1) + j].y, 0, 1e-5);       // the equator
        EXPECT_NEAR(std::hypot(h.vertices[4 * (columns + 1) + j].x, h.vertices[4 * (columns + 1) + j].z), 2, 1e-5);
    }
    // The seam: the last vertex of a row repeats the first one's position with u = 1.
    for (int row = 0; row <= 8; ++row) {
        const ShapeVertex& first = s.vertices[row * (columns + 1)];
        const ShapeVertex& last = s.vertices[row * (columns + 1) + columns];
        EXPECT_NEAR(first.x, last.x, 1e-5);
        EXPECT_NEAR(first.z, last.z, 1e-5);
        EXPECT_EQ(first.u, 0.0f);
        EXPECT_EQ(last.u, 1.0f);
        EXPECT_FLOAT_EQ(first.v, row / 8.0f);
    }
    // The hemisphere's last band keeps both triangles of every column; the sphere's bottom
    // band only the first ones.
    auto bandTriangles = [](const Level& l, int band, int cols) {
        int n = 0;
        const int lo = band * (cols + 1), hi = (band + 2) * (cols + 1);
        for (ULONG i = 0; i + 2 < l.indexCount; i += 3) {
            const int a = l.indices[i], b = l.indices[i + 1], c = l.indices[i + 2];
            if (a == b || b == c || a == c) continue;
            if (a >= lo && b >= lo && c >= lo && a < hi && b < hi && c < hi &&
                (a >= lo + cols + 1 || b >= lo + cols + 1 || c >= lo + cols + 1) &&
                (a < lo + cols + 1 || b < lo + cols + 1 || c < lo + cols + 1))
                ++n;
        }
        return n;
    };
    EXPECT_EQ(bandTriangles(h, 3, columns), 2 * columns);
    EXPECT_EQ(bandTriangles(s, 7, columns), columns);
    EXPECT_EQ(bandTriangles(s, 0, columns), columns);
}

TEST_F(Shapes, PlanarCoordinatesLookFromAbove) {
    void* shape = Sphere(3, 16, ZARSHAPE_PLANARUV | ZARSHAPE_HEMISPHERE);
    const Level l = LevelOf(shape, 0);
    EXPECT_FLOAT_EQ(l.vertices[0].u, 0.5f);
    EXPECT_FLOAT_EQ(l.vertices[0].v, 0.5f);
    for (int j = 0; j <= 16; ++j) {
        const ShapeVertex& e = l.vertices[4 * 17 + j];
        EXPECT_NEAR(std::hypot(e.u - 0.5f, e.v - 0.5f), 0.5f, 1e-5);
        EXPECT_NEAR(e.u, (e.x + 3) / 6, 1e-6);
        EXPECT_NEAR(e.v, (e.z + 3) / 6, 1e-6);
    }
}

TEST_F(Shapes, LevelFollowsDistanceScaleAndBias) {
    void* shape = Sphere(1, 16);  // levels 0 to 3
    // With an identity view the coarsest level starts at 100 x scale x radius / bias, where
    // the scale of an unscaled world is sqrt(3) / 3.
    const float coarsest = 100.0f * std::sqrt(3.0f) / 3.0f;
    struct Case {
        float distance, scale, bias;
        int level;
    };
    const Case cases[] = {
        {0, 1, 1, 0},                    // at the camera
        {coarsest * 0.2f, 1, 1, 0},
        {coarsest * 0.5f, 1, 1, 1},      // 3 x 0.5 truncated
        {coarsest * 0.8f, 1, 1, 2},
        {coarsest * 1.01f, 1, 1, 3},
        {coarsest * 50, 1, 1, 3},        // beyond the coarsest distance
        {coarsest * 0.5f, 1, 0, 0},      // bias 0
        {coarsest * 0.5f, 1, -1, 0},     // a negative bias
        {coarsest * 0.6f, 1, 2, 3},      // a larger bias switches sooner
        {coarsest * 0.5f, 2, 1, 0},      // a larger shape keeps detail longer
    };
    for (const Case& c : cases) {
        zarShape_SetLODBias(c.bias);
        PlaceAt(0, 0, c.distance, c.scale);
        ASSERT_EQ(zarShape_SelectShape(shape), 0);
        EXPECT_EQ(S(shape)->currentLod, c.level) << c.distance << " " << c.scale << " " << c.bias;
    }
    // The view moves the camera: a shape at the camera's own position is at distance 0.
    zarShape_SetLODBias(1);
    PlaceAt(0, 0, 500);
    D3DXMATRIX view;
    D3DXMatrixTranslation(&view, 0, 0, -500);
    zar3DAPI_SetTransform(D3DTS_VIEW, &view);
    zarShape_SelectShape(shape);
    EXPECT_EQ(S(shape)->currentLod, 0);
    // 0 / 0 (a zero radius with bias 0) still picks a level: the finest.
    void* point = Sphere(0, 16);
    zarShape_SetLODBias(0);
    S(point)->currentLod = 2;
    zarShape_SelectShape(point);
    EXPECT_EQ(S(point)->currentLod, 0);
    // A single level never changes.
    void* single = Sphere(1, 16, ZARSHAPE_SINGLELOD);
    zarShape_SetLODBias(100);
    PlaceAt(0, 0, 10000);
    zarShape_SelectShape(single);
    EXPECT_EQ(S(single)->currentLod, 0);
}

TEST_F(Shapes, TexCoordsRemapFromTheBuiltOnes) {
    void* shape = Sphere(1, 8);
    ASSERT_EQ(zarShape_SelectShape(shape), 0);
    ASSERT_EQ(S(shape)->currentLod, 0);
    const Level l = LevelOf(shape, 0);
    ASSERT_EQ(zarShape_SetTexCoords(2, 2, 0, 0, 123), 0);
    EXPECT_FLOAT_EQ(l.vertices[0].u, -0.5f);
    EXPECT_FLOAT_EQ(l.vertices[8].u, 1.5f);
    EXPECT_FLOAT_EQ(l.vertices[0].v, -0.5f);
    ASSERT_EQ(zarShape_SetTexCoords(2, 2, 0, 0, 0), 0);  // calls do not accumulate
    EXPECT_FLOAT_EQ(l.vertices[8].u, 1.5f);
    ASSERT_EQ(zarShape_SetTexCoords(1, 1, 0.25f, 0, 0), 0);
    EXPECT_FLOAT_EQ(l.vertices[4].u, 0.75f);
    ASSERT_EQ(zarShape_SetTexCoords(1, 1, 0, 0, 0), 0);
    for (ULONG i = 0; i < l.vertexCount; ++i) {
        EXPECT_EQ(l.vertices[i].u, S(shape)->baseUV[0][2 * i]);
        EXPECT_EQ(l.vertices[i].v, S(shape)->baseUV[0][2 * i + 1]);
    }
}

TEST_F(Shapes, ColourChangesOnlyTheCurrentLevelAndIsUploadedOnce) {
    void* shape = Sphere(1, 16, 0, 0xFF0000FF);
    PlaceAt(0, 0, 0);
    zarShape_SelectShape(shape);
    ASSERT_EQ(zarShape_SetColor(0xFF00FF00), 0);
    EXPECT_EQ(LevelOf(shape, 0).vertices[5].color, 0xFF00FF00u);
    EXPECT_EQ(LevelOf(shape, 2).vertices[5].color, 0xFF0000FFu);
    qzD3D_ResetCallCounts();
    ASSERT_EQ(zarShape_RenderShape(), 0);
    const DWORD locks = Calls("Lock");
    EXPECT_GE(locks, 1u);  // the changed level reached the device buffer
    ASSERT_EQ(zarShape_RenderShape(), 0);
    EXPECT_EQ(Calls("Lock"), locks);  // nothing changed since
    // Level 2 keeps the creation colour until it is recoloured while current.
    PlaceAt(0, 0, 46);  // 0.8 of the coarsest distance
    zarShape_SelectShape(shape);
    ASSERT_EQ(S(shape)->currentLod, 2);
    EXPECT_EQ(LevelOf(shape, 2).vertices[5].color, 0xFF0000FFu);
    EXPECT_EQ(S(shape)->color, 0xFF00FF00u);
    zarShape_SetColor(0xFFFF0000);
    const Level coarse = LevelOf(shape, 2);
    for (ULONG i = 0; i < coarse.vertexCount; ++i) ASSERT_EQ(coarse.vertices[i].color, 0xFFFF0000u);
    EXPECT_EQ(LevelOf(shape, 0).vertices[5].color, 0xFF00FF00u);
}

TEST_F(Shapes, DestroyingKeepsTheRestOfTheList) {
    void *a = Sphere(1, 4), *b = Sphere(1, 8), *c = Sphere(1, 12);
    void* stale = b;
    ASSERT_EQ(zarShape_DestroyShape(&b), 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(FirstShape(), a);
    EXPECT_EQ(FirstShape()->next, c);
    EXPECT_EQ(LevelOf(c, 0).vertexCount, 13u * 7u);  // c's levels are still there
    EXPECT_EQ(zarShape_DestroyShape(&stale), kFail);
    EXPECT_NE(stale, nullptr);  // left as it was
    void* none = nullptr;
    EXPECT_EQ(zarShape_DestroyShape(&none), kFail);
    EXPECT_EQ(zarShape_DestroyShape(nullptr), kFail);
    ASSERT_EQ(zarShape_DestroyShape(&a), 0);
    EXPECT_EQ(FirstShape(), c);
    EXPECT_EQ(FirstShape()->next, nullptr);
    void* d = Sphere(1, 4);
    EXPECT_EQ(FirstShape()->next, d);  // new shapes join at the end
}

TEST_F(Shapes, NoSelectionOutlivesItsShape) {
    void* shape = Sphere(1, 8);
    void* other = Sphere(1, 8);
    // Without a selection nothing works.
    EXPECT_EQ(zarShape_SetColor(1), kFail);
    EXPECT_EQ(zarShape_SetTexCoords(1, 1, 0, 0, 0), kFail);
    EXPECT_EQ(zarShape_RenderShape(), kFail);
    zarShape_SelectShape(shape);
    EXPECT_EQ(zarShape_RenderShape(), 0);
    void* stale = shape;
    ASSERT_EQ(zarShape_DestroyShape(&shape), 0);
    EXPECT_EQ(SelectedShape(), nullptr);
    EXPECT_EQ(zarShape_SetColor(1), kFail);
    EXPECT_EQ(zarShape_RenderShape(), kFail);
    // A handle that is no longer a shape clears the selection instead of being followed.
    zarShape_SelectShape(other);
    EXPECT_EQ(zarShape_SelectShape(stale), 0);
    EXPECT_EQ(SelectedShape(), nullptr);
    EXPECT_EQ(zarShape_SetTexCoords(1, 1, 0, 0, 0), kFail);
    zarShape_SelectShape(other);
    ASSERT_EQ(zarShape_Finalize(), 0);
    EXPECT_EQ(FirstShape(), nullptr);
    EXPECT_EQ(zarShape_RenderShape(), kFail);
    EXPECT_EQ(zarShape_SetColor(1), kFail);
}

// A textured sphere lands on the screen where its world transform puts it, and comes back
// after a device loss from the render API's own copies.
TEST_F(Shapes, TexturedSphereDrawsWhereItIsPlaced) {
    const DWORD red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
    void* texture = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(2, 2, "a8r8g8b8", 0, &texture, 0, "a8r8g8b8", (void*)red, 8), 0);
    void* shape = Sphere(2, 16);
    auto draw = [&](float x) {
        Frame([&] {
            zar3DAPI_SetLightingEnabled(0);
            zar3DAPI_SetTexture(0, texture);
            PlaceAt(x, 0, 10);
            zarShape_SelectShape(shape);
            zarShape_RenderShape();
        });
    };
    // Projection: 45 degrees vertically, aspect 4 / 3, on 640 x 480.
    const float halfWidth = std::tan(0.7853982f / 2) * 4 / 3;
    auto screenX = [&](float x) { return (UINT)(320 + x / 10 / halfWidth * 320); };
    for (int pass = 0; pass < 2; ++pass) {
        draw(0);
        EXPECT_EQ(Pixel(320, 240), 0xFF0000u);
        EXPECT_EQ(Pixel(380, 240), 0xFF0000u);  // inside the 116-pixel radius
        EXPECT_EQ(Pixel(460, 240), 0u);
        draw(-3);
        EXPECT_EQ(Pixel(screenX(-3), 240), 0xFF0000u);
        EXPECT_EQ(Pixel(320 + 30, 240), 0u);
        LoseAndRestore();
    }
}

}  // namespace
