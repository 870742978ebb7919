// Diagnostics the frame keeps: the frame-rate text refreshed twice a second with the frame
// timings, the FPS monitor that averages a stretch of frames, the debug overlay and the
// memory overlay.
#include <cstdio>
#include <cstring>

#include "kernel/local.h"
#include "qz/qzMemLeak.h"
#include "qz/zarConsole.h"
#include "qz/zarTimer.h"
#include "render/internal.h"

namespace qz::kernel {
namespace {

constexpr double kRefreshMs = 500.0;
constexpr D3DCOLOR kOverlayColor = 0xFFFF00FF;

struct FpsText {
    char text[64] = "";
    char timings[4][48] = {"", "", "", ""};
    bool started = false;
    double lastRefreshUs = 0.0;
    ULONG framesSinceRefresh = 0;
    float lastFps = 0.0f;
    // The last frame's, in milliseconds.
    double applicationRenderMs = 0.0, userRenderMs = 0.0;
};

struct FpsMonitor {
    int active = 0;
    ULONG startTick = 0;
    ULONG frames = 0;
    // Refreshes of the FPS text while it ran: the minimum and maximum need at least one.
    ULONG samples = 0;
    float minFps = 1e38f, maxFps = -1e38f;
    // A run's sums pass 2^32 within minutes at scene sizes of today.
    unsigned long long vertices = 0, primitives = 0, drawCalls = 0;
};

FpsText g_fps;
FpsMonitor g_monitor;
int g_memoryOverlay = 0;
zarVariable* g_residents = nullptr;

}  // namespace

std::string Grouped(unsigned long long value) {
    std::string digits = std::to_string(value);
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

void UpdateFpsText(double nowUs) {
    const FrameTimings t = KernelFrameTimings();
    if (!g_fps.started) {
        // The first frame starts the first period: there is no earlier time to measure from.
        g_fps.started = true;
        g_fps.lastRefreshUs = nowUs;
        g_fps.framesSinceRefresh = 0;
    } else {
        const double elapsedMs = (nowUs - g_fps.lastRefreshUs) * 0.001;
        if (elapsedMs <= kRefreshMs) {
            ++g_fps.framesSinceRefresh;
        } else {
            // A frame longer than the period counted no frame: that frame itself is the one.
            const ULONG frames = g_fps.framesSinceRefresh ? g_fps.framesSinceRefresh : 1;
            const float fps = (float)(frames * 1000.0 / elapsedMs);
            g_fps.lastFps = fps;
            std::snprintf(g_fps.text, sizeof g_fps.text, "%.1ffps %.2fms (%.2f)", fps, 1000.0 / fps,
                          elapsedMs / frames);
            std::snprintf(g_fps.timings[0], sizeof g_fps.timings[0], "apprend  = %.2f", g_fps.applicationRenderMs);
            std::snprintf(g_fps.timings[1], sizeof g_fps.timings[1], "usrrend  = %.2f", g_fps.userRenderMs);
            std::snprintf(g_fps.timings[2], sizeof g_fps.timings[2], "envrend1 = %.2f", t.checkMs);
            std::snprintf(g_fps.timings[3], sizeof g_fps.timings[3], "envrend2 = %.2f", t.presentMs);
            g_fps.lastRefreshUs = nowUs;
            g_fps.framesSinceRefresh = 0;
            if (g_monitor.active) {
                ++g_monitor.samples;
                if (fps < g_monitor.minFps) g_monitor.minFps = fps;
                if (fps > g_monitor.maxFps) g_monitor.maxFps = fps;
            }
        }
    }
    // This frame's timings, shown at the next refresh.
    g_fps.userRenderMs = KernelSwitches().userRendering ? t.userRenderUs * 0.001 : 0.0;
    g_fps.applicationRenderMs = (nowUs - t.frameStartUs) * 0.001 - g_fps.userRenderMs;
}

void AddFrameToMonitorSums() {
    if (!g_monitor.active) return;
    const qz::render::FrameCounters c = qz::render::CurrentFrameCounters();
    g_monitor.vertices += c.vertices;
    g_monitor.primitives += c.primitives;
    g_monitor.drawCalls += c.drawCalls;
}

void CountMonitorFrame() {
    if (g_monitor.active) ++g_monitor.frames;
}

const char* TimingText(int index) { return (index >= 0 && index < 4) ? g_fps.timings[index] : ""; }

void DrawDebugOverlay() {
    const Switches& s = KernelSwitches();
    if (!s.debugOverlayEnabled || !s.debugOverlayShown) return;
    zarKernel_DrawDebugText(0.7f, 0.0f, kOverlayColor, g_fps.text);
    for (int i = 0; i < 4; ++i) zarKernel_DrawDebugText(0.7f, 0.025f * (float)(i + 1), kOverlayColor, g_fps.timings[i]);
    zarKernel_DrawDebugText(0.7f, 0.125f, kOverlayColor, "DX 8");
    if (!g_residents) g_residents = zarConsole_GetVar("qsh_residents", PARAM_INT, "1", nullptr);
    zarKernel_DrawDebugText(0.7f, 0.15f, kOverlayColor,
                            g_residents && g_residents->GetInt() ? "RES ENABLED" : "RES DISABLED");
}

void SetMemoryOverlay(int shown) { g_memoryOverlay = shown; }

void DrawMemoryOverlay() {
    if (!g_memoryOverlay) return;
    ULONG blocks = 0, bytes = 0;
    zarMemLeak_GetStats(&blocks, &bytes);
    char text[96];
    std::snprintf(text, sizeof text, "Blocks=%s; Size=%s", Grouped(blocks).c_str(), Grouped(bytes).c_str());
    zarKernel_DrawDebugText(0.5f, 0.15f, kOverlayColor, text);
}

}  // namespace qz::kernel

using namespace qz::kernel;

QZ_API char* zarKernel_GetFPSStr() { return g_fps.text; }

QZ_API LONG zarKernel_StartFPSMonitor() {
    if (g_monitor.active) return E_FAIL;
    g_monitor = FpsMonitor{};
    g_monitor.active = 1;
    g_monitor.startTick = zarTimer_GetSystemTick();
    return S_OK;
}

QZ_API LONG zarKernel_StopFPSMonitor(float* fps, float* minFps, float* maxFps, float* vertices, float* faces,
                                     float* drawCalls) {
    if (!g_monitor.active) return E_FAIL;
    g_monitor.active = 0;
    const FpsMonitor& m = g_monitor;
    // Quotients without a divisor (no time passed, no frame counted) are 0.
    const ULONG elapsed = zarTimer_GetSystemTick() - m.startTick;
    if (fps) *fps = elapsed ? (float)(m.frames * 1000.0 / elapsed) : 0.0f;
    if (minFps) *minFps = m.samples ? m.minFps : 0.0f;
    if (maxFps) *maxFps = m.samples ? m.maxFps : 0.0f;
    if (vertices) *vertices = m.frames ? (float)((double)m.vertices / m.frames) : 0.0f;
    if (faces) *faces = m.frames ? (float)((double)m.primitives / m.frames) : 0.0f;
    if (drawCalls) *drawCalls = m.frames ? (float)((double)m.drawCalls / m.frames) : 0.0f;
    return S_OK;
}

QZ_API LONG zarKernel_Memory(ULONG* bytes) {
    IDirect3DDevice8* device = static_cast<IDirect3DDevice8*>(zarKernel_GetDevice());
    if (!bytes) return E_FAIL;
    *bytes = device ? device->GetAvailableTextureMem() : 0;
    return device ? S_OK : E_FAIL;
}
