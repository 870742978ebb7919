// GLPort against its baseline, in the same run: 100,000 screen vertices per frame given one
// by one through GLPort, against the same vertices copied into one dynamic vertex buffer and
// drawn with one call straight on the device. Measured on the GL device (each frame
// presented, so the drawing is paid for) and on the null renderer (the kernel's own cost
// alone). The ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "qz/GLPort.h"
#include "qz/platform/d3d8.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"
#include "qz/zar3DAPI.h"
#include "render/internal.h"
#include "tests/support/headless_device.h"

namespace {

constexpr ULONG kVertices = 100000;
constexpr ULONG kFormat = 0x144;  // x, y, z, rhw, diffuse, u, v: 28 bytes

struct Vertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
std::vector<Vertex> g_vertices;

struct Rig {
    qz::test::HeadlessDevice headless;
    IDirect3DDevice8* device = nullptr;
    IDirect3DVertexBuffer8* buffer = nullptr;
};
Rig g_gl, g_null;
Rig* g_current = nullptr;

bool Create(Rig& rig, bool nullRenderer) {
    qz::test::DeviceOptions options;
    options.width = 640;
    options.height = 480;
    options.nullRenderer = nullRenderer;
    if (rig.headless.Create(options) < 0) return false;
    rig.device = rig.headless.device;
    return rig.device->CreateVertexBuffer(kVertices * sizeof(Vertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kFormat,
                                          D3DPOOL_DEFAULT, &rig.buffer) >= 0;
}

// The render API and GLPort run on one device at a time.
void Use(Rig& rig) {
    if (g_current == &rig) return;
    if (g_current) {
        GLPort_Finalize();
        zar3DAPI_Finalize();
    }
    qz::render::AttachDevice(rig.device);
    zar3DAPI_Initialize();
    GLPort_Initialize();
    g_current = &rig;
}

// Small triangles spread over the window, every vertex with its own colour and coordinates.
void MakeVertices() {
    g_vertices.resize(kVertices);
    for (ULONG i = 0; i < kVertices; ++i) {
        const ULONG t = i / 3, corner = i % 3;
        const float x = (float)(t % 160) * 4.0f, y = (float)((t / 160) % 120) * 4.0f;
        g_vertices[i] = {x + (corner == 1 ? 3.0f : 0.0f), y + (corner == 2 ? 3.0f : 0.0f), 0.5f, 1.0f,
                         0xFF000000u | (i * 2654435761u >> 8), corner == 1 ? 1.0f : 0.0f, corner == 2 ? 1.0f : 0.0f};
    }
}

void States(IDirect3DDevice8* device) {
    zar3DAPI_SetTexture(0, nullptr);
    zar3DAPI_SetCullMode(D3DCULL_NONE);
    zar3DAPI_SetLightingEnabled(0);
    device->SetVertexShader(kFormat);
}

template <class Draw>
void Frames(benchmark::State& state, Rig& rig, Draw draw) {
    Use(rig);
    States(rig.device);
    for (auto _ : state) {
        rig.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        rig.device->BeginScene();
        draw(rig);
        rig.device->EndScene();
        zar3DAPI_Render();
        rig.device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

void ThroughGLPort(Rig&) {
    GLPort_SetVertexFormat(kFormat);
    GLPort_BeginPrimitive(D3DPT_TRIANGLELIST);
    for (const Vertex& v : g_vertices) {
        GLPort_Diffuse(v.color);
        GLPort_TexCoords1(v.u, v.v, 0.0f, 0.0f);
        GLPort_Vertex(v.x, v.y, v.z, v.rhw);
    }
    GLPort_EndPrimitive();
}

void ThroughTheDevice(Rig& rig) {
    BYTE* data = nullptr;
    if (rig.buffer->Lock(0, kVertices * sizeof(Vertex), &data, D3DLOCK_DISCARD) < 0) return;
    std::memcpy(data, g_vertices.data(), kVertices * sizeof(Vertex));
    rig.buffer->Unlock();
    rig.device->SetVertexShader(kFormat);
    rig.device->SetStreamSource(0, rig.buffer, sizeof(Vertex));
    rig.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kVertices / 3);
    rig.device->SetStreamSource(0, nullptr, 0);
}

void BM_Device_GL(benchmark::State& state) { Frames(state, g_gl, ThroughTheDevice); }
BENCHMARK(BM_Device_GL)->Unit(benchmark::kMillisecond);
void BM_GLPort_GL(benchmark::State& state) { Frames(state, g_gl, ThroughGLPort); }
BENCHMARK(BM_GLPort_GL)->Unit(benchmark::kMillisecond);
void BM_Device_NullRenderer(benchmark::State& state) { Frames(state, g_null, ThroughTheDevice); }
BENCHMARK(BM_Device_NullRenderer)->Unit(benchmark::kMillisecond);
void BM_GLPort_NullRenderer(benchmark::State& state) { Frames(state, g_null, ThroughGLPort); }
BENCHMARK(BM_GLPort_NullRenderer)->Unit(benchmark::kMillisecond);

void PrintRatio(const qz::bench::RatioReporter& r, const char* what, const char* baseline, const char* measured) {
    double ratio = 0;
    if (r.Ratio(measured, baseline, &ratio))
        std::printf("%-48s %6.2fx the baseline's time (%s / %s)\n", what, ratio, measured, baseline);
}

void Release(Rig& rig) {
    if (rig.buffer) rig.buffer->Release();
    rig.buffer = nullptr;
    rig.headless.Release();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!Create(g_gl, false) || !Create(g_null, true)) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    MakeVertices();
    qz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Goal("GLPort: 100,000 vertices a frame, against one buffer and one draw", "BM_GLPort_GL",
                  "BM_Device_GL", 1.3);
    PrintRatio(reporter, "... on the null renderer (kernel cost only):", "BM_Device_NullRenderer",
               "BM_GLPort_NullRenderer");
    if (g_current) {
        GLPort_Finalize();
        zar3DAPI_Finalize();
    }
    qz::render::DetachDevice();
    Release(g_gl);
    Release(g_null);
    benchmark::Shutdown();
    return 0;
}
