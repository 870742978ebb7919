// Showing a presented picture in an SDL window: the picture (already in memory) goes
// through the gamma ramp and is stretched over the window's client area, as Direct3D's
// Present does in a window.
#include <SDL.h>

#include <cstdio>
#include <vector>

#include "platform/d3d/present.h"

namespace qzd3d {

bool presentToWindow(void* sdlWindow, const uint8_t* bgra, UINT w, UINT h, const D3DGAMMARAMP& ramp) {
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

}  // namespace qzd3d
