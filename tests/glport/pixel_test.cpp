// What GLPort draws reaches the picture: read back from the presented frame.
#include "../render/fixture.h"
#include "glport/internal.h"
#include "qz/GLPort.h"

namespace {

class GLPortPixels : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        ASSERT_EQ(GLPort_Initialize(), 0);
        zar3DAPI_SetTexture(0, nullptr);
        zar3DAPI_SetupShading(0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                              D3DTOP_SELECTARG1);
        zar3DAPI_SetAlphaBlendEnabled(0);
        ASSERT_EQ(GLPort_SetVertexFormat(0x44), 0);
    }
    void TearDown() override {
        GLPort_Finalize();
        RenderFixture::TearDown();
    }
};

TEST_F(GLPortPixels, TriangleLandsOnItsPixels) {
    Frame([] {
        GLPort_Diffuse(0xFF00FF00u);
        GLPort_BeginPrimitive(D3DPT_TRIANGLELIST);
        GLPort_Vertex(100, 100, 0.5f, 1);
        GLPort_Vertex(300, 100, 0.5f, 1);
        GLPort_Vertex(100, 300, 0.5f, 1);
        EXPECT_EQ(GLPort_EndPrimitive(), 0);
    });
    EXPECT_EQ(Pixel(120, 120), 0x00FF00u);
    EXPECT_EQ(Pixel(190, 190), 0x00FF00u);  // just inside the long edge
    EXPECT_EQ(Pixel(250, 250), 0x000000u);  // beyond it
    EXPECT_EQ(Pixel(90, 120), 0x000000u);
}

TEST_F(GLPortPixels, DrawsAgainAfterADeviceLoss) {
    LoseAndRestore();  // the block's vertex buffer is released and made again
    zar3DAPI_SetTexture(0, nullptr);
    zar3DAPI_SetupShading(0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
    ASSERT_EQ(GLPort_SetVertexFormat(0x44), 0);
    Frame([] {
        GLPort_Diffuse(0xFFFFFF00u);
        GLPort_BeginPrimitive(GLPORT_QUADS);
        GLPort_Vertex(10, 10, 0.5f, 1);
        GLPort_Vertex(60, 10, 0.5f, 1);
        GLPort_Vertex(60, 60, 0.5f, 1);
        GLPort_Vertex(10, 60, 0.5f, 1);
        EXPECT_EQ(GLPort_EndPrimitive(), 0);
    });
    EXPECT_EQ(Pixel(35, 35), 0xFFFF00u);
    ASSERT_NE(zar3DAPI_GetPrimitiveVertexBuffer(qz::glport::PortPrimitive(), nullptr, nullptr), nullptr);
}

TEST_F(GLPortPixels, LineLoopDrawsItsClosingEdge) {
    Frame([] {
        GLPort_Diffuse(0xFFFF0000u);
        GLPort_BeginPrimitive(GLPORT_LINELOOP);
        GLPort_Vertex(50, 50, 0.5f, 1);
        GLPort_Vertex(250, 50, 0.5f, 1);
        GLPort_Vertex(250, 150, 0.5f, 1);
        GLPort_Vertex(50, 150, 0.5f, 1);
        EXPECT_EQ(GLPort_EndPrimitive(), 0);
    });
    EXPECT_EQ(Pixel(150, 50), 0xFF0000u);  // top
    EXPECT_EQ(Pixel(250, 100), 0xFF0000u); // right
    EXPECT_EQ(Pixel(150, 150), 0xFF0000u); // bottom
    EXPECT_EQ(Pixel(50, 100), 0xFF0000u);  // left: the edge back to the first vertex
    EXPECT_EQ(Pixel(150, 100), 0x000000u); // a loop is not filled
}

TEST_F(GLPortPixels, QuadsAreFilledWhole) {
    Frame([] {
        GLPort_Diffuse(0xFF0000FFu);
        GLPort_BeginPrimitive(GLPORT_QUADS);
        // Two quads given around their edges, one clockwise and one the other way; a quad
        // drawn as the strip of its corners in the given order would leave a wedge uncovered.
        GLPort_Vertex(20, 20, 0.5f, 1);
        GLPort_Vertex(120, 20, 0.5f, 1);
        GLPort_Vertex(120, 120, 0.5f, 1);
        GLPort_Vertex(20, 120, 0.5f, 1);
        GLPort_Vertex(200, 200, 0.5f, 1);
        GLPort_Vertex(200, 300, 0.5f, 1);
        GLPort_Vertex(400, 300, 0.5f, 1);
        GLPort_Vertex(400, 200, 0.5f, 1);
        EXPECT_EQ(GLPort_EndPrimitive(), 0);
    });
    for (auto [x, y] : {std::pair{25, 25}, {115, 25}, {115, 115}, {25, 115}, {30, 100}})
        EXPECT_EQ(Pixel(x, y), 0x0000FFu) << x << "," << y;
    for (auto [x, y] : {std::pair{205, 205}, {395, 205}, {395, 295}, {205, 295}, {250, 210}})
        EXPECT_EQ(Pixel(x, y), 0x0000FFu) << x << "," << y;
    EXPECT_EQ(Pixel(150, 150), 0x000000u);
}

TEST_F(GLPortPixels, LitFormatDrawsThroughTheTransforms) {
    // Format 0x112 with lighting on: a white directional light straight at the quad.
    D3DLIGHT8 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    D3DMATERIAL8 material = {};
    material.Diffuse = {1, 1, 0, 1};
    device->SetMaterial(&material);
    D3DMATRIX identity = {};
    identity._11 = identity._22 = identity._33 = identity._44 = 1;
    zar3DAPI_SetTransform(D3DTS_WORLD, &identity);
    zar3DAPI_SetTransform(D3DTS_VIEW, &identity);
    zar3DAPI_SetTransform(D3DTS_PROJECTION, &identity);
    ASSERT_EQ(GLPort_SetVertexFormat(0x112), 0);
    zar3DAPI_SetCullMode(D3DCULL_NONE);
    Frame([] {
        GLPort_Normal(0, 0, -1);
        GLPort_BeginPrimitive(GLPORT_QUADS);
        GLPort_Vertex(-0.5f, 0.5f, 0.5f, 1);
        GLPort_Vertex(0.5f, 0.5f, 0.5f, 1);
        GLPort_Vertex(0.5f, -0.5f, 0.5f, 1);
        GLPort_Vertex(-0.5f, -0.5f, 0.5f, 1);
        EXPECT_EQ(GLPort_EndPrimitive(), 0);
    });
    EXPECT_EQ(Pixel(320, 240), 0xFFFF00u);
    EXPECT_EQ(Pixel(10, 10), 0x000000u);
}

}  // namespace
