// The render API's two cost savers against fair baselines, in the same run:
//   redundant state writes with the memorizer on  vs  a bare compare of the same words in an
//                                                     array (and, for scale, the writes reaching
//                                                     the device);
//   a batch of 1000 small adjacent primitives      vs  raw GL drawing the same vertices with one
//                                                     call (and, for scale, the render API one by
//                                                     one), each frame finished with glFinish.
// The ratios and their goals are printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qz/platform/d3d8.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"
#include "qz/zar3DAPI.h"
#include "bench/d3d/raw_gl.h"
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

// Registered last: it leaves GL state behind the device's back.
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!StartDevice()) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    qz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.Goal("render: redundant state write, memorizer / bare compare", "BM_StateWrites_MemorizerOn",
                  "BM_StateWrites_BareCompare", 2.0);
    reporter.Goal("render: 1,000 primitives batched / raw GL one call", "BM_Primitives_Batch",
                  "BM_Primitives_RawGLOneCall", 1.05);
    if (g_batchDeviceCalls >= 0)
        qz::bench::RatioReporter::Report("render: device draw calls for the batch (goal: 1)", g_batchDeviceCalls, 1.0);
    double r;
    if (reporter.Ratio("BM_StateWrites_ReachingDevice", "BM_StateWrites_MemorizerOn", &r))
        std::printf("for scale: memorizer off / on %.2f\n", r);
    if (reporter.Ratio("BM_Primitives_OneByOne", "BM_Primitives_Batch", &r))
        std::printf("for scale: render API one by one / batch %.2f\n", r);
    zar3DAPI_Finalize();
    qz::render::DetachDevice();
    g_headless.Release();
    benchmark::Shutdown();
    return 0;
}
