#pragma once
// What other parts of the platform layer (the Direct3D device above all) may ask of the
// window layer, beyond the public win32.h / qzplatform.h. Not part of the host's interface.
// No SDL types here: a window's SDL_Window* travels as void*.
#include "qz/platform/win32.h"

// The kernel library's own module handle (resources, the window class, GetModuleFileName).
HMODULE qzWin_KernelModule();

// True when the resolved backend is the headless one (resolves the default on first call).
bool qzWin_IsHeadless();

// The SDL_Window* behind a window of the window backend; null in headless or for a handle
// that is not a live window.
void* qzWin_SDLWindow(HWND window);

// The client area's size in pixels (0 x 0 while minimised, as GetClientRect answers);
// false for a handle that is not a live window.
bool qzWin_GetClientSize(HWND window, int* width, int* height);

// Full-screen state of a window. Setting it resizes the window to width x height on the
// display (window backend: SDL's exclusive full screen; headless: the flag and the size)
// or back to its windowed placement; the window gets WM_SIZE as for any other resize.
bool qzWin_IsFullScreen(HWND window);
bool qzWin_SetFullScreen(HWND window, bool fullScreen, int width, int height);

// Window events the device layer reacts to (loss on deactivation/minimise of a full-screen
// window, back-buffer size on resize). Listeners are called after the window's state has
// changed and before the matching message is dispatched, in registration order.
enum QZWIN_EVENT {
    QZWIN_EVENT_ACTIVATE = 1,    // the window became the active one
    QZWIN_EVENT_DEACTIVATE = 2,  // it lost activation
    QZWIN_EVENT_MINIMIZE = 3,
    QZWIN_EVENT_RESTORE = 4,     // from minimised back to its size
    QZWIN_EVENT_RESIZE = 5,      // new client size in width, height
    QZWIN_EVENT_DESTROY = 6,     // about to be destroyed; the handle is still valid
};
typedef void (*QZWIN_EVENT_LISTENER)(HWND window, int event, int width, int height, void* context);
// Returns an id for removal (> 0).
int qzWin_AddWindowListener(QZWIN_EVENT_LISTENER listener, void* context);
void qzWin_RemoveWindowListener(int id);
