// Presenting an 800 x 600 frame into a real window (window backend): drawn from GL through
// the gamma ramp and swapped, against the read-back path (the picture read into memory,
// passed through the ramp on the CPU and copied to the window through SDL's window
// surface). Vsync is off, so each present costs what it does. Each path has its own window.
//
// Needs a window system: run it with DISPLAY set (scripts/qz bench starts Xvfb when there is
// none). Without one both benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/ratio_reporter.h"
#include "qz/platform/d3d8.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"
#include "qz/platform/win32.h"

namespace {

constexpr UINT kWidth = 800, kHeight = 600;

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

struct Window {
    HWND window = nullptr;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;

    bool Open() {
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc = {};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = "bench_present";
            RegisterClass(&wc);
            registered = true;
        }
        const DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        RECT rc = {0, 0, (LONG)kWidth, (LONG)kHeight};
        AdjustWindowRect(&rc, style, FALSE);
        window = CreateWindow("bench_present", "bench_present", style, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                              nullptr, nullptr, nullptr, nullptr);
        if (!window) return false;
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (!d3d || FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                             D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device)))
            return false;
        return true;
    }
    // The identity, or a ramp that brightens (so that the picture is graded).
    void SetRamp(bool graded) {
        D3DGAMMARAMP ramp;
        for (int i = 0; i < 256; ++i)
            ramp.red[i] = ramp.green[i] = ramp.blue[i] =
                graded ? (WORD)(65535.0 * std::pow(i / 255.0, 0.8)) : (WORD)(i * 257);
        device->SetGammaRamp(0, &ramp);
    }
    ~Window() {
        if (device) device->Release();
        if (d3d) d3d->Release();
        if (window) DestroyWindow(window);
    }
};

void Present(benchmark::State& state, bool readBack, bool graded) {
    if (qzPlatform_GetBackend() != QZ_BACKEND_WINDOW) {
        state.SkipWithError("no window system (set DISPLAY)");
        return;
    }
    if (readBack) setenv("QZ_PRESENT", "readback", 1);
    else unsetenv("QZ_PRESENT");
    qzD3D_SetVsync(FALSE);
    Window w;
    if (!w.Open()) {
        state.SkipWithError("no window or device");
        return;
    }
    w.SetRamp(graded);
    DWORD frame = 0;
    for (auto _ : state) {
        w.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000 | (frame++ & 0xFF) << 8, 1.0f, 0);
        w.device->Present(nullptr, nullptr, nullptr, nullptr);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
    unsetenv("QZ_PRESENT");
}

// Argument 0: identity ramp; 1: a graded one.
void BM_PresentReadBack(benchmark::State& state) { Present(state, true, state.range(0) != 0); }
void BM_PresentFromGL(benchmark::State& state) { Present(state, false, state.range(0) != 0); }
BENCHMARK(BM_PresentReadBack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PresentFromGL)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    qzPlatform_SetBackend(QZ_BACKEND_WINDOW);
    benchmark::Initialize(&argc, argv);
    qz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double r;
    std::printf("\nratio (time per 800 x 600 present)\n");
    for (const char* arg : {"0", "1"}) {
        const std::string gl = std::string("BM_PresentFromGL/") + arg + "/min_time:2.000";
        const std::string back = std::string("BM_PresentReadBack/") + arg + "/min_time:2.000";
        if (reporter.Ratio(gl, back, &r))
            std::printf("%-48s %.2f\n", (std::string("BM_PresentFromGL/") + arg + " / BM_PresentReadBack/" + arg).c_str(), r);
    }
    benchmark::Shutdown();
    return 0;
}
