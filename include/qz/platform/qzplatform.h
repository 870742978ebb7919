#pragma once
// Calls of our own that have no Windows counterpart: choosing the backend, driving the
// headless backend from tests and scripted runs, reading what message boxes said, and a
// manual clock so that time-dependent behaviour can be tested without waiting.
#include "qz/platform/win32.h"

enum QZ_BACKEND {
    QZ_BACKEND_DEFAULT = 0,   // window backend when a display is available, else headless
    QZ_BACKEND_WINDOW = 1,    // a real SDL2 window
    QZ_BACKEND_HEADLESS = 2,  // no window system; GL through EGL surfaceless
};

// Chooses the backend; must be called before the first window is created. The environment
// variable QZ_PLATFORM=headless|window overrides the choice.
QZ_API void qzPlatform_SetBackend(int backend);
// The backend in use (resolved: never QZ_BACKEND_DEFAULT once a window exists).
QZ_API int qzPlatform_GetBackend();

// Message boxes. The hook sees every box (text, caption, MB_* type) and its return value is
// the box's answer; without a hook a box answers IDOK (or IDYES).
typedef int (*QZ_MESSAGEBOX_HOOK)(LPCSTR text, LPCSTR caption, UINT type);
QZ_API void qzPlatform_SetMessageBoxHook(QZ_MESSAGEBOX_HOOK hook);
// The text and caption of the most recent message box ("" when none since the last clear).
QZ_API LPCSTR qzPlatform_LastMessageBoxText();
QZ_API LPCSTR qzPlatform_LastMessageBoxCaption();
QZ_API int qzPlatform_MessageBoxCount();
QZ_API void qzPlatform_ClearMessageBoxes();

// Input as the user would give it (both backends). A key press updates the asynchronous key
// table, the scan-code table the DirectInput keyboard reads, and posts WM_KEYDOWN/WM_KEYUP
// (and WM_CHAR for printable keys when translated) to the window with the focus.
QZ_API void qzPlatform_KeyEvent(int virtualKey, BOOL down);
// Only the state tables, without messages.
QZ_API void qzPlatform_SetKeyState(int virtualKey, BOOL down);
// The 256-byte DirectInput-style snapshot: index = DIK scan code, bit 0x80 = down.
QZ_API void qzPlatform_GetScanCodeState(BYTE state[256]);
// The cursor position in screen coordinates, as the next GetCursorPos reports it. Moving it
// over a window posts WM_MOUSEMOVE there.
QZ_API void qzPlatform_MouseMove(int screenX, int screenY);
// Button 0 left, 1 right, 2 middle, 3 X1, 4 X2; posts the matching WM_*BUTTON* message.
QZ_API void qzPlatform_MouseButton(int button, BOOL down);
QZ_API void qzPlatform_MouseWheel(int delta);

// Window changes as a window manager would make them: they post/send WM_SIZE, WM_ACTIVATE...
QZ_API void qzPlatform_ResizeWindow(HWND window, int clientWidth, int clientHeight);
QZ_API void qzPlatform_MinimizeWindow(HWND window);
QZ_API void qzPlatform_RestoreWindow(HWND window);
QZ_API void qzPlatform_ActivateWindow(HWND window, BOOL active);
QZ_API void qzPlatform_CloseWindow(HWND window);  // posts WM_CLOSE

// The process command line GetCommandLine reports (tests of the launch-directory rule).
// Null restores the real one (program path in drive form, then the arguments).
QZ_API void qzPlatform_SetCommandLine(LPCSTR commandLine);

// Manual clock: while enabled, GetTickCount, timeGetTime and QueryPerformanceCounter stand
// still except when advanced. Sleep advances the manual clock instead of waiting.
QZ_API void qzPlatform_SetManualClock(BOOL enable);
QZ_API void qzPlatform_AdvanceClock(double microseconds);

// Global-memory blocks allocated and not yet freed (GlobalAlloc without GlobalFree), for
// leak checks.
QZ_API UINT qzPlatform_LiveGlobalBlocks();

// Paths: drive form ("Z:\dir\file") <-> native ("/dir/file"). Both return the length
// written (without the terminating zero), or 0 when the buffer is too small.
QZ_API size_t qzPlatform_ToNativePath(LPCSTR path, LPSTR out, size_t outSize);
QZ_API size_t qzPlatform_ToDrivePath(LPCSTR nativePath, LPSTR out, size_t outSize);

// The kernel library's own module handle: where its embedded resources (console characters,
// restoring picture, window icon) are found. The same as GetModuleHandle("qzKernel"), and the
// executable's handle when the kernel is linked statically.
QZ_API HMODULE qzPlatform_KernelModule();
