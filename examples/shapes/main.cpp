// Sphere shapes with levels of detail, and the debug shapes of editing views. One sphere drawn
// at four distances picks a coarser tessellation the farther it is (wireframe shows it); a
// hemisphere with planar texture coordinates sits textured in front; a cage, a translucent
// ellipsoid, a light marker with its axes and a diamond are what a tool draws around its
// objects.
#include "common/example.h"

namespace {

void* g_sphere = nullptr;
void* g_dome = nullptr;
void* g_checker = nullptr;

void Update(int) { example::CountFrame(); }

void Place(float x, float y, float z) {
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, x, y, z);
    zar3DAPI_SetTransform(D3DTS_WORLD, &world);
}

void DiffuseOnly() {
    zar3DAPI_SetupShading(0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
}

void DrawSpheres() {
    const struct {
        float x, y, z;
    } kPlaces[] = {
        {-1.6f, 1.0f, 6}, {0.2f, 1.6f, 9}, {2.2f, 2.4f, 14}, {5.0f, 3.6f, 20},
    };
    zar3DAPI_SetTexture(0, nullptr);
    DiffuseOnly();
    zar3DAPI_SetFillMode(D3DFILL_WIREFRAME);
    const ULONG colours[4] = {0xFFFFFFFF, 0xFF60FF60, 0xFFFFC040, 0xFFFF6060};
    int i = 0;
    for (const auto& p : kPlaces) {
        Place(p.x, p.y, p.z);
        zarShape_SelectShape(g_sphere);  // chooses the level from this world and the view
        zarShape_SetColor(colours[i++]);  // recolours the level now current
        zarShape_RenderShape();
    }
    zar3DAPI_SetFillMode(D3DFILL_SOLID);

    // The dome's texture coordinates look down onto it, so the checker lies flat on top.
    zar3DAPI_SetTexture(0, g_checker);
    zar3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
    Place(1.6f, -1.6f, 7);
    zarShape_SelectShape(g_dome);
    zarShape_RenderShape();
    zar3DAPI_SetTexture(0, nullptr);
    Place(0, 0, 0);
}

void DrawDebugShapes() {
    DiffuseOnly();
    const D3DXVECTOR3 cageLo = {-2.6f, 0, 5}, cageHi = {-0.6f, 2, 7};
    GLPort_RenderCage((void*)&cageLo, (void*)&cageHi, 0xFFFFFF80);
    zar3DAPI_SetupBlending(ZAR3DAPI_BLEND_ALPHA);
    zar3DAPI_SetAlphaBlendEnabled(1);
    const D3DXVECTOR3 ballLo = {-3.5f, -2.6f, 7}, ballHi = {-1.5f, -1.4f, 9};
    GLPort_RenderSolidEllipsoid((void*)&ballLo, (void*)&ballHi, 16, 0x80FF6040);
    zar3DAPI_SetAlphaBlendEnabled(0);
    const D3DXVECTOR3 centre = {0.6f, -0.2f, 6};
    GLPort_RenderDiamond((void*)&centre, 0.5f, 0.4f, 0xFFFFFFFF);
    D3DXMATRIX light;
    D3DXMatrixTranslation(&light, 3.4f, -0.4f, 8);
    const D3DXVECTOR3 radii = {0.6f, 0.6f, 0.6f}, axes = {0.5f, 0.5f, 0.5f};
    GLPort_RenderOmni((void*)&radii, 24, 0, 0xFFFFE040, &light);
    GLPort_RenderCoordsAxises((void*)&axes, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, &light);
}

void Render(int) {
    D3DXMATRIX view, projection;
    D3DXMatrixIdentity(&view);
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 800.0f / 600.0f, 0.1f, 100.0f);
    zar3DAPI_SetTransform(D3DTS_VIEW, &view);
    zar3DAPI_SetTransform(D3DTS_PROJECTION, &projection);
    zar3DAPI_SetLightingEnabled(0);
    DrawSpheres();
    DrawDebugShapes();
}

// A 64 x 64 checker of 8-texel squares, made in memory.
void* MakeChecker() {
    static DWORD texels[64 * 64];
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) texels[y * 64 + x] = ((x / 8 + y / 8) % 2) ? 0xFF3060C0 : 0xFFE0E0E0;
    void* texture = nullptr;
    zar3DAPI_CreateTextureFromMemory(64, 64, "a8r8g8b8", 0, &texture, 1, "a8r8g8b8", texels, 64 * 4);
    return texture;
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
    zarKernel_EnableDisplayGrid(0);  // the example sets its own view

    // 16 segments give four levels (16, 12, 8 and 4 columns). With bias 3 the coarsest is
    // reached at 100 x sqrt(3) / 3 x radius / 3, about 19 units away.
    bool ok = zarShape_CreateSphere(1.0f, 16, 0xFFFFFFFF, 0, &g_sphere) >= 0;
    ok = ok && zarShape_CreateSphere(1.0f, 24, 0xFFFFFFFF, ZARSHAPE_HEMISPHERE | ZARSHAPE_PLANARUV | ZARSHAPE_SINGLELOD,
                                     &g_dome) >= 0;
    zarShape_SetLODBias(3.0f);
    g_checker = MakeChecker();
    ok = ok && g_checker;

    zarKernel_SetUpdateRoutine(Update);
    zarKernel_SetRenderRoutine(Render);
    zarKernel_SetWndProcCascade(example::CloseEndsRun);
    zarKernel_MainLoop();
    zarShape_Finalize();  // the shapes' levels belong to the render API: they go first
    zar3DAPI_DestroyTexture(&g_checker);
    return example::Finish(ok);
}
