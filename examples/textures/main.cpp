// Textures: one read from a file found through the texture lookup (the data folder's
// "maps\" subfolder is searched for a bare name), one made from pixels in memory, both drawn
// on pre-transformed quads with the texture stage set through the render API.
#include "common/example.h"

namespace {

struct Vertex {  // D3DFVF_XYZRHW | D3DFVF_TEX1
    float x, y, z, rhw;
    float u, v;
};
constexpr ULONG kFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

void* g_fromFile = nullptr;
void* g_fromMemory = nullptr;

void Update(int) { example::CountFrame(); }

// A quad from (x0, y0) to (x1, y1) in pixels, the texture repeated `repeat` times.
void DrawQuad(void* texture, float x0, float y0, float x1, float y1, float repeat) {
    Vertex quad[] = {
        {x0, y0, 0.5f, 1, 0, 0},
        {x1, y0, 0.5f, 1, repeat, 0},
        {x1, y1, 0.5f, 1, repeat, repeat},
        {x0, y1, 0.5f, 1, 0, repeat},
    };
    zar3DAPI_SetTexture(0, texture);
    zar3DAPI_DrawPrimitive(D3DPT_TRIANGLEFAN, kFvf, quad, 4);
}

void Render(int) {
    // The texture's colour as it is: stage 0 selects it.
    zar3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
    zar3DAPI_SetTexAddress(0, D3DTADDRESS_WRAP);
    // Point sampling keeps texel edges sharp; linear blends them.
    zar3DAPI_SetTexFiltering(0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    DrawQuad(g_fromFile, 40, 60, 360, 380, 1.0f);
    zar3DAPI_SetTexFiltering(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
    DrawQuad(g_fromFile, 420, 60, 580, 220, 2.0f);
    DrawQuad(g_fromMemory, 420, 260, 760, 540, 3.0f);
    zar3DAPI_SetTexture(0, nullptr);
}

// A 32 x 32 checkerboard with a diagonal gradient, in A8R8G8B8 (memory order B, G, R, A).
bool CreateMemoryTexture() {
    static DWORD pixels[32 * 32];
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool dark = ((x / 8) + (y / 8)) % 2 != 0;
            const DWORD shade = (DWORD)(128 + (x + y) * 2);
            pixels[y * 32 + x] = dark ? 0xFF202040 : (0xFF000000 | shade << 16 | shade << 8 | 0x40);
        }
    return zar3DAPI_CreateTextureFromMemory(32, 32, "a8r8g8b8", 1, &g_fromMemory, 1, "a8r8g8b8", pixels,
                                            32 * 4) == 0 &&
           g_fromMemory;
}

}  // namespace

int main(int argc, char** argv) {
    example::ParseOptions(argc, argv);
    if (zarKernel_Initialize(nullptr, 0) < 0) {
        std::fprintf(stderr, "the kernel did not start: %s\n", qzPlatform_LastMessageBoxText());
        return 1;
    }
    example::LimitHeadlessRun();

    // Where the lookup found the file, in the kernel's drive form.
    char found[256] = "";
    bool ok = zar3DAPI_FindTextureFile("tiles.png", found) == 0;
    std::printf("tiles.png found as %s\n", ok ? found : "(not found)");
    // Null format: the file's own; one mip level; the size level does not apply.
    ok = ok && zar3DAPI_CreateTextureFromFile("tiles.png", nullptr, &g_fromFile, 1, TEXFLAG_FULLSIZE) == 0 &&
         g_fromFile;
    ok = ok && CreateMemoryTexture();
    if (!ok) std::fprintf(stderr, "a texture could not be made\n");

    zarKernel_SetBackgroundColor(0xFF303030);
    zarKernel_SetUpdateRoutine(Update);
    zarKernel_SetRenderRoutine(Render);
    zarKernel_SetWndProcCascade(example::CloseEndsRun);
    if (ok) zarKernel_MainLoop();

    // Textures are the host's to destroy; the kernel would drop them at shut-down anyway.
    zar3DAPI_DestroyTexture(&g_fromFile);
    zar3DAPI_DestroyTexture(&g_fromMemory);
    return example::Finish(ok);
}
