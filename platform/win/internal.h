#pragma once
// What other parts of the platform layer (the Direct3D device above all) may ask of the
// window layer, beyond the public win32.h / qzplatform.h. Not part of the host's interface.
// No SDL types here: a window's SDL_Window* travels as void*.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qz/platform/pointer_table.h"  // PointerSet, for the other platform folders
#include "qz/platform/win32.h"

namespace qz::win {

// The kernel library's own module handle (resources, the window class, GetModuleFileName).
HMODULE KernelModule();

// True when the resolved backend is the headless one (resolves the default on first call).
bool IsHeadless();

// Brings the window system and its GL library up when the window backend is in use. A GL
// context made before that would be current when SDL loads GL, which some X servers refuse.
void PrepareWindowSystem();

// The SDL_Window* behind a window of the window backend; null in headless or for a handle
// that is not a live window.
void* SDLWindow(HWND window);

// The client area's size in pixels (0 x 0 while minimised, as GetClientRect answers);
// false for a handle that is not a live window.
bool GetClientSize(HWND window, int* width, int* height);

// Full-screen state of a window. Setting it resizes the window to width x height on the
// display (window backend: SDL's exclusive full screen; headless: the flag and the size)
// or back to its windowed placement; the window gets WM_SIZE as for any other resize.
bool IsFullScreen(HWND window);
bool SetFullScreen(HWND window, bool fullScreen, int width, int height);

// Window events the device layer reacts to (loss on deactivation/minimise of a full-screen
// window, back-buffer size on resize). Listeners are called after the window's state has
// changed and before the matching message is dispatched, in registration order.
enum WindowEvent {
    kWindowActivate = 1,    // the window became the active one
    kWindowDeactivate = 2,  // it lost activation
    kWindowMinimize = 3,
    kWindowRestore = 4,     // from minimised back to its size
    kWindowResize = 5,      // new client size in width, height
    kWindowDestroy = 6,     // about to be destroyed; the handle is still valid
};
typedef void (*WindowListener)(HWND window, int event, int width, int height, void* context);
// Returns an id for removal (> 0).
int AddWindowListener(WindowListener listener, void* context);
void RemoveWindowListener(int id);


}  // namespace qz::win
