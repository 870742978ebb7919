// Soak: many forced device losses, between frames and inside them, with textures from a file
// and from memory, primitives and a user resource, each followed by the identical picture
// and an unchanged memory tracker; then many frames with a print and an urgent print each,
// with flat memory. The suite runs a short version; `scripts/qz soak` the long one
// (QZ_SOAK_LOSSES=1000, QZ_SOAK_FRAMES=100000).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "../kernel/fixture.h"
#include "qz/qzMemLeak.h"

namespace {

int Setting(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

int TrackedBlocks() {
    int blocks = 0;
    zarMemLeak_EnumBlocks([](void*, char*, int, char*, ULONG, int, void* c) { ++*static_cast<int*>(c); }, &blocks);
    return blocks;
}

long ResidentKb() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The presented pixels of the scene's own area (the quads); the kernel's overlays around it
// (cursor, debug text) are not the picture under test.
std::vector<unsigned char> Picture() {
    UINT w = 0, h = 0;
    std::vector<unsigned char> pixels, scene;
    auto* device = static_cast<IDirect3DDevice8*>(zarKernel_GetDevice());
    if (qzD3D_GetPresentedPicture(device, FALSE, &w, &h, nullptr, 0) < 0 || w < 200 || h < 500) return scene;
    pixels.resize(size_t(w) * h * 4);
    if (qzD3D_GetPresentedPicture(device, FALSE, &w, &h, pixels.data(), w * 4) < 0) return scene;
    for (UINT y = 400; y < 500; ++y) scene.insert(scene.end(), pixels.begin() + y * w * 4, pixels.begin() + y * w * 4 + 200 * 4);
    return scene;
}

// 24-bit BMP, 16 x 16, a colour pattern that filtering cannot blur into another picture.
std::vector<unsigned char> PatternBmp() {
    std::vector<unsigned char> f = {'B', 'M'};
    auto put32 = [&](unsigned v) {
        for (int i = 0; i < 4; ++i) f.push_back((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](unsigned v) {
        f.push_back(v & 0xFF);
        f.push_back((v >> 8) & 0xFF);
    };
    put32(54 + 16 * 16 * 3), put32(0), put32(54), put32(40), put32(16), put32(16), put16(1), put16(24);
    put32(0), put32(16 * 16 * 3), put32(2835), put32(2835), put32(0), put32(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            f.push_back((unsigned char)(x * 16));
            f.push_back((unsigned char)(y * 16));
            f.push_back((unsigned char)(((x ^ y) & 1) * 255));
        }
    return f;
}

struct Scene {
    void* fileTexture = nullptr;
    void* memoryTexture = nullptr;
    void* left = nullptr;
    void* right = nullptr;
    void* user = nullptr;
    IDirect3DVertexBuffer8* userBuffer = nullptr;  // the user resource's own device object
    int invalidations = 0, restores = 0;
    bool loseInside = false;  // the next frame loses the device half-way
} g_scene;

struct QuadVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
constexpr ULONG kQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

void UserResource(USERRES_ACTION action, void*) {
    auto* device = static_cast<IDirect3DDevice8*>(zarKernel_GetDevice());
    if (action == USERRES_INVALIDATE) {
        if (g_scene.userBuffer) g_scene.userBuffer->Release();
        g_scene.userBuffer = nullptr;
        ++g_scene.invalidations;
    } else if (action == USERRES_RESTORE && device && !g_scene.userBuffer) {
        device->CreateVertexBuffer(4096, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &g_scene.userBuffer);
        ++g_scene.restores;
    }
}

void SoakRender(int) {
    zar3DAPI_SetRenderState(D3DRS_ZENABLE, FALSE);
    zar3DAPI_SetTexture(0, g_scene.fileTexture);
    zar3DAPI_DrawPrimitive(g_scene.left);
    if (g_scene.loseInside) {
        g_scene.loseInside = false;
        qzD3D_LoseDevice(static_cast<IDirect3DDevice8*>(zarKernel_GetDevice()));
    }
    zar3DAPI_SetTexture(0, g_scene.memoryTexture);
    zar3DAPI_DrawPrimitive(g_scene.right);
    zar3DAPI_SetTexture(0, nullptr);
}

void* Quad(const char* name, float x0, float x1) {
    // In the lower half of the window: the upper half is the console's (urgent lines).
    QuadVertex v[4] = {{x0, 410, 0, 1, 0xFFFFFFFF, 0, 0}, {x1, 410, 0, 1, 0xFFFFFFFF, 1, 0},
                       {x0, 490, 0, 1, 0xFFFFFFFF, 0, 1}, {x1, 490, 0, 1, 0xFFFFFFFF, 1, 1}};
    unsigned short indices[6] = {0, 1, 2, 2, 1, 3};
    void* p = nullptr;
    EXPECT_EQ(zar3DAPI_CreateIndexedPrimitive(name, D3DPT_TRIANGLELIST, kQuadFvf, v, 4, 0, indices, 6, 12, 0, &p), 0);
    EXPECT_NE(p, nullptr);
    return p;
}

class SoakTest : public KernelTest {
protected:
    void Build() {
        Start();
        const std::vector<unsigned char> bmp = PatternBmp();
        std::ofstream(dataDir + "/pattern.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()),
                                                                        std::streamsize(bmp.size()));
        ASSERT_EQ(zar3DAPI_CreateTextureFromFile((char*)"pattern.bmp", (char*)"x8r8g8b8", &g_scene.fileTexture, 1, 0), 0);
        ASSERT_NE(g_scene.fileTexture, nullptr);
        DWORD pixels[8 * 8];
        for (int i = 0; i < 64; ++i) pixels[i] = 0xFF000000 | (DWORD(i * 4) << 16) | (DWORD(255 - i * 4) << 8) | DWORD((i & 7) * 32);
        ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(8, 8, "a8r8g8b8", 0, &g_scene.memoryTexture, 1, "a8r8g8b8", pixels, 32), 0);
        g_scene.left = Quad("left", 10, 90);
        g_scene.right = Quad("right", 110, 190);
        g_scene.user = zar3DAPI_CreateUserResource(UserResource, nullptr);
        ASSERT_NE(g_scene.user, nullptr);
        UserResource(USERRES_RESTORE, nullptr);
        zarKernel_SetRenderRoutine(SoakRender);
        zarKernel_ShowCursor(0);  // the arrow follows the pointer, not the scene
    }
    void TearDownScene() {
        zar3DAPI_DestroyUserResource(g_scene.user);
        UserResource(USERRES_INVALIDATE, nullptr);
        zar3DAPI_DestroyPrimitive(&g_scene.left);
        zar3DAPI_DestroyPrimitive(&g_scene.right);
        zar3DAPI_DestroyTexture(&g_scene.fileTexture);
        zar3DAPI_DestroyTexture(&g_scene.memoryTexture);
    }
};

TEST_F(SoakTest, DeviceLossesKeepThePictureAndTheTracker) {
    Build();
    const int cycles = Setting("QZ_SOAK_LOSSES", 25);
    zarKernel_Render();
    zarKernel_Render();
    const std::vector<unsigned char> reference = Picture();
    ASSERT_FALSE(reference.empty());
    // Both textures are on screen: the picture has many colours, not a cleared background.
    std::vector<DWORD> colours;
    for (size_t k = 0; k + 3 < reference.size(); k += 4) colours.push_back(DWORD(reference[k] | reference[k + 1] << 8 | reference[k + 2] << 16));
    std::sort(colours.begin(), colours.end());
    ASSERT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 16);
    const int blocksAtStart = TrackedBlocks();
    const long rssAtStart = ResidentKb();
    int identical = 0, flat = 0;
    auto device = [] { return static_cast<IDirect3DDevice8*>(zarKernel_GetDevice()); };
    for (int i = 0; i < cycles; ++i) {
        // The frame just before the loss is the picture the recovery must give back (the
        // kernel's own overlays may change with time; the scene may not).
        zarKernel_Render();
        const std::vector<unsigned char> before = Picture();
        if (i % 2 == 0) {
            ASSERT_EQ(qzD3D_LoseDevice(device()), 0);
        } else {
            g_scene.loseInside = true;  // lost half-way through the next frame
        }
        zarKernel_Render();
        zarKernel_Render();  // lost: nothing is drawn
        ASSERT_EQ(qzD3D_EndDeviceLoss(device()), 0);
        zarKernel_Render();  // reset and restore
        zarKernel_Render();
        const std::vector<unsigned char> now = Picture();
        if (now == before && now == reference) ++identical;
        if (TrackedBlocks() == blocksAtStart) ++flat;
    }
    const long rssAtEnd = ResidentKb();
    const int blocksAtEnd = TrackedBlocks();
    std::printf("[soak] %d device losses: %d identical pictures, tracker flat after %d; tracker blocks %d -> %d; "
                "RSS %ld kB -> %ld kB; user resource invalidated %d, restored %d times\n",
                cycles, identical, flat, blocksAtStart, blocksAtEnd, rssAtStart, rssAtEnd, g_scene.invalidations,
                g_scene.restores);
    EXPECT_EQ(identical, cycles);
    EXPECT_EQ(flat, cycles);
    EXPECT_EQ(g_scene.invalidations, cycles);
    TearDownScene();
}

TEST_F(SoakTest, ManyFramesKeepMemoryFlat) {
    Build();
    const int frames = Setting("QZ_SOAK_FRAMES", 400);
    const int warmUp = frames / 10;
    int blocksAtStart = 0;
    long rssAtStart = 0;
    for (int i = 0; i < frames; ++i) {
        if (i == warmUp) {
            blocksAtStart = TrackedBlocks();
            rssAtStart = ResidentKb();
        }
        zarConsole_Print("frame %d\n", i);
        zarConsole_UrgentPrint("urgent %d", i);
        zarKernel_Render();
    }
    const int blocksAtEnd = TrackedBlocks();
    const long rssAtEnd = ResidentKb();
    std::printf("[soak] %d frames: tracker blocks %d -> %d, RSS %ld kB -> %ld kB (from frame %d)\n", frames,
                blocksAtStart, blocksAtEnd, rssAtStart, rssAtEnd, warmUp);
    EXPECT_EQ(blocksAtEnd, blocksAtStart);
    // Nothing kept per frame: the growth stays below what a few hundred bytes a frame make.
    // (AddressSanitizer keeps freed blocks in quarantine, so its RSS says nothing here.)
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(rssAtEnd - rssAtStart, 2048);
#endif
    TearDownScene();
}

}  // namespace
