// Drawing through the render API from the render routine: vertices in the host's memory,
// pre-transformed (window pixels) and in 3D through the world, view and projection
// transforms, with the render states set through the state cache.
#include <cmath>

#include "common/example.h"

namespace {

struct ScreenVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
    float x, y, z, rhw;
    DWORD color;
};
constexpr ULONG kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

struct WorldVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE
    float x, y, z;
    DWORD color;
};
constexpr ULONG kWorldFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

void Update(int) { example::CountFrame(); }

void DrawScreenShapes() {
    // One triangle with a colour per corner; the device interpolates between them.
    ScreenVertex triangle[] = {
        {60, 500, 0.5f, 1, 0xFFFF2020},
        {220, 100, 0.5f, 1, 0xFF20FF20},
        {380, 500, 0.5f, 1, 0xFF2020FF},
    };
    zar3DAPI_DrawPrimitive(D3DPT_TRIANGLELIST, kScreenFvf, triangle, 3);

    // A half-transparent quad over it: four vertices, six indices, alpha blending on.
    ScreenVertex quad[] = {
        {160, 260, 0.4f, 1, 0x80FFFFFF},
        {460, 260, 0.4f, 1, 0x80FFFFFF},
        {460, 400, 0.4f, 1, 0x80FFFF00},
        {160, 400, 0.4f, 1, 0x80FFFF00},
    };
    unsigned short indices[] = {0, 1, 2, 0, 2, 3};
    zar3DAPI_SetAlphaBlendEnabled(1);
    zar3DAPI_SetupBlending(ZAR3DAPI_BLEND_ALPHA);
    zar3DAPI_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kScreenFvf, quad, 4, indices, 6, 0);
    zar3DAPI_SetAlphaBlendEnabled(0);

    // A line strip along the bottom.
    ScreenVertex line[8];
    for (int i = 0; i < 8; ++i) line[i] = {40.0f + i * 100.0f, i % 2 ? 540.0f : 580.0f, 0.5f, 1, 0xFFFFFFFF};
    zar3DAPI_DrawPrimitive(D3DPT_LINESTRIP, kScreenFvf, line, 8);
}

void DrawWorldShape() {
    // A square fan in 3D, turned by the world matrix and seen through a perspective camera.
    D3DXMATRIX world, view, projection;
    D3DXMatrixRotationYawPitchRoll(&world, 0.6f, 0.4f, 0.2f);
    const D3DXVECTOR3 eye(0, 0, -4), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 800.0f / 600.0f, 0.1f, 100.0f);
    D3DXMATRIX shift;
    D3DXMatrixTranslation(&shift, 1.4f, 0.3f, 0);
    D3DXMatrixMultiply(&world, &world, &shift);
    zar3DAPI_SetTransform(D3DTS_WORLD, &world);
    zar3DAPI_SetTransform(D3DTS_VIEW, &view);
    zar3DAPI_SetTransform(D3DTS_PROJECTION, &projection);

    WorldVertex fan[] = {
        {0, 0, 0, 0xFFFFFFFF},  {-1, -1, 0, 0xFFFF8000}, {-1, 1, 0, 0xFF00FF80},
        {1, 1, 0, 0xFF0080FF},  {1, -1, 0, 0xFFFF0080}, {-1, -1, 0, 0xFFFF8000},
    };
    zar3DAPI_SetCullMode(D3DCULL_NONE);
    zar3DAPI_DrawPrimitive(D3DPT_TRIANGLEFAN, kWorldFvf, fan, 6);
}

void Render(int) {
    DrawScreenShapes();
    DrawWorldShape();
}

}  // namespace

int main(int argc, char** argv) {
    example::ParseOptions(argc, argv);
    if (zarKernel_Initialize(nullptr, 0) < 0) {
        std::fprintf(stderr, "the kernel did not start: %s\n", qzPlatform_LastMessageBoxText());
        return 1;
    }
    example::LimitHeadlessRun();
    zarKernel_SetBackgroundColor(0xFF202830);
    // The kernel's grid is drawn through the kernel's camera; this example sets its own view
    // and projection, so the grid goes.
    zarKernel_EnableDisplayGrid(0);
    zarKernel_SetUpdateRoutine(Update);
    zarKernel_SetRenderRoutine(Render);
    zarKernel_SetWndProcCascade(example::CloseEndsRun);
    zarKernel_MainLoop();
    return example::Finish(true);
}
