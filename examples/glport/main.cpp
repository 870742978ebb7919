// Immediate-mode drawing through GLPort: a vertex format chosen once, attributes set as they
// change, vertices given one by one. A fan and a line loop in window pixels, quads given
// around their edges, a lit and textured panel in 3D, and the kernel's own cursor arrow,
// which GLPort draws too.
#include <cmath>

#include "common/example.h"

namespace {

void* g_checker = nullptr;

void Update(int) { example::CountFrame(); }

// A colour wheel as a triangle fan: the centre white, the rim running through the hues.
void DrawFan() {
    GLPort_SetVertexFormat(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    GLPort_BeginPrimitive(D3DPT_TRIANGLEFAN);
    GLPort_Diffuse(0xFFFFFFFFu);
    GLPort_Vertex(160, 160, 0.5f, 1);
    for (int i = 0; i <= 24; ++i) {
        const float a = (float)i * 6.2831853f / 24.0f;
        GLPort_Diffuse(0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::cos(a - 2.094f),
                       0.5f + 0.5f * std::cos(a + 2.094f), 1.0f);
        GLPort_Vertex(160 + 110 * std::cos(a), 160 + 110 * std::sin(a), 0.5f, 1);
    }
    GLPort_EndPrimitive();
}

// A five-pointed star as a closed line loop: GLPort adds the segment back to the start.
void DrawStar() {
    GLPort_SetVertexFormat(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    GLPort_Diffuse(0xFFFFE040u);
    GLPort_BeginPrimitive(GLPORT_LINELOOP);
    for (int i = 0; i < 5; ++i) {
        const float a = -1.5707963f + (float)(i * 2) * 6.2831853f / 5.0f;
        GLPort_Vertex(160 + 130 * std::cos(a), 430 + 130 * std::sin(a) * 0.9f, 0.5f, 1);
    }
    GLPort_EndPrimitive();
}

// Independent quads, each given around its edge; every fourth vertex draws one.
void DrawQuads() {
    GLPort_SetVertexFormat(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    GLPort_BeginPrimitive(GLPORT_QUADS);
    for (int i = 0; i < 6; ++i) {
        const float x = 330.0f + (float)i * 75.0f, y = 40.0f + (float)(i % 2) * 30.0f;
        GLPort_Diffuse(GLPort_MakeRGBA((float)i / 5.0f, 1.0f - (float)i / 5.0f, 0.6f, 1.0f));
        GLPort_Vertex(x, y, 0.5f, 1);
        GLPort_Vertex(x + 60, y, 0.5f, 1);
        GLPort_Vertex(x + 60, y + 60, 0.5f, 1);
        GLPort_Vertex(x, y + 60, 0.5f, 1);
    }
    GLPort_EndPrimitive();
}

// A panel in 3D: position, normal and texture coordinates, lit by one directional light.
void DrawLitPanel() {
    D3DXMATRIX world, view, projection;
    D3DXMatrixRotationYawPitchRoll(&world, 0.5f, 0.3f, 0.0f);
    const D3DXVECTOR3 eye(0, 0, -4), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 800.0f / 600.0f, 0.1f, 100.0f);
    D3DXMATRIX scale, shift;
    D3DXMatrixScaling(&scale, 0.6f, 0.6f, 0.6f);
    D3DXMatrixTranslation(&shift, 1.0f, -0.6f, 0);
    D3DXMatrixMultiply(&world, &scale, &world);
    D3DXMatrixMultiply(&world, &world, &shift);
    zar3DAPI_SetTransform(D3DTS_WORLD, &world);
    zar3DAPI_SetTransform(D3DTS_VIEW, &view);
    zar3DAPI_SetTransform(D3DTS_PROJECTION, &projection);

    D3DLIGHT8 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0.3f, -0.2f, 1};
    zar3DAPI_SetupLight(0, &light);
    D3DMATERIAL8 material = {};
    material.Diffuse = {1, 0.9f, 0.7f, 1};
    zar3DAPI_SetMaterial(&material);

    zar3DAPI_SetTexture(0, g_checker);
    zar3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
    GLPort_SetVertexFormat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);  // lighting on, culling on
    zar3DAPI_SetNormalizeNormalsEnabled(1);  // the panel is scaled
    GLPort_Normal(0, 0, -1);
    GLPort_BeginPrimitive(GLPORT_QUADS);
    GLPort_TexCoords1(0, 0, 0, 0), GLPort_Vertex(-1, 1, 0, 1);
    GLPort_TexCoords1(3, 0, 0, 0), GLPort_Vertex(1, 1, 0, 1);
    GLPort_TexCoords1(3, 3, 0, 0), GLPort_Vertex(1, -1, 0, 1);
    GLPort_TexCoords1(0, 3, 0, 0), GLPort_Vertex(-1, -1, 0, 1);
    GLPort_EndPrimitive();
    zar3DAPI_SetNormalizeNormalsEnabled(0);
    zar3DAPI_SetTexture(0, nullptr);
    zar3DAPI_SetupShading(0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
}

void Render(int) {
    zar3DAPI_SetTexture(0, nullptr);
    zar3DAPI_SetupShading(0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
    DrawFan();
    DrawStar();
    DrawQuads();
    DrawLitPanel();
}

}  // namespace

int main(int argc, char** argv) {
    example::ParseOptions(argc, argv);
    if (zarKernel_Initialize(nullptr, 0) < 0) {
        std::fprintf(stderr, "the kernel did not start: %s\n", qzPlatform_LastMessageBoxText());
        return 1;
    }
    example::LimitHeadlessRun();
    DWORD texels[16 * 16];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) texels[y * 16 + x] = ((x / 4 + y / 4) & 1) ? 0xFFFFFFFF : 0xFF2050A0;
    zar3DAPI_CreateTextureFromMemory(16, 16, "a8r8g8b8", 1, &g_checker, 0, "a8r8g8b8", texels, 16 * 4);
    // The kernel's own arrow follows the mouse; here the pointer is put over the window.
    POINT pointer = {380, 330};
    ClientToScreen(zarKernel_GetWindow(), &pointer);
    qzPlatform_MouseMove(pointer.x, pointer.y);
    zarKernel_SetBackgroundColor(0xFF202830);
    zarKernel_SetUpdateRoutine(Update);
    zarKernel_SetRenderRoutine(Render);
    zarKernel_SetWndProcCascade(example::CloseEndsRun);
    zarKernel_MainLoop();
    zar3DAPI_DestroyTexture(&g_checker);
    return example::Finish(true);
}
