// Builds without the window backend have no window to show pictures in.
#include "platform/d3d/present.h"

namespace qz::d3d {
bool PresentToWindow(void*, const uint8_t*, UINT, UINT, const D3DGAMMARAMP&) { return false; }
bool WindowSystemDisplays(QZD3D_DISPLAY&) { return false; }
bool WindowContextCreate() { return false; }
bool WindowContextCurrent() { return false; }
bool WindowContextOn(void*, int*, int*) { return false; }
void WindowContextSwap(void*, bool) {}
}  // namespace qz::d3d
