// GLPort against its baseline, in the same run: 100,000 screen vertices per frame given one
// by one through GLPort, against the same vertices copied into one dynamic vertex buffer and
// drawn with one call straight on the device. Measured on the GL device (each frame
// presented, so the drawing is paid for) and on the null renderer (the kernel's own cost
// alone). The ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "glport/internal.h"
#include "qz/GLPort.h"
#include "qz/platform/d3d8.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"
#include "qz/zar3DAPI.h"
#include "render/internal.h"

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
    HWND window = nullptr;
    IDirect3DDevice8* device = nullptr;
    IDirect3DVertexBuffer8* buffer = nullptr;
};
IDirect3D8* g_d3d = nullptr;
Rig g_gl, g_null;
Rig* g_current = nullptr;

LRESULT WndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

bool Create(Rig& rig, bool nullRenderer) {
    rig.window = CreateWindow("qzGLPortBench", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                              nullptr, nullptr);
    if (!rig.window) return false;
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = rig.window;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    qzD3D_SetNullRenderer(nullRenderer);
    HRESULT hr = g_d3d->CreateDevice(0, D3DDEVTYPE_HAL, rig.window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                     &rig.device);
    qzD3D_SetNullRenderer(FALSE);
    if (hr < 0) return false;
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

// Keeps each benchmark's time per iteration so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perIteration;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            std::string name = run.benchmark_name();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "mean") continue;
                name = name.substr(0, name.size() - 5);
            }
            if (run.iterations) perIteration[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintRatio(const RatioReporter& r, const char* what, const char* baseline, const char* measured) {
    auto b = r.perIteration.find(baseline), m = r.perIteration.find(measured);
    if (b == r.perIteration.end() || m == r.perIteration.end() || b->second <= 0) return;
    std::printf("%-48s %6.2fx the baseline's time (%s / %s)\n", what, m->second / b->second, measured, baseline);
}

void Release(Rig& rig) {
    if (rig.buffer) rig.buffer->Release();
    if (rig.device) rig.device->Release();
    if (rig.window) DestroyWindow(rig.window);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qzPlatform_SetBackend(QZ_BACKEND_HEADLESS);
    WNDCLASS wc = {};
    wc.lpfnWndProc = WndProc;
    wc.lpszClassName = "qzGLPortBench";
    RegisterClass(&wc);
    g_d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!g_d3d || !Create(g_gl, false) || !Create(g_null, true)) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    MakeVertices();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "100,000 vertices a frame through GLPort, GL:", "BM_Device_GL", "BM_GLPort_GL");
    PrintRatio(reporter, "... on the null renderer (kernel cost only):", "BM_Device_NullRenderer",
               "BM_GLPort_NullRenderer");
    if (g_current) {
        GLPort_Finalize();
        zar3DAPI_Finalize();
    }
    qz::render::DetachDevice();
    Release(g_gl);
    Release(g_null);
    g_d3d->Release();
    benchmark::Shutdown();
    return 0;
}
