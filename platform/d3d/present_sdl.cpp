// Showing a presented picture in an SDL window: the picture (already in memory) goes
// through the gamma ramp and is stretched over the window's client area, as Direct3D's
// Present does in a window.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/d3d/present.h"

namespace qz::d3d {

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
