// The render API's costs against fair baselines, in the same run:
//   redundant state writes with the memorizer on  vs  a bare compare of the same words in an
//                                                     array (and, for scale, the writes reaching
//                                                     the device);
//   a batch of 1000 small adjacent primitives      vs  raw GL drawing the same vertices with one
//                                                     call (and, for scale, the render API one by
//                                                     one), each frame finished with glFinish;
//   a scene of 1000 small textured, lit           vs  raw GL drawing the same quads one by one
//   primitives, a world matrix each                   with a uniform matrix each, the same
//                                                     lighting and texture, each frame finished
//                                                     with glFinish;
//   the texture and primitive managers with       vs  the same with 1,000: linear total time
//   10,000 of them (create, look up, release)         means about 10 times the time.
// The ratios and their goals are printed after the table.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qz/platform/d3d8.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"
#include "qz/zar3DAPI.h"
#include "bench/d3d/raw_gl.h"
#include "bench/support/fixed_iterations.h"
#include "bench/support/ratio_reporter.h"
#include "render/local.h"
#include "tests/support/headless_device.h"

using qz::render::SetMemorizer;
using qz::render::SyncStateSnapshot;

namespace {

qz::test::HeadlessDevice g_headless;
IDirect3DDevice8*& g_device = g_headless.device;

bool StartDevice() {
    qz::test::DeviceOptions options;
    options.width = 640;
    options.height = 480;
    if (FAILED(g_headless.Create(options))) return false;
    qz::render::AttachDevice(g_device);
    return zar3DAPI_Initialize() == 0;
}

// The small state changes a text or overlay pass makes, most of them redundant frame to frame.
void StateWrites() {
    zar3DAPI_SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    zar3DAPI_SetupBlending(ZAR3DAPI_BLEND_ALPHA);
    zar3DAPI_SetZEnabled(0);
    zar3DAPI_SetCullMode(D3DCULL_NONE);
    zar3DAPI_SetLightingEnabled(0);
    zar3DAPI_SetTexAddress(0, D3DTADDRESS_CLAMP);
    zar3DAPI_SetTexFiltering(0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    zar3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                          D3DTOP_MODULATE);
}

// Device calls per iteration, shown beside the times.
double DeviceCallsPer(benchmark::State& state, std::initializer_list<const char*> methods, DWORD before) {
    DWORD after = 0;
    for (const char* m : methods) after += qzD3D_CallCount(m);
    return state.iterations() ? double(after - before) / double(state.iterations()) : 0.0;
}

DWORD CallsNow(std::initializer_list<const char*> methods) {
    DWORD n = 0;
    for (const char* m : methods) n += qzD3D_CallCount(m);
    return n;
}

constexpr std::initializer_list<const char*> kStateCalls = {"SetRenderState", "SetTextureStageState"};
constexpr std::initializer_list<const char*> kDrawCalls = {"DrawPrimitive", "DrawIndexedPrimitive"};

void BM_StateWrites_MemorizerOn(benchmark::State& state) {
    SetMemorizer(true);
    DWORD before = CallsNow(kStateCalls);
    for (auto _ : state) StateWrites();
    state.SetItemsProcessed(state.iterations() * 16);
    state.counters["device_calls"] = DeviceCallsPer(state, kStateCalls, before);
}
BENCHMARK(BM_StateWrites_MemorizerOn);

// The baseline of the memorizer: the same 16 words compared against a copy in an array and
// stored only when different, which is all a redundant write has to cost.
struct Word {
    DWORD index, value;
};
constexpr Word kWords[16] = {{27, 1}, {19, 5}, {20, 6}, {171, 0}, {7, 0}, {22, 1}, {137, 0}, {200, 3},
                             {201, 3}, {216, 1}, {217, 1}, {218, 0}, {203, 4}, {202, 2}, {204, 0}, {205, 2}};
DWORD g_words[256];

void BM_StateWrites_BareCompare(benchmark::State& state) {
    DWORD stored = 0;
    for (auto _ : state) {
        const Word* words = kWords;
        benchmark::DoNotOptimize(words);  // keeps the compares from being folded away
        for (int i = 0; i < 16; ++i)
            if (g_words[words[i].index] != words[i].value) {
                g_words[words[i].index] = words[i].value;
                ++stored;
            }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(stored);
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_StateWrites_BareCompare);

void BM_StateWrites_ReachingDevice(benchmark::State& state) {
    SetMemorizer(false);
    DWORD before = CallsNow(kStateCalls);
    for (auto _ : state) StateWrites();
    state.SetItemsProcessed(state.iterations() * 16);
    state.counters["device_calls"] = DeviceCallsPer(state, kStateCalls, before);
    SetMemorizer(true);
    SyncStateSnapshot();
}
BENCHMARK(BM_StateWrites_ReachingDevice);

struct Vertex {
    float x, y, z, rhw;
    DWORD color;
};

std::vector<void*> g_primitives;
std::vector<Vertex> g_vertices;  // all of them, for the raw GL baseline

void MakePrimitives() {
    if (!g_primitives.empty()) return;
    zar3DAPI_OpenPrimitiveQueue("bench");
    for (int i = 0; i < 1000; ++i) {
        float x = (float)(i % 40) * 16, y = (float)(i / 40) * 16;
        Vertex q[6] = {{x, y, 0.5f, 1, 0xFFFFFFFF},         {x + 8, y, 0.5f, 1, 0xFFFFFFFF},
                       {x, y + 8, 0.5f, 1, 0xFFFFFFFF},     {x + 8, y, 0.5f, 1, 0xFFFFFFFF},
                       {x + 8, y + 8, 0.5f, 1, 0xFFFFFFFF}, {x, y + 8, 0.5f, 1, 0xFFFFFFFF}};
        g_vertices.insert(g_vertices.end(), q, q + 6);
        void* p = nullptr;
        zar3DAPI_CreatePrimitive("quad", D3DPT_TRIANGLELIST, 0x044, q, 6, 0, 0, &p);
        g_primitives.push_back(p);
    }
    zar3DAPI_ClosePrimitiveQueue("bench");
    zar3DAPI_LoadBatch(g_primitives.data(), (ULONG)g_primitives.size());
}

template <class Draw>
void DrawFrames(benchmark::State& state, Draw draw) {
    MakePrimitives();
    zar3DAPI_SetTexture(0, nullptr);
    // A 2D pass, as the raw baseline draws it: no depth test, blending or culling.
    zar3DAPI_SetZEnabled(0);
    zar3DAPI_SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    zar3DAPI_SetCullMode(D3DCULL_NONE);
    DWORD before = CallsNow(kDrawCalls);
    for (auto _ : state) {
        g_device->BeginScene();
        draw();
        g_device->EndScene();
        zar3DAPI_Render();
        qz::bench::RawGLFinish();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["device_calls"] = DeviceCallsPer(state, kDrawCalls, before);
}

double g_batchDeviceCalls = -1;

void BM_Primitives_Batch(benchmark::State& state) {
    DrawFrames(state, [] { zar3DAPI_DrawBatch(); });
    g_batchDeviceCalls = state.counters["device_calls"];
}
BENCHMARK(BM_Primitives_Batch)->Unit(benchmark::kMicrosecond);

void BM_Primitives_OneByOne(benchmark::State& state) {
    DrawFrames(state, [] {
        for (void* p : g_primitives) zar3DAPI_DrawPrimitive(p);
    });
}
BENCHMARK(BM_Primitives_OneByOne)->Unit(benchmark::kMicrosecond);

// The device benchmark's scene through the render API: 1000 quads with normals and texture
// coordinates, packed by a queue into one buffer, each drawn with its own world matrix under
// one directional light and one 8 x 8 texture.
struct LitVertex {
    float x, y, z, nx, ny, nz, u, v;
};
constexpr ULONG kLitFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
constexpr int kSceneQuads = 1000;
constexpr LitVertex kLitQuad[4] = {{-0.01f, 0.01f, 0, 0, 0, -1, 0, 0}, {0.01f, 0.01f, 0, 0, 0, -1, 1, 0},
                                   {-0.01f, -0.01f, 0, 0, 0, -1, 0, 1}, {0.01f, -0.01f, 0, 0, 0, -1, 1, 1}};

std::vector<void*> g_scenePrimitives;
std::vector<D3DMATRIX> g_worlds;
void* g_sceneTexture = nullptr;

void MakeScene() {
    if (g_scenePrimitives.empty()) {
        zar3DAPI_OpenPrimitiveQueue("scene");
        for (int i = 0; i < kSceneQuads; ++i) {
            LitVertex q[4];
            std::copy(kLitQuad, kLitQuad + 4, q);
            void* p = nullptr;
            zar3DAPI_CreatePrimitive("lit", D3DPT_TRIANGLESTRIP, kLitFVF, q, 4, 0, 0, &p);
            g_scenePrimitives.push_back(p);
            D3DMATRIX m{};
            m._11 = m._22 = m._33 = m._44 = 1;
            m._41 = -0.95f + 1.9f * (i % 40) / 39.0f;
            m._42 = -0.95f + 1.9f * (i / 40) / 25.0f;
            m._43 = 1 + (i % 7) * 0.5f;
            g_worlds.push_back(m);
        }
        zar3DAPI_ClosePrimitiveQueue("scene");
        DWORD texels[64];
        for (int i = 0; i < 64; ++i) texels[i] = (i & 1) ? 0xFFFFFFFF : 0xFF808080;
        zar3DAPI_CreateTextureFromMemory(8, 8, "a8r8g8b8", 1, &g_sceneTexture, 1, "a8r8g8b8", texels, 32);
    }
    D3DMATRIX identity{}, proj{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1;
    proj._11 = proj._22 = 1;
    proj._33 = 0.1f;
    proj._44 = 1;
    zar3DAPI_SetTransform(D3DTS_VIEW, &identity);
    zar3DAPI_SetTransform(D3DTS_PROJECTION, &proj);
    D3DMATERIAL8 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {0.2f, 0.2f, 0.2f, 1};
    zar3DAPI_SetMaterial(&material);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0.3f, -0.3f, 1};
    zar3DAPI_SetupLight(0, &light);
    zar3DAPI_SetLightingEnabled(1);
    zar3DAPI_SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    zar3DAPI_SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    zar3DAPI_SetZEnabled(1);
    zar3DAPI_SetCullMode(D3DCULL_NONE);
    // The raw scene's picture: no specular highlight, point sampling.
    zar3DAPI_SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    zar3DAPI_SetTexFiltering(0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    zar3DAPI_SetTexture(0, g_sceneTexture);
    zar3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
}

void BM_RenderScene(benchmark::State& state) {
    MakeScene();
    DWORD before = CallsNow(kDrawCalls);
    for (auto _ : state) {
        g_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000020, 1.0f, 0);
        g_device->BeginScene();
        for (int i = 0; i < kSceneQuads; ++i) {
            zar3DAPI_SetTransform(D3DTS_WORLD, &g_worlds[i]);
            zar3DAPI_DrawPrimitive(g_scenePrimitives[i]);
        }
        g_device->EndScene();
        zar3DAPI_Render();
        qz::bench::RawGLFinish();
    }
    state.SetItemsProcessed(state.iterations() * kSceneQuads);
    state.counters["device_calls"] = DeviceCallsPer(state, kDrawCalls, before);
}
BENCHMARK(BM_RenderScene)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------
// The managers, on a device of the null renderer: it keeps every object's system-memory side
// and draws nothing, so that neither GL nor the rasteriser hides what the managers cost.

qz::test::HeadlessDevice g_nullHeadless;

void Reattach(IDirect3DDevice8* device) {
    zar3DAPI_Finalize();
    qz::render::DetachDevice();
    // Finalisation freed the batch's primitives: the draw benchmarks make them again.
    g_primitives.clear();
    g_vertices.clear();
    g_scenePrimitives.clear();
    g_worlds.clear();
    g_sceneTexture = nullptr;
    qz::render::AttachDevice(device);
    zar3DAPI_Initialize();
}

// The render API on the null device for one benchmark, back on the GL device after it.
struct OnNullDevice {
    bool ok = false;
    OnNullDevice() {
        if (!g_nullHeadless.device) {
            qz::test::DeviceOptions options;
            options.nullRenderer = true;
            options.realWindow = false;
            if (FAILED(g_nullHeadless.Create(options))) return;
        }
        Reattach(g_nullHeadless.device);
        ok = true;
    }
    ~OnNullDevice() {
        if (ok) Reattach(g_device);
    }
};

// 10,000 tiny texture files under a folder of their own, made once; lower-case names, so
// that the search finds each as it is written.
std::string g_textureFolder;
std::vector<std::string> g_textureFiles;

bool MakeTextureFiles(size_t count) {
    if (g_textureFiles.size() >= count) return true;
    if (g_textureFolder.empty()) {
        // Lower case throughout (mkdtemp's letters are not): the search lower-cases names.
        std::string folder = "/tmp/qz_bench_textures_" + std::to_string(getpid());
        std::error_code error;
        if (!std::filesystem::create_directory(folder, error)) return false;
        g_textureFolder = folder;
    }
    // A 4x4 24-bit BMP: the smallest file the loader decodes without work worth measuring.
    unsigned char bmp[54 + 48] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = (unsigned char)(v >> (8 * i));
    };
    put32(2, sizeof bmp);
    put32(10, 54);
    put32(14, 40);
    put32(18, 4);
    put32(22, 4);
    bmp[26] = 1;
    bmp[28] = 24;
    put32(34, 48);
    for (size_t i = g_textureFiles.size(); i < count; ++i) {
        bmp[54] = (unsigned char)i;  // files differ, as real ones would
        std::string path = g_textureFolder + "/t" + std::to_string(i) + ".bmp";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        std::fwrite(bmp, 1, sizeof bmp, f);
        std::fclose(f);
        g_textureFiles.push_back(path);
    }
    return true;
}

void RemoveTextureFiles() {
    if (g_textureFolder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(g_textureFolder, ignored);
}

// n file textures: each created, then looked up by its path (a second request shares the
// container), then both references released, the last made first.
void BM_Textures(benchmark::State& state) {
    const size_t n = (size_t)state.range(0);
    if (!MakeTextureFiles(n)) {
        state.SkipWithError("cannot write the texture files");
        return;
    }
    OnNullDevice null;
    if (!null.ok) {
        state.SkipWithError("no null device");
        return;
    }
    std::vector<void*> handles(n), again(n);
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i)
            zar3DAPI_CreateTextureFromFile(g_textureFiles[i].c_str(), nullptr, &handles[i], 0, 0);
        for (size_t i = 0; i < n; ++i)
            zar3DAPI_CreateTextureFromFile(g_textureFiles[i].c_str(), nullptr, &again[i], 0, 0);
        if (again[n - 1] != handles[n - 1] || !handles[n - 1]) state.SkipWithError("textures not shared");
        for (size_t i = n; i-- > 0;) {
            zar3DAPI_DestroyTexture(&again[i]);
            zar3DAPI_DestroyTexture(&handles[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)n);
}
BENCHMARK(BM_Textures)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

struct Quad {
    Vertex v[4];
};

Quad QuadAt(size_t i) {
    float x = (float)(i % 40) * 16, y = (float)(i / 40 % 30) * 16;
    return {{{x, y, 0.5f, 1, 0xFFFFFFFF},
             {x + 8, y, 0.5f, 1, 0xFFFFFFFF},
             {x, y + 8, 0.5f, 1, 0xFFFFFFFF},
             {x + 8, y + 8, 0.5f, 1, 0xFFFFFFFF}}};
}

unsigned short g_quadIndices[6] = {0, 1, 2, 1, 3, 2};

// n primitives, each in a container of its own named after it; each looked up by that name
// (a shared primitive of the same name joins its container) and by handle; all released, the
// last made first.
void BM_Primitives_Own(benchmark::State& state) {
    const size_t n = (size_t)state.range(0);
    OnNullDevice null;
    if (!null.ok) {
        state.SkipWithError("no null device");
        return;
    }
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) names.push_back("p" + std::to_string(i));
    std::vector<void*> own(n), joined(n);
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            Quad q = QuadAt(i);
            zar3DAPI_CreateIndexedPrimitive(names[i].c_str(), D3DPT_TRIANGLELIST, 0x044, q.v, 4, 0, g_quadIndices, 6,
                                            0, 0, &own[i]);
        }
        for (size_t i = 0; i < n; ++i) {
            Quad q = QuadAt(i);
            zar3DAPI_CreateIndexedPrimitive(names[i].c_str(), D3DPT_TRIANGLELIST, 0x044, q.v, 4, 0, g_quadIndices, 6,
                                            0, ZAR3DAPI_PRIM_SHARED | ZAR3DAPI_PRIM_REBASE, &joined[i]);
            ULONG fvf = 0, stride = 0;
            benchmark::DoNotOptimize(zar3DAPI_GetPrimitiveVertexBuffer(own[i], &fvf, &stride));
        }
        if (!joined[n - 1] || zar3DAPI_GetPrimitiveVertexBuffer(joined[n - 1], nullptr, nullptr) !=
                                  zar3DAPI_GetPrimitiveVertexBuffer(own[n - 1], nullptr, nullptr))
            state.SkipWithError("not joined");
        for (size_t i = n; i-- > 0;) {
            zar3DAPI_DestroyPrimitive(&joined[i]);
            zar3DAPI_DestroyPrimitive(&own[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)n);
}
BENCHMARK(BM_Primitives_Own)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// n indexed quads, rebased, all in one shared container (40,000 vertices at 10,000); each
// looked up by handle (the device buffer it draws from); released, the last made first.
void BM_Primitives_Shared(benchmark::State& state) {
    const size_t n = (size_t)state.range(0);
    OnNullDevice null;
    if (!null.ok) {
        state.SkipWithError("no null device");
        return;
    }
    std::vector<void*> handles(n);
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            Quad q = QuadAt(i);
            zar3DAPI_CreateIndexedPrimitive("shared", D3DPT_TRIANGLELIST, 0x044, q.v, 4, 0, g_quadIndices, 6, 0,
                                            ZAR3DAPI_PRIM_SHARED | ZAR3DAPI_PRIM_REBASE, &handles[i]);
        }
        void* buffer = nullptr;
        for (size_t i = 0; i < n; ++i) buffer = zar3DAPI_GetPrimitiveVertexBuffer(handles[i], nullptr, nullptr);
        if (!buffer || buffer != zar3DAPI_GetPrimitiveVertexBuffer(handles[0], nullptr, nullptr))
            state.SkipWithError("not shared");
        for (size_t i = n; i-- > 0;) zar3DAPI_DestroyPrimitive(&handles[i]);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)n);
}
BENCHMARK(BM_Primitives_Shared)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// n quads of two formats made inside a queue and packed when it closes (10,000 quads fill
// containers of both formats); each looked up by handle; released, the last made first.
void BM_Primitives_Queued(benchmark::State& state) {
    const size_t n = (size_t)state.range(0);
    OnNullDevice null;
    if (!null.ok) {
        state.SkipWithError("no null device");
        return;
    }
    std::vector<void*> handles(n);
    for (auto _ : state) {
        zar3DAPI_OpenPrimitiveQueue("bench");
        for (size_t i = 0; i < n; ++i) {
            Quad q = QuadAt(i);
            // Every other quad leaves its colour out: a second format packed beside the first.
            zar3DAPI_CreateIndexedPrimitive("quad", D3DPT_TRIANGLELIST, (i & 1) ? 0x004 : 0x044, q.v, 4, 0,
                                            g_quadIndices, 6, 0, ZAR3DAPI_PRIM_REBASE, &handles[i]);
        }
        zar3DAPI_ClosePrimitiveQueue("bench");
        void* buffer = nullptr;
        for (size_t i = 0; i < n; ++i) buffer = zar3DAPI_GetPrimitiveVertexBuffer(handles[i], nullptr, nullptr);
        if (!buffer) state.SkipWithError("not packed");
        for (size_t i = n; i-- > 0;) zar3DAPI_DestroyPrimitive(&handles[i]);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)n);
}
BENCHMARK(BM_Primitives_Queued)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Registered last (with the scene's baseline): they leave GL state behind the device's back.
void BM_Primitives_RawGLOneCall(benchmark::State& state) {
    MakePrimitives();
    qz::bench::RawTriangleList raw(g_vertices.data(), (int)g_vertices.size(), sizeof(Vertex), 640, 480);
    for (auto _ : state) {
        raw.Draw();
        qz::bench::RawGLFinish();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Primitives_RawGLOneCall)->Unit(benchmark::kMicrosecond);

void BM_RenderSceneRawGL(benchmark::State& state) {
    MakeScene();
    qz::bench::RawLitQuads raw(kLitQuad, kSceneQuads, 640, 480);
    for (auto _ : state) {
        raw.Draw(&g_worlds[0]._11);
        qz::bench::RawGLFinish();
    }
    state.SetItemsProcessed(state.iterations() * kSceneQuads);
}
BENCHMARK(BM_RenderSceneRawGL)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!StartDevice()) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    qz::bench::RegisterFixedIterations({{"BM_Primitives_Batch", BM_Primitives_Batch},
                                        {"BM_RenderScene", BM_RenderScene},
                                        {"BM_Primitives_RawGLOneCall", BM_Primitives_RawGLOneCall},
                                        {"BM_RenderSceneRawGL", BM_RenderSceneRawGL}});
    qz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.Goal("render: redundant state write, memorizer / bare compare", "BM_StateWrites_MemorizerOn",
                  "BM_StateWrites_BareCompare", 2.0);
    reporter.Goal("render: 1,000 primitives batched / raw GL one call", "BM_Primitives_Batch",
                  "BM_Primitives_RawGLOneCall", 1.05);
    reporter.Goal("render: 10,000 textures / 1,000 (create, look up, release)", "BM_Textures/10000",
                  "BM_Textures/1000", 12.0);
    reporter.Goal("render: 10,000 primitives / 1,000 (own containers)", "BM_Primitives_Own/10000",
                  "BM_Primitives_Own/1000", 12.0);
    reporter.Goal("render: 10,000 primitives / 1,000 (queued and packed)", "BM_Primitives_Queued/10000",
                  "BM_Primitives_Queued/1000", 12.0);
    reporter.Goal("render: 1,000 textured lit primitives / raw GL", "BM_RenderScene", "BM_RenderSceneRawGL", 1.10);
    if (g_batchDeviceCalls >= 0)
        qz::bench::RatioReporter::Report("render: device draw calls for the batch (goal: 1)", g_batchDeviceCalls, 1.0);
    double r;
    if (reporter.Ratio("BM_StateWrites_ReachingDevice", "BM_StateWrites_MemorizerOn", &r))
        std::printf("for scale: memorizer off / on %.2f\n", r);
    if (reporter.Ratio("BM_Primitives_OneByOne", "BM_Primitives_Batch", &r))
        std::printf("for scale: render API one by one / batch %.2f\n", r);
    // Quadratic by rule: every member joining a built shared container rebuilds its buffers.
    if (reporter.Ratio("BM_Primitives_Shared/10000", "BM_Primitives_Shared/1000", &r))
        std::printf("for scale: 10,000 primitives / 1,000 in one shared container %.2f\n", r);
    zar3DAPI_Finalize();
    qz::render::DetachDevice();
    g_headless.Release();
    g_nullHeadless.Release();
    RemoveTextureFiles();
    benchmark::Shutdown();
    return 0;
}
