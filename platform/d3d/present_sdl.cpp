// The window backend's side of the device: the GL context SDL makes for the windows, the
// swap with its pacing, and the fallback that shows a picture read back into memory
// (through the gamma ramp, stretched over the client area, as Direct3D's Present does in a
// window) when there is no such context.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/d3d/present.h"

namespace qz::d3d {

namespace {
struct WindowContext {
    SDL_Window* helper = nullptr;  // hidden: the context is current on it between presents
    SDL_GLContext context = nullptr;
    SDL_Window* swapWindow = nullptr;  // the window whose swap interval was last set
    int interval = -1;
    Uint64 lastSwap = 0;
} g_window;
}  // namespace

bool WindowContextCreate() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    // The attributes the window backend makes its windows with, so the context suits them all.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    g_window.helper = SDL_CreateWindow("qzd3d", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (g_window.helper) g_window.context = SDL_GL_CreateContext(g_window.helper);
    if (!g_window.context) {
        std::fprintf(stderr, "qzd3d: no OpenGL 4.5 core context for the windows (%s); pictures are read back\n",
                     SDL_GetError());
        if (g_window.helper) SDL_DestroyWindow(g_window.helper);
        g_window.helper = nullptr;
        return false;
    }
    return SDL_GL_MakeCurrent(g_window.helper, g_window.context) == 0;
}

bool WindowContextCurrent() {
    if (!g_window.context) return false;
    if (SDL_GL_GetCurrentContext() == g_window.context) return true;
    return SDL_GL_MakeCurrent(g_window.helper, g_window.context) == 0;
}

bool WindowContextOn(void* sdlWindow, int* width, int* height) {
    auto* w = static_cast<SDL_Window*>(sdlWindow);
    if (!g_window.context || SDL_GL_MakeCurrent(w, g_window.context) != 0) return false;
    SDL_GL_GetDrawableSize(w, width, height);
    return *width > 0 && *height > 0;
}

void WindowContextSwap(void* sdlWindow, bool vsync) {
    auto* w = static_cast<SDL_Window*>(sdlWindow);
    const int interval = vsync ? 1 : 0;
    if (g_window.swapWindow != w || g_window.interval != interval) {
        SDL_GL_SetSwapInterval(interval);
        g_window.swapWindow = w;
        g_window.interval = interval;
    }
    SDL_GL_SwapWindow(w);
    // A driver that takes the interval but does not wait (software GL, virtual displays)
    // would run flat out: with vsync on, a swap that came much sooner than one refresh
    // period after the last waits out the rest of it.
    const Uint64 now = SDL_GetPerformanceCounter(), frequency = SDL_GetPerformanceFrequency();
    if (vsync && g_window.lastSwap) {
        SDL_DisplayMode mode{};
        const int hz = SDL_GetWindowDisplayMode(w, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
        const double period = 1.0 / hz, elapsed = (double)(now - g_window.lastSwap) / (double)frequency;
        if (elapsed < 0.75 * period) SDL_Delay((Uint32)((period - elapsed) * 1000.0));
    }
    g_window.lastSwap = SDL_GetPerformanceCounter();
}

bool PresentToWindow(void* sdlWindow, const uint8_t* bgra, UINT w, UINT h, const D3DGAMMARAMP& ramp) {
    SDL_Window* window = static_cast<SDL_Window*>(sdlWindow);
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target) {
        static bool told = false;
        if (!told) std::fprintf(stderr, "qzd3d: no window surface to present to: %s\n", SDL_GetError());
        told = true;
        return false;
    }
    static std::vector<uint8_t> graded;
    graded.resize((size_t)w * h * 4);
    for (size_t i = 0; i < (size_t)w * h; ++i) {
        graded[4 * i + 0] = (uint8_t)(ramp.blue[bgra[4 * i + 0]] >> 8);
        graded[4 * i + 1] = (uint8_t)(ramp.green[bgra[4 * i + 1]] >> 8);
        graded[4 * i + 2] = (uint8_t)(ramp.red[bgra[4 * i + 2]] >> 8);
        graded[4 * i + 3] = 255;
    }
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(graded.data(), (int)w, (int)h, 32, (int)w * 4,
                                                          SDL_PIXELFORMAT_BGRA32);
    if (!src) return false;
    SDL_BlitScaled(src, nullptr, target, nullptr);
    SDL_FreeSurface(src);
    return SDL_UpdateWindowSurface(window) == 0;
}

namespace {
D3DFORMAT formatOf(Uint32 sdlFormat) {
    return SDL_BITSPERPIXEL(sdlFormat) <= 16 ? (SDL_PIXELLAYOUT(sdlFormat) == SDL_PACKEDLAYOUT_565 ? D3DFMT_R5G6B5
                                                                                                  : D3DFMT_X1R5G5B5)
                                              : D3DFMT_X8R8G8B8;
}
}  // namespace

bool WindowSystemDisplays(QZD3D_DISPLAY& d) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    int count = SDL_GetNumVideoDisplays();
    if (count <= 0) return false;
    QZD3D_ADAPTER model = d.adapters[0];
    d.adapterCount = (UINT)std::min(count, QZD3D_MAX_ADAPTERS);
    for (UINT i = 0; i < d.adapterCount; ++i) {
        QZD3D_ADAPTER& a = d.adapters[i];
        a = model;
        SDL_DisplayMode desk;
        if (SDL_GetDesktopDisplayMode((int)i, &desk) != 0) return false;
        a.desktop = D3DDISPLAYMODE{(UINT)desk.w, (UINT)desk.h, (UINT)(desk.refresh_rate ? desk.refresh_rate : 60),
                                   D3DFMT_X8R8G8B8};
        if (const char* name = SDL_GetDisplayName((int)i))
            std::snprintf(a.identifier.Description, sizeof a.identifier.Description, "OpenGL 4.5 core device on %s", name);
        // Every mode of the display in both depths the device renders (16-bit modes are
        // simulated on a deeper display, as a full-screen switch would give them).
        a.modeCount = 0;
        int n = SDL_GetNumDisplayModes((int)i);
        for (int m = 0; m < n && a.modeCount + 2 <= QZD3D_MAX_MODES; ++m) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode((int)i, m, &mode) != 0) continue;
            UINT hz = (UINT)(mode.refresh_rate ? mode.refresh_rate : 60);
            D3DFORMAT native = formatOf(mode.format);
            a.modes[a.modeCount++] = D3DDISPLAYMODE{(UINT)mode.w, (UINT)mode.h, hz, D3DFMT_X8R8G8B8};
            a.modes[a.modeCount++] = D3DDISPLAYMODE{(UINT)mode.w, (UINT)mode.h, hz, native == D3DFMT_X8R8G8B8 ? D3DFMT_R5G6B5 : native};
        }
        if (a.modeCount == 0) a.modes[a.modeCount++] = a.desktop;
    }
    return true;
}

}  // namespace qz::d3d
