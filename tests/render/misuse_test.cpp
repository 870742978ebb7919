// The render API called the way a careless host would: ranges that wrap 32 bits, sizes
// larger than anything real, codes the device refuses, stale and made-up handles, a FIFO
// named as a texture. Each is a clear failure; nothing is read or written outside its data.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "fixture.h"

using namespace render_test;

namespace {

constexpr ULONG kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;  // 16-byte vertices

struct Vertex {
    float x, y, z;
    DWORD color;
};

class RenderMisuse : public RenderFixture {
protected:
    Vertex vertices[3] = {{0, 0, 0, 0xFFFFFFFF}, {1, 0, 0, 0xFFFFFFFF}, {0, 1, 0, 0xFFFFFFFF}};
    unsigned short indices[3] = {0, 1, 2};

    void* Indexed() {
        void* p = nullptr;
        EXPECT_EQ(zar3DAPI_CreateIndexedPrimitive("tri", D3DPT_TRIANGLELIST, kFvf, vertices, 3, 0, indices, 3, 6, 0, &p),
                  0);
        EXPECT_NE(p, nullptr);
        return p;
    }
};

TEST_F(RenderMisuse, RangesAreCheckedWithoutWrapping) {
    void* p = Indexed();
    for (int nonBuffered : {0, 1}) {
        zar3DAPI_SetNonBufferedRendering(nonBuffered);
        struct Case {
            ULONG startVertex, vertexCount, startIndex, indexCount, flags;
            LONG expected;
        } cases[] = {
            {0, 3, 0, 3, 0, 0},
            {0xFFFFFFFF, 3, 0, 3, 0, E_FAIL},
            {0, 3, 0xFFFFFFF0, 0x13, 0, E_FAIL},
            {1, 0xFFFFFFFF, 0, 3, 0, E_FAIL},
            {0xFFFFFFFF, 3, 0, 0, 1, E_FAIL},  // validated as non-indexed
            {0, 4, 0, 3, 0, E_FAIL},
        };
        for (const Case& c : cases) {
            LONG hr = 0;
            Frame([&] { hr = zar3DAPI_DrawPrimitiveEx(p, c.startVertex, c.vertexCount, c.startIndex, c.indexCount, 0, 0, c.flags); });
            EXPECT_EQ(hr, c.expected) << nonBuffered << " " << c.startVertex << " " << c.startIndex;
        }
    }
    zar3DAPI_SetNonBufferedRendering(0);
    EXPECT_EQ(zar3DAPI_UpdatePrimitiveIndexBuffer(p, 0x80000000, 0x80000003), E_FAIL);
    EXPECT_EQ(zar3DAPI_UpdatePrimitiveIndexBuffer(p, 1, 0xFFFFFFFF), E_FAIL);
    EXPECT_EQ(zar3DAPI_UpdatePrimitiveVertexBuffer(p, 0xFFFFFFFF, 2, 0), E_FAIL);
    EXPECT_EQ(zar3DAPI_UpdatePrimitiveVertexBuffer(p, 0, 3, 0), 0);
    EXPECT_EQ(zar3DAPI_UpdatePrimitiveIndexBuffer(p, 0, 3), 0);
}

TEST_F(RenderMisuse, ADrawLargerThanTheStreamRingIsRefused) {
    // A count whose bytes pass what the ring may map; the array is never read.
    LONG hr = 0;
    Frame([&] { hr = zar3DAPI_DrawPrimitive(D3DPT_POINTLIST, kFvf, vertices, 0xFFFFFFF0); });
    EXPECT_LT(hr, 0);
    // The ring still serves the draws that fit.
    Frame([&] { hr = zar3DAPI_DrawPrimitive(D3DPT_TRIANGLELIST, kFvf, vertices, 3); });
    EXPECT_EQ(hr, 0);
}

TEST_F(RenderMisuse, CodesTheDeviceRefusesAreRefusedAtCreation) {
    for (ULONG fvf : {0xFFFFFFFFu, 0x80000142u, ULONG(D3DFVF_DIFFUSE), ULONG(kFvf | 0x900), ULONG(kFvf | 0x2000)}) {
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(zar3DAPI_CreatePrimitive("bad", D3DPT_TRIANGLELIST, fvf, vertices, 3, 0, 0, &p), E_FAIL) << fvf;
        EXPECT_EQ(p, nullptr) << fvf;
    }
    // A vertex count whose bytes pass 32 bits.
    void* p = nullptr;
    EXPECT_EQ(zar3DAPI_CreatePrimitive("huge", D3DPT_POINTLIST, kFvf, nullptr, 0x10000000, 0, 0, &p), E_FAIL);
    EXPECT_EQ(p, nullptr);
}

TEST_F(RenderMisuse, RawPrimitivesInOneContainerHaveAByteLimit) {
    void* a = nullptr;
    void* b = nullptr;
    // Each alone is larger than any container may be.
    EXPECT_EQ(zar3DAPI_CreatePrimitive("raw", D3DPT_POINTLIST, 0, nullptr, 0, 0x80000000, ZAR3DAPI_PRIM_SHARED, &a), E_FAIL);
    EXPECT_EQ(zar3DAPI_CreatePrimitive("raw", D3DPT_POINTLIST, 0, nullptr, 0, 0x80000010, ZAR3DAPI_PRIM_SHARED, &b), E_FAIL);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    // Together past the limit: the second finds no room in the shared container.
    ASSERT_EQ(zar3DAPI_CreatePrimitive("raw", D3DPT_POINTLIST, 0, nullptr, 0, 40u << 20, ZAR3DAPI_PRIM_SHARED, &a), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(zar3DAPI_CreatePrimitive("raw", D3DPT_POINTLIST, 0, nullptr, 0, 40u << 20, ZAR3DAPI_PRIM_SHARED, &b), 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(zar3DAPI_DestroyPrimitive(&a), 0);
}

TEST_F(RenderMisuse, PitchesThatReadOutsideTheArrayAreRefused) {
    DWORD pixels[16] = {};
    struct Case {
        const char* dataFormat;
        LONG pitch;
        LONG expected;
    } cases[] = {
        {"a8r8g8b8", 16, 0},  {"a8r8g8b8", 15, E_FAIL}, {"a8r8g8b8", -16, E_FAIL},
        {"a8r8g8b8", 0, E_FAIL}, {"r5g6b5", 8, 0},     {"r5g6b5", 7, E_FAIL},
        {"DXT1", 8, 0},       {"DXT1", 7, E_FAIL},      {"DXT5", 15, E_FAIL},
    };
    for (const Case& c : cases) {
        void* t = nullptr;
        EXPECT_EQ(zar3DAPI_CreateTextureFromMemory(4, 4, "a8r8g8b8", 0, &t, 0, c.dataFormat, pixels, c.pitch),
                  c.expected)
            << c.dataFormat << " " << c.pitch;
        if (t) zar3DAPI_DestroyTexture(&t);
    }
}

TEST_F(RenderMisuse, StaleAndMadeUpHandlesFail) {
    DWORD pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    void* texture = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(2, 2, "a8r8g8b8", 0, &texture, 0, "a8r8g8b8", pixels, 8), 0);
    void* primitive = Indexed();
    void* staleTexture = texture;
    void* stalePrimitive = primitive;
    ASSERT_EQ(zar3DAPI_DestroyTexture(&texture), 0);
    ASSERT_EQ(zar3DAPI_DestroyPrimitive(&primitive), 0);
    alignas(16) unsigned char madeUp[1024] = {};

    for (void* handle : {staleTexture, static_cast<void*>(madeUp)}) {
        ULONG w = 0, h = 0;
        EXPECT_EQ(zar3DAPI_SetTexture(0, handle), E_FAIL);
        EXPECT_EQ(zar3DAPI_GetTextureSize(handle, &w, &h), E_FAIL);
        EXPECT_EQ(zar3DAPI_ShowTexture(handle, 0, 0), E_FAIL);
        EXPECT_EQ(zar3DAPI_EnableTexture(handle, 0), E_FAIL);
        EXPECT_EQ(zar3DAPI_AddTextureRef(handle), E_FAIL);
        EXPECT_EQ(zar3DAPI_LockTexture(handle, nullptr, nullptr, 0), E_FAIL);
        EXPECT_EQ(zar3DAPI_AdjustColors(handle, 1, 1, 1), E_FAIL);
        EXPECT_EQ(zar3DAPI_GetTextureInterface(handle), nullptr);
        void* copy = handle;
        EXPECT_EQ(zar3DAPI_DestroyTexture(&copy), E_FAIL);
    }
    EXPECT_EQ(zar3DAPI_SetTextureIndirect(0, madeUp), E_FAIL);
    Frame([] { zar3DAPI_Render(); });  // the viewer was never given the stale handle

    for (void* handle : {stalePrimitive, static_cast<void*>(madeUp)}) {
        EXPECT_EQ(zar3DAPI_DrawPrimitive(handle), E_FAIL);
        EXPECT_EQ(zar3DAPI_UpdatePrimitiveVertexBuffer(handle, 0, 0, 0), E_FAIL);
        EXPECT_EQ(zar3DAPI_GetPrimitiveVertexBuffer(handle, nullptr, nullptr, nullptr), E_FAIL);
        EXPECT_EQ(zar3DAPI_GetCreationFlags(handle), 0u);
        void* copy = handle;
        EXPECT_EQ(zar3DAPI_DestroyPrimitive(&copy), E_FAIL);  // a stale copy is not freed twice
    }
}

TEST_F(RenderMisuse, HandlesFromBeforeARestartFail) {
    DWORD pixels[4] = {};
    void* texture = nullptr;
    void* later = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(2, 2, "a8r8g8b8", 0, &texture, 0, "a8r8g8b8", pixels, 8), 0);
    // Freed last, this one's block is what the next start's own texture is likely given; the
    // handle kept is one whose address is not taken again.
    ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(2, 2, "a8r8g8b8", 0, &later, 0, "a8r8g8b8", pixels, 8), 0);
    void* primitive = Indexed();
    zar3DAPI_Finalize();
    ASSERT_EQ(zar3DAPI_Initialize(), 0);
    ULONG w = 0, h = 0;
    EXPECT_EQ(zar3DAPI_SetTexture(0, texture), E_FAIL);
    EXPECT_EQ(zar3DAPI_GetTextureSize(texture, &w, &h), E_FAIL);
    EXPECT_EQ(zar3DAPI_ShowTexture(texture, 0, 0), E_FAIL);
    Frame([] { zar3DAPI_Render(); });
    EXPECT_EQ(zar3DAPI_DrawPrimitive(primitive), E_FAIL);
    EXPECT_EQ(zar3DAPI_DestroyPrimitive(&primitive), E_FAIL);
}

TEST_F(RenderMisuse, AFifoNamedAsATextureFailsAtOnce) {
    alarm(20);  // the fault is a hang
    const std::filesystem::path fifo = data / "pipe.bmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    void* t = nullptr;
    EXPECT_EQ(zar3DAPI_CreateTextureFromFile(DrivePath("pipe.bmp").c_str(), "", &t, 0, 0), E_FAIL);
    EXPECT_EQ(t, nullptr);
    alarm(0);
}

}  // namespace
