// Builds without SDL have no window system: the default backend resolves to headless and an
// explicit request for windows fails at window creation.
#include <cstdio>

#include "platform/win/local.h"

namespace qz::win::sdl {

bool Available(bool quiet) {
    if (!quiet) std::fprintf(stderr, "qzKernel: %s\n", WhyUnavailable());
    return false;
}
const char* WhyUnavailable() { return "built without the SDL2 window backend"; }
void* CreateNativeWindow(const char*, int, int, int, int, DWORD) { return nullptr; }
void DestroyNativeWindow(void*) {}
void SetTitle(void*, const char*) {}
void SetPlacement(void*, int, int, int, int) {}
void Show(void*, int) {}
bool SetFullScreen(void*, bool, int, int) { return false; }
void SetIcon(void*, const BYTE*, size_t) {}
void Pump() {}
bool Wait(int) { return false; }
void WarpMouse(int, int) {}
void ShowSystemCursor(bool) {}
void ScreenSize(int* width, int* height) {
    *width = 1024;
    *height = 768;
}
void ClientOrigin(void*, int* x, int* y) { *x = *y = 0; }
int VirtualKeyOf(int, int) { return 0; }

}  // namespace qz::win::sdl
