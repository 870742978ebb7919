// The render API's primitive calls with random counts, offsets, formats and flags, on a
// device that keeps its full state model but draws nothing (the null renderer). Handles are
// kept in a few slots, stale copies included, so destroyed and never-made handles come back.
//
// Input: a sequence of operations, each one byte of operation and four 32-bit words.
#include <cstdint>
#include <cstring>
#include <vector>

#include "qz/zar3DAPI.h"
#include "render/local.h"
#include "tests/support/headless_device.h"

namespace {

constexpr int kSlots = 8;
constexpr ULONG kMaxVertices = 0x1FFFF;  // past the 65535 a container can hold
constexpr ULONG kFormats[] = {D3DFVF_XYZ, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                              D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2, D3DFVF_XYZB5 | D3DFVF_NORMAL | D3DFVF_PSIZE |
                                  D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX8,
                              0};

qz::test::HeadlessDevice* g_device = nullptr;
std::vector<unsigned char> g_vertices;  // large enough for the largest primitive made
std::vector<unsigned short> g_indices;

bool Start() {
    g_device = new qz::test::HeadlessDevice;
    qz::test::DeviceOptions options;
    options.nullRenderer = true;
    if (g_device->Create(options) < 0) return false;
    qz::render::AttachDevice(g_device->device);
    zar3DAPI_Initialize();
    g_vertices.assign(size_t(kMaxVertices + 1) * 184, 0);
    g_indices.resize(kMaxVertices + 1);
    for (size_t i = 0; i < g_indices.size(); ++i) g_indices[i] = static_cast<unsigned short>(i * 7);
    return true;
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = (w << 8) | (at < size ? data[at++] : 0);
        return w;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = Start();
    if (!started) return 0;
    void* slots[kSlots] = {};
    Reader in{data, size};
    g_device->device->BeginScene();
    for (int steps = 0; in.at < size && steps < 64; ++steps) {
        const uint8_t op = data[in.at++];
        const uint32_t a = in.Word(), b = in.Word(), c = in.Word(), d = in.Word();
        void*& slot = slots[op % kSlots];
        // The top bit of an operation passes its words as they are; else they are kept to
        // sizes worth making.
        const bool raw = op & 0x80;
        switch ((op >> 3) & 0xF) {
            case 0: case 1: {  // create (what the slot held goes first, unless it is stale)
                zar3DAPI_DestroyPrimitive(&slot);
                ULONG fvf = raw ? a : kFormats[a % (sizeof kFormats / sizeof kFormats[0])];
                ULONG count = raw ? b : b % (kMaxVertices + 1);
                ULONG dataSize = raw ? c : c % (1u << 20);
                ULONG flags = d & 0x3F;
                // The caller's arrays hold what it declares: larger declarations come without data.
                const uint64_t declared = fvf ? uint64_t(zar3DAPI_VertexSize(fvf)) * count : dataSize;
                void* vertices = (d & 0x100) || declared > g_vertices.size() ? nullptr : g_vertices.data();
                unsigned short* indices = g_indices.data();
                if (d & 0x40)
                {
                    const ULONG indexCount = raw ? d >> 8 : (d >> 8) % (kMaxVertices + 1);
                    zar3DAPI_CreateIndexedPrimitive("fz", D3DPT_TRIANGLELIST, fvf, vertices, count, dataSize,
                                                    indexCount <= g_indices.size() ? indices : nullptr, indexCount, 0,
                                                    flags, &slot);
                }
                else
                    zar3DAPI_CreatePrimitive("fz", D3DPT_TRIANGLESTRIP, fvf, vertices, count, dataSize, flags, &slot);
                break;
            }
            case 2: {  // destroy through a copy: the slot keeps the stale handle
                void* copy = slot;
                zar3DAPI_DestroyPrimitive(&copy);
                break;
            }
            case 3:
                zar3DAPI_DrawPrimitiveEx(slot, a, b, c, d, 0, raw ? a & 0x1FF : 0, d & 1);
                break;
            case 4:
                zar3DAPI_DrawPrimitive(slot);
                break;
            case 5:
                zar3DAPI_UpdatePrimitiveVertexBuffer(slot, a, b, c & 0x1FF);
                break;
            case 6:
                zar3DAPI_UpdatePrimitiveIndexBuffer(slot, a, b);
                break;
            case 7: {
                void* bits = nullptr;
                if (zar3DAPI_LockPrimitiveVertexBuffer(slot, a, b, &bits) >= 0) zar3DAPI_UnlockPrimitiveVertexBuffer(slot);
                if (zar3DAPI_LockPrimitiveIndexBuffer(slot, c, d, &bits) >= 0) zar3DAPI_UnlockPrimitiveIndexBuffer(slot);
                break;
            }
            case 8:
                zar3DAPI_SetNonBufferedRendering(a & 1);
                break;
            case 9:
                zar3DAPI_OpenPrimitiveQueue((a & 1) ? "q" : "r");
                break;
            case 10:
                zar3DAPI_ClosePrimitiveQueue((a & 1) ? "q" : "r");
                break;
            case 11: {
                // Batches name only live handles: a destroyed one is the caller's to reload.
                void* live[kSlots];
                ULONG n = 0;
                for (void* s : slots)
                    if (s && zar3DAPI_GetPrimitiveVertexBuffer(s, nullptr, nullptr, nullptr) >= 0)
                        live[n++] = s;
                zar3DAPI_LoadBatch(live, n);
                zar3DAPI_DrawBatch();
                zar3DAPI_UpdateBatch();
                zar3DAPI_LoadBatch(nullptr, 0);
                break;
            }
            case 12:
                zar3DAPI_InvalidatePrimitives();
                zar3DAPI_RestorePrimitives();
                break;
            default: {
                void* p = nullptr;
                LONG base = 0;
                ULONG s = 0, st = 0;
                zar3DAPI_GetPrimitiveVertexBuffer(slot, &p, &s, &st);
                zar3DAPI_GetPrimitiveIndexBuffer(slot, &p, &base, &s, &st);
                zar3DAPI_PreLoadPrimitive(slot);
                break;
            }
        }
    }
    g_device->device->EndScene();
    // Whatever a queue still holds is packed, then everything made here goes.
    while (zar3DAPI_ClosePrimitiveQueue("q") >= 0 || zar3DAPI_ClosePrimitiveQueue("r") >= 0) {
    }
    for (void*& s : slots) zar3DAPI_DestroyPrimitive(&s);
    zar3DAPI_SetNonBufferedRendering(0);
    return 0;
}
