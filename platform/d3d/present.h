#pragma once
// Showing presented pictures in a window of the window backend (present_sdl.cpp), or not
// at all (present_none.cpp) when the build has no window backend.
#include "platform/d3d/common.h"

namespace qz::d3d {
// `bgra`: w x h, top row first. False when the window cannot show it.
bool PresentToWindow(void* sdlWindow, const uint8_t* bgra, UINT w, UINT h, const D3DGAMMARAMP& ramp);
// Fills the adapters' desktops and modes from the window system's displays; false when
// there is none to ask (headless, or no window backend in the build).
bool WindowSystemDisplays(QZD3D_DISPLAY& display);
}  // namespace qz::d3d
