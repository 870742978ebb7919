// Headless rendering to a picture: no window system at all. The device renders through
// EGL's surfaceless platform; after the frames the host reads the presented picture back
// and writes it as a file. This is what the other examples' --picture does, step by step.
//
//   headless_picture [FILE]      (default "picture.png" in the current folder)
#include <cmath>

#include "common/example.h"

namespace {

constexpr long kFrames = 12;
long g_frame = 0;

void Update(int) {
    if (++g_frame >= kFrames) zarKernel_BreakMainLoop();
}

// A ring of triangles that turns a little every frame.
void Render(int) {
    struct Vertex {
        float x, y, z, rhw;
        DWORD color;
    };
    Vertex ring[3 * 12];
    for (int i = 0; i < 12; ++i) {
        const float a = (float)g_frame * 0.05f + (float)i * 6.2831853f / 12.0f;
        const float b = a + 0.3f;
        const DWORD color = 0xFF000000 | (DWORD)(i * 20) << 16 | 0x80 << 8 | (DWORD)(255 - i * 20);
        ring[i * 3 + 0] = {400 + 120 * std::cos(a), 300 + 120 * std::sin(a), 0.5f, 1, color};
        ring[i * 3 + 1] = {400 + 250 * std::cos(a), 300 + 250 * std::sin(a), 0.5f, 1, color};
        ring[i * 3 + 2] = {400 + 250 * std::cos(b), 300 + 250 * std::sin(b), 0.5f, 1, color};
    }
    zar3DAPI_SetCullMode(D3DCULL_NONE);
    zar3DAPI_DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, ring, 3 * 12);
}

// The presented picture as the window would have shown it (gamma ramp applied), in
// A8R8G8B8, copied into an image surface that D3DX writes as a PNG file.
bool WritePicture(const char* file) {
    auto* device = static_cast<IDirect3DDevice8*>(zarKernel_GetDevice());
    UINT width = 0, height = 0;
    if (FAILED(qzD3D_GetPresentedPicture(device, TRUE, &width, &height, nullptr, 0))) return false;
    IDirect3DSurface8* surface = nullptr;
    if (FAILED(device->CreateImageSurface(width, height, D3DFMT_X8R8G8B8, &surface))) return false;
    D3DLOCKED_RECT locked = {};
    bool ok = SUCCEEDED(surface->LockRect(&locked, nullptr, 0));
    if (ok) {
        ok = SUCCEEDED(qzD3D_GetPresentedPicture(device, TRUE, &width, &height, locked.pBits, (UINT)locked.Pitch));
        surface->UnlockRect();
    }
    // One pixel straight from the picture, for a quick look without an image viewer.
    std::printf("%ux%u, centre pixel 0x%08X\n", width, height, (unsigned)qzD3D_PresentedPixel(device, 400, 300));
    ok = ok && SUCCEEDED(D3DXSaveSurfaceToFile(file, D3DXIFF_PNG, surface, nullptr, nullptr));
    surface->Release();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // --picture (the suite's name for the output file) or a plain file name.
    const char* file = "picture.png";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--picture") == 0 && i + 1 < argc) file = argv[++i];
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) ++i;  // fixed here
        else if (argv[i][0] != '-') file = argv[i];
    }
    // Before the kernel makes its window; QZ_PLATFORM=headless in the environment does the same.
    qzPlatform_SetBackend(QZ_BACKEND_HEADLESS);
    if (zarKernel_Initialize(nullptr, 0) < 0) {
        std::fprintf(stderr, "the kernel did not start: %s\n", qzPlatform_LastMessageBoxText());
        return 1;
    }
    zarKernel_SetBackgroundColor(0xFF101018);
    zarKernel_SetUpdateRoutine(Update);
    zarKernel_SetRenderRoutine(Render);
    // Headless, nobody closes the window: the update routine ends the loop after kFrames.
    zarKernel_MainLoop();

    const bool ok = WritePicture(file);
    if (ok) std::printf("wrote %s\n", file);
    else std::fprintf(stderr, "could not write %s\n", file);
    return zarKernel_Finalize() >= 0 && ok ? 0 : 1;
}
