// The kernel's editing camera from a host: placing it, an orbit made of the window messages a
// mouse drag sends, culling with the exact sphere test, and picking with the ray through the
// window's centre.
#include <cmath>
#include <cstdio>

#include "common/example.h"

namespace {

struct LitVertex {  // D3DFVF_XYZ | D3DFVF_NORMAL
    float x, y, z, nx, ny, nz;
};
constexpr ULONG kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL;
constexpr int kRows = 5;
constexpr float kSpacing = 30, kHalf = 6;

LitVertex g_cube[36];
int g_picked = -1, g_visible = 0;

void BuildCube() {
    // For each face: the normal and two edges whose cross product is that normal, so that the
    // triangles are clockwise seen from outside, as the default culling wants.
    const float faces[6][3][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    const float corners[6][2] = {{-1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
    int k = 0;
    for (const auto& f : faces)
        for (const auto& c : corners) {
            LitVertex& v = g_cube[k++];
            v.x = (f[0][0] + c[0] * f[1][0] + c[1] * f[2][0]) * kHalf;
            v.y = (f[0][1] + c[0] * f[1][1] + c[1] * f[2][1]) * kHalf;
            v.z = (f[0][2] + c[0] * f[1][2] + c[1] * f[2][2]) * kHalf;
            v.nx = f[0][0], v.ny = f[0][1], v.nz = f[0][2];
        }
}

D3DXVECTOR3 CubeCentre(int i) {
    return D3DXVECTOR3((i % kRows - 2) * kSpacing, kHalf, (i / kRows - 2) * kSpacing);
}

// The nearest cube whose bounding sphere the picking ray through the window's centre meets.
int PickAtCentre() {
    RECT client = {};
    GetClientRect(zarKernel_GetWindow(), &client);
    D3DXVECTOR3 origin, direction;
    zarKernel_ComputeRay(client.right / 2.0f, client.bottom / 2.0f, &origin.x, &origin.y, &origin.z, &direction.x,
                         &direction.y, &direction.z);
    D3DXVec3Normalize(&direction, &direction);
    const float radius = kHalf * 1.7320508f;
    int best = -1;
    float bestDistance = 1e30f;
    for (int i = 0; i < kRows * kRows; ++i) {
        const D3DXVECTOR3 toCentre = CubeCentre(i) - origin;
        const float along = D3DXVec3Dot(&toCentre, &direction);
        const float miss2 = D3DXVec3LengthSq(&toCentre) - along * along;
        if (along > 0 && miss2 <= radius * radius && along < bestDistance) {
            bestDistance = along;
            best = i;
        }
    }
    return best;
}

void Update(int) {
    const long frame = example::CountFrame();
    // A left-button drag 2 pixels a frame to the right: the camera orbits 0.8 degrees a frame.
    HWND window = zarKernel_GetWindow();
    const int x = 300 + 2 * (int)frame;
    if (frame == 1) PostMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 300));
    if (frame > 1 && frame <= 40) PostMessage(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 300));
    if (frame == 41) PostMessage(window, WM_LBUTTONUP, 0, MAKELPARAM(x, 300));
    g_picked = PickAtCentre();
}

void Render(int) {
    zar3DAPI_SetLightingEnabled(1);
    zar3DAPI_SetRenderState(D3DRS_AMBIENT, 0xFF303030);
    g_visible = 0;
    for (int i = 0; i < kRows * kRows; ++i) {
        D3DXVECTOR3 centre = CubeCentre(i);
        // Only what the view can show is drawn.
        if (zar3DAPI_ComputeSphereVisibility(&centre, kHalf * 1.7320508f, nullptr) == ZAR3DAPI_INVISIBLE) continue;
        ++g_visible;
        D3DMATERIAL8 material = {};
        const bool picked = i == g_picked;
        material.Diffuse = picked ? D3DCOLORVALUE{1, 0.85f, 0.2f, 1} : D3DCOLORVALUE{0.3f, 0.5f, 0.9f, 1};
        material.Ambient = material.Diffuse;
        zar3DAPI_SetMaterial(&material);
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, centre.x, centre.y, centre.z);
        zar3DAPI_SetTransform(D3DTS_WORLD, &world);
        zar3DAPI_DrawPrimitive(D3DPT_TRIANGLELIST, kLitFvf, g_cube, 36);
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    zar3DAPI_SetTransform(D3DTS_WORLD, &identity);
    zar3DAPI_SetLightingEnabled(0);
}

}  // namespace

int main(int argc, char** argv) {
    example::ParseOptions(argc, argv);
    if (zarKernel_Initialize(nullptr, 0) < 0) return 1;
    example::LimitHeadlessRun();
    BuildCube();
    zarKernel_SetCameraTarget(0, 0, 0);
    zarKernel_SetCameraPosition(10, 35, -60);
    zarKernel_SetRenderRoutine(Render);
    zarKernel_SetUpdateRoutine(Update);
    zarKernel_SetWndProcCascade(example::CloseEndsRun);
    zarKernel_MainLoop();
    std::printf("cubes drawn: %d of %d; picked at the centre: %d\n", g_visible, kRows * kRows, g_picked);
    return example::Finish(g_visible > 0 && g_visible < kRows * kRows && g_picked >= 0);
}
