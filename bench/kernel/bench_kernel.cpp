// What a frame and a start costs, headless, against a bare EGL program in the same run:
//   empty frame:   clear colour and depth of an 800 x 600 target and present it, finished
//                  with glFinish; through the device, through the kernel's main loop (a
//                  kernel with nothing to draw: no host routine, no grid, no cursor), and
//                  in bare EGL (clear, then
//                  the other colour texture of its framebuffer). Timed in CPU time of the
//                  whole process, the software rasteriser's threads included; wall time
//                  per frame is the wall_us counter;
//   start-up:      a fresh process from zarKernel_Initialize through its first presented
//                  frame (the same empty frame), against bare EGL's display, context,
//                  framebuffer and first frame.
//                  Each side runs in a child process of this program (so both load the
//                  driver anew) and times itself; process start-up is left out of both;
//   null frame:    the kernel's main loop on the null renderer, one frame an iteration,
//                  against an empty loop: the kernel's own cost per frame.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/d3d/bare_egl.h"
#include "bench/support/ratio_reporter.h"
#include "qz/qzKernel.h"
#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"
#include "tests/support/headless_device.h"

extern char** environ;

namespace {

constexpr UINT kWidth = 800, kHeight = 600;  // the kernel's own window

double Seconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}
double CpuSeconds() { return Seconds(CLOCK_PROCESS_CPUTIME_ID); }
double WallSeconds() { return Seconds(CLOCK_MONOTONIC); }

// Runs `frame` once an iteration with its CPU time as the iteration's time, and the wall
// time per frame as a counter.
template <typename Frame>
void TimeFrames(benchmark::State& state, Frame&& frame) {
    double wall = 0;
    for (auto _ : state) {
        const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
        frame();
        state.SetIterationTime(CpuSeconds() - cpu0);
        wall += WallSeconds() - wall0;
    }
    state.counters["wall_us"] = benchmark::Counter(wall * 1e6, benchmark::Counter::kAvgIterations);
}

DWORD DeviceDraws() {
    return qzD3D_CallCount("DrawPrimitive") + qzD3D_CallCount("DrawIndexedPrimitive") +
           qzD3D_CallCount("DrawPrimitiveUP") + qzD3D_CallCount("DrawIndexedPrimitiveUP");
}

// ---------------------------------------------------------------------------------------
// Empty frames

void BM_EmptyFrame_BareEGL(benchmark::State& state) {
    qz::bench::BareEGL bare;
    if (!bare.Open((int)kWidth, (int)kHeight)) {
        state.SkipWithError("no EGL context");
        return;
    }
    TimeFrames(state, [&] {
        bare.Frame();
        qz::bench::BareEGL::Finish();
    });
}

void BM_EmptyFrame_Device(benchmark::State& state) {
    qz::test::HeadlessDevice headless;
    qz::test::DeviceOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.realWindow = false;
    if (headless.Create(options) < 0) {
        state.SkipWithError("no device");
        return;
    }
    IDirect3DDevice8* device = headless.device;
    DWORD frame = 0;
    TimeFrames(state, [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000 | (frame++ & 0xFF) << 8, 1.0f, 0);
        device->Present(nullptr, nullptr, nullptr, nullptr);
        qz::bench::BareEGL::Finish();
    });
}

// The kernel's main loop, one frame an iteration: the update routine, which runs first in
// every frame, ends the previous iteration and starts the next (or leaves the loop).
struct LoopTiming {
    benchmark::State* state = nullptr;
    bool cpu = true;         // the iteration's time in CPU time, else in wall time
    bool finish = false;     // glFinish at the end of each frame
    bool started = false;
    double last = 0, lastWall = 0, wall = 0;
};
LoopTiming g_loop;

void LoopUpdate(int) {
    LoopTiming& t = g_loop;
    if (t.finish) qz::bench::BareEGL::Finish();  // the previous frame's rasterising
    const double now = t.cpu ? CpuSeconds() : WallSeconds(), wallNow = WallSeconds();
    if (t.started) {
        t.state->SetIterationTime(now - t.last);
        t.wall += wallNow - t.lastWall;
    }
    t.last = now;
    t.lastWall = wallNow;
    t.started = true;
    if (!t.state->KeepRunning()) zarKernel_BreakMainLoop();
}

void DrawNothing(int) {}

// A host that draws nothing (the default routine prints a hint), and nothing of the kernel's
// own to draw either: no grid, no cursor. Frames are then a clear and a present.
void DrawNothingMore() {
    zarKernel_SetRenderRoutine(DrawNothing);
    zarKernel_EnableDisplayGrid(0);
    zarKernel_ShowCursor(0);
}

void RunKernelLoop(benchmark::State& state, bool nullRenderer) {
    qzPlatform_SetBackend(QZ_BACKEND_HEADLESS);
    qzD3D_SetNullRenderer(nullRenderer ? TRUE : FALSE);
    const LONG started = zarKernel_Initialize(nullptr, 0);
    qzD3D_SetNullRenderer(FALSE);
    if (started < 0) {
        state.SkipWithError("the kernel did not start");
        return;
    }
    DrawNothingMore();
    // Warm up: the first frames build programs and textures; urgent console lines (none
    // are expected) stay two seconds each, which the manual clock lets pass at once.
    // Measured are frames that draw nothing (device_draws says how many draws remained).
    DWORD draws = 0;
    qzPlatform_SetManualClock(TRUE);
    for (int i = 0; i < 3 || (draws && i < 100); ++i) {
        qzPlatform_AdvanceClock(3e6);
        qzD3D_ResetCallCounts();
        zarKernel_Update();
        zarKernel_Render();
        draws = DeviceDraws();
    }
    qzPlatform_SetManualClock(FALSE);
    g_loop = LoopTiming{};
    g_loop.state = &state;
    g_loop.cpu = !nullRenderer;
    g_loop.finish = !nullRenderer;
    zarKernel_SetUpdateRoutine(LoopUpdate);
    zarKernel_MainLoop();
    zarKernel_Finalize();
    state.counters["wall_us"] = benchmark::Counter(g_loop.wall * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["device_draws"] = (double)draws;
}

void BM_EmptyFrame_KernelLoop(benchmark::State& state) { RunKernelLoop(state, false); }

// ---------------------------------------------------------------------------------------
// The kernel's own cost per frame

void BM_Frame_NullRenderer_KernelLoop(benchmark::State& state) { RunKernelLoop(state, true); }

void BM_EmptyLoop(benchmark::State& state) {
    for (auto _ : state) {
        const double t0 = WallSeconds();
        benchmark::ClobberMemory();
        state.SetIterationTime(WallSeconds() - t0);
    }
}

// ---------------------------------------------------------------------------------------
// Start-up, each in a child process

std::string g_self;

// The child's own measure of its start, in seconds; < 0 when it failed.
double RunChild(const char* which) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string arg = std::string("--qz-startup=") + which;
    char* argv[] = {g_self.data(), const_cast<char*>(arg.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, g_self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char text[64] = {};
    size_t got = 0;
    while (spawned == 0 && got < sizeof text - 1) {
        const ssize_t n = read(fds[0], text + got, sizeof text - 1 - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtod(text, nullptr);
}

void Startup(benchmark::State& state, const char* which) {
    for (auto _ : state) {
        const double seconds = RunChild(which);
        if (seconds < 0) {
            state.SkipWithError("the child failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
void BM_Startup_BareEGL(benchmark::State& state) { Startup(state, "egl"); }
void BM_Startup_Kernel(benchmark::State& state) { Startup(state, "kernel"); }

// In the child: from nothing to the first presented frame, finished; prints the seconds.
int StartupChild(const char* which) {
    const double t0 = WallSeconds();
    if (std::strcmp(which, "egl") == 0) {
        qz::bench::BareEGL bare;
        if (!bare.Open((int)kWidth, (int)kHeight)) return 1;
        bare.Frame();
        qz::bench::BareEGL::Finish();
        std::printf("%.9f\n", WallSeconds() - t0);
        return 0;
    }
    qzPlatform_SetBackend(QZ_BACKEND_HEADLESS);
    if (zarKernel_Initialize(nullptr, 0) < 0) return 1;
    DrawNothingMore();  // the same empty frame as bare EGL's
    zarKernel_Update();
    zarKernel_Render();
    qz::bench::BareEGL::Finish();
    std::printf("%.9f\n", WallSeconds() - t0);
    zarKernel_Finalize();
    return 0;
}

BENCHMARK(BM_EmptyFrame_BareEGL)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyFrame_Device)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyFrame_KernelLoop)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyLoop)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Frame_NullRenderer_KernelLoop)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Startup_BareEGL)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Startup_Kernel)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A start-up child works in its parent's folder.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--qz-startup=", 13) == 0) return StartupChild(argv[i] + 13);
    // Kernel runs read and write their files in a folder of their own.
    char folder[] = "/tmp/qz_bench_kernel.XXXXXX";
    const bool haveFolder = mkdtemp(folder) != nullptr;
    if (haveFolder) {
        setenv("QZ_DATA_DIR", folder, 1);
        // The start-up script a game has (empty): without it the console shows "Script not
        // found" on screen, which is drawing that a bare program does not do.
        if (FILE* script = std::fopen((std::string(folder) + "/console.cfg").c_str(), "w")) std::fclose(script);
    }
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    g_self = n > 0 ? std::string(self, (size_t)n) : std::string(argv[0]);

    benchmark::Initialize(&argc, argv);
    qz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios (CPU time per frame, all threads; start-up in wall time)\n");
    const std::string manual = "/manual_time";
    reporter.Goal("frame: empty GL frame, CPU / bare EGL (device)", "BM_EmptyFrame_Device" + manual,
                  "BM_EmptyFrame_BareEGL" + manual, 1.2);
    reporter.Goal("frame: empty GL frame, CPU / bare EGL (kernel loop)", "BM_EmptyFrame_KernelLoop" + manual,
                  "BM_EmptyFrame_BareEGL" + manual, 1.2);
    reporter.Goal("frame: start-up to first presented frame / bare EGL", "BM_Startup_Kernel/iterations:8" + manual,
                  "BM_Startup_BareEGL/iterations:8" + manual, 1.3);
    reporter.GoalExtraNs("frame: null-renderer kernel frame - empty loop", "BM_Frame_NullRenderer_KernelLoop" + manual,
                         "BM_EmptyLoop" + manual, 1000);
    benchmark::Shutdown();
    if (haveFolder) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return 0;
}
