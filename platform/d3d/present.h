#pragma once
// Showing presented pictures in a window of the window backend (present_sdl.cpp), or not
// at all (present_none.cpp) when the build has no window backend.
#include "platform/d3d/common.h"

namespace qz::d3d {
// `bgra`: w x h, top row first. False when the window cannot show it.
bool PresentToWindow(void* sdlWindow, const uint8_t* bgra, UINT w, UINT h, const D3DGAMMARAMP& ramp);

// The window backend's GL context, made by SDL on a hidden window of its own so that the
// device windows (all made for OpenGL with the same attributes) can be drawn into straight
// from GL. False when SDL cannot make one: the process then renders through EGL and
// windows get pictures read back (PresentToWindow).
bool WindowContextCreate();
// Makes it current again when another context (or none) is; false when it cannot be.
bool WindowContextCurrent();
// Makes it current on a device window for the present, answering the drawable's size.
bool WindowContextOn(void* sdlWindow, int* width, int* height);
// Shows what was drawn into the window; with vsync on, at most one frame per refresh.
void WindowContextSwap(void* sdlWindow, bool vsync);

// Fills the adapters' desktops and modes from the window system's displays; false when
// there is none to ask (headless, or no window backend in the build).
bool WindowSystemDisplays(QZD3D_DISPLAY& display);
}  // namespace qz::d3d
