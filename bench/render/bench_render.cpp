// The render API's two cost savers against their baselines, in the same run:
//   redundant state writes with the memorizer on  vs  the same writes reaching the device;
//   a batch of 1000 small adjacent primitives      vs  the same primitives drawn one by one.
// The ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qz/platform/d3d8.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"
#include "qz/zar3DAPI.h"
#include "bench/support/ratio_reporter.h"
#include "render/local.h"
#include "tests/support/headless_device.h"

using qz::render::SetMemorizer;
using qz::render::SyncStateSnapshot;

namespace {

qz::test::HeadlessDevice g_headless;
IDirect3DDevice8*& g_device = g_headless.device;

bool StartDevice() {
    qz::test::DeviceSpec spec;
    spec.width = 640;
    spec.height = 480;
    if (FAILED(g_headless.Create(spec))) return false;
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

void MakePrimitives() {
    if (!g_primitives.empty()) return;
    zar3DAPI_OpenPrimitiveQueue("bench");
    for (int i = 0; i < 1000; ++i) {
        float x = (float)(i % 40) * 16, y = (float)(i / 40) * 16;
        Vertex q[6] = {{x, y, 0.5f, 1, 0xFFFFFFFF},         {x + 8, y, 0.5f, 1, 0xFFFFFFFF},
                       {x, y + 8, 0.5f, 1, 0xFFFFFFFF},     {x + 8, y, 0.5f, 1, 0xFFFFFFFF},
                       {x + 8, y + 8, 0.5f, 1, 0xFFFFFFFF}, {x, y + 8, 0.5f, 1, 0xFFFFFFFF}};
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
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["device_calls"] = DeviceCallsPer(state, kDrawCalls, before);
}

void BM_Primitives_Batch(benchmark::State& state) { DrawFrames(state, [] { zar3DAPI_DrawBatch(); }); }
BENCHMARK(BM_Primitives_Batch)->Unit(benchmark::kMicrosecond);

void BM_Primitives_OneByOne(benchmark::State& state) {
    DrawFrames(state, [] {
        for (void* p : g_primitives) zar3DAPI_DrawPrimitive(p);
    });
}
BENCHMARK(BM_Primitives_OneByOne)->Unit(benchmark::kMicrosecond);

void PrintRatio(const qz::bench::RatioReporter& r, const char* what, const char* baseline, const char* measured) {
    double ratio;
    if (r.Ratio(baseline, measured, &ratio))
        std::printf("%-44s %8.2fx faster (%s / %s)\n", what, ratio, baseline, measured);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!StartDevice()) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    qz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "redundant state writes, memorizer on:", "BM_StateWrites_ReachingDevice",
               "BM_StateWrites_MemorizerOn");
    PrintRatio(reporter, "1000 adjacent primitives as one batch:", "BM_Primitives_OneByOne", "BM_Primitives_Batch");
    zar3DAPI_Finalize();
    qz::render::DetachDevice();
    g_headless.Release();
    benchmark::Shutdown();
    return 0;
}
