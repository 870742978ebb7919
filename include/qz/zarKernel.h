#pragma once
// Exported zarKernel functions: start-up and shut-down, the main loop and the frame, the
// host's routine slots, and the window-procedure entry points of the kernel's framework.
//
// Integer widths are those of 32-bit Windows (LONG, ULONG); message words are WPARAM /
// LPARAM / LRESULT so that a message carrying a pointer survives the trip through the
// kernel unchanged.
#include "qz/platform/win32.h"

// ---------------------------------------------------------------------------------------
// Start flags of zarKernel_Initialize (may be combined)
enum ZARKERNEL_FLAGS : ULONG {
    ZARKERNEL_LOADSETTINGS = 1,   // apply the remembered display settings at start-up
    ZARKERNEL_SAVESETTINGS = 2,   // store the settings after every display-mode change
    ZARKERNEL_MULTITHREADED = 4,  // ask for a thread-safe device (the kernel stays single-threaded)
    ZARKERNEL_CONSOLE = 8,        // the console may be shown
};

// ---------------------------------------------------------------------------------------
// Routine slots. Every slot has a default; setting null installs the default (except the
// before / after routines, where null means "no call", and the cascade, which must not be
// null).

// Called inside the scene; paused is 1 while the kernel's pause is on and no single step
// is pending.
typedef void (*ZARKERNEL_RENDER_ROUTINE)(int paused);
// Host per-frame logic, before the frame is rendered; always called with 0.
typedef void (*ZARKERNEL_UPDATE_ROUTINE)(int unused);
// Before the scene begins (after the clear) / after the scene ends.
typedef void (*ZARKERNEL_FRAME_ROUTINE)(void);
// key is the virtual-key code.
typedef void (*ZARKERNEL_KEY_ROUTINE)(HWND window, int key);
// Last stage of the kernel's message procedure; its result is the message's result.
typedef LRESULT (*ZARKERNEL_WNDPROC_CASCADE)(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
// Draws the mouse cursor at client pixel (x, y) inside the scene.
typedef void (*ZARKERNEL_CURSOR_RENDERER)(float x, float y, void* context);

// ---------------------------------------------------------------------------------------
// Lifecycle and main loop. Failures are 0x80004005 unless a framework code is passed on.

// window null: the kernel makes its own window. A second call while initialised fails and
// leaves the running kernel alone.
QZ_API LONG zarKernel_Initialize(HWND window, ULONG flags);
// The window is not destroyed.
QZ_API LONG zarKernel_Finalize();
// Shut-down, then start-up on the same window with ZARKERNEL_MULTITHREADED only.
QZ_API LONG zarKernel_ReInitialize();
// Pumps messages and runs frames until WM_QUIT or zarKernel_BreakMainLoop. Closing the
// window does not end it: the host's cascade decides what WM_CLOSE means.
QZ_API LONG zarKernel_MainLoop();
// The loop leaves before its next iteration; frame calls fail from now on.
QZ_API LONG zarKernel_BreakMainLoop();
// The frame update (clocks, binds, update routine) once.
QZ_API LONG zarKernel_Update();
// Renders and presents one frame unless one is already in progress.
QZ_API LONG zarKernel_Render();

// A one-shot flag for the host: AreUpdateNeed answers it and clears it.
QZ_API int zarKernel_AreUpdateNeed();
QZ_API void zarKernel_UpdateNeed();

// ---------------------------------------------------------------------------------------
// Frame switches
QZ_API LONG zarKernel_EnableDebugOutput(int enable);
QZ_API void zarKernel_EnableSystemReport(int enable);
QZ_API LONG zarKernel_EnableUserRendering(int enable);
QZ_API void zarKernel_SetPause(int pause);
QZ_API void zarKernel_ShowCursor(int show);
QZ_API void zarKernel_ForceClearBackground(int force);
QZ_API LONG zarKernel_SetBackgroundColor(ULONG argb);
// Depth 1.0, stencil 0, whole target; the device's result.
QZ_API LONG zarKernel_ClearDepthBuffer();
// (x, y) are fractions 0-1 of the window's client rectangle.
QZ_API LONG zarKernel_DrawDebugText(float x, float y, ULONG argb, const char* text);

// ---------------------------------------------------------------------------------------
// Window and device
QZ_API HWND zarKernel_GetWindow();
// The back-buffer size in a window, the mode size in full screen.
QZ_API LONG zarKernel_GetWindowSize(ULONG* width, ULONG* height);
// The IDirect3DDevice8* the render API draws with.
QZ_API void* zarKernel_GetDevice();
// The program's folder (or the current directory), ending in a backslash; out holds 256 bytes.
QZ_API void zarKernel_GetLaunchDirectory(char* out);

// A host that owns the window forwards every message here.
QZ_API LRESULT zarKernel_WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
// The framework's default message handling.
QZ_API LRESULT zarKernel_DefWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
QZ_API LRESULT zarKernel_DefaultWndProcCascade(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// Shows D3DX's text for the result in a message box captioned "D3DX Error".
QZ_API void zarKernel_InterpreteError(LONG result);

// ---------------------------------------------------------------------------------------
// Routine slots: setters, getters and the defaults
QZ_API void zarKernel_SetRenderRoutine(ZARKERNEL_RENDER_ROUTINE routine);
QZ_API ZARKERNEL_RENDER_ROUTINE zarKernel_GetRenderRoutine();
QZ_API void zarKernel_GetRenderRoutine(ZARKERNEL_RENDER_ROUTINE* routine);
QZ_API void zarKernel_SetUpdateRoutine(ZARKERNEL_UPDATE_ROUTINE routine);
QZ_API void zarKernel_SetKeyDownRoutine(ZARKERNEL_KEY_ROUTINE routine);
QZ_API ZARKERNEL_KEY_ROUTINE zarKernel_GetKeyDownRoutine();
QZ_API void zarKernel_SetKeyUpRoutine(ZARKERNEL_KEY_ROUTINE routine);
QZ_API ZARKERNEL_KEY_ROUTINE zarKernel_GetKeyUpRoutine();
QZ_API void zarKernel_SetBeforeRenderRoutine(ZARKERNEL_FRAME_ROUTINE routine);
QZ_API void zarKernel_SetAfterRenderRoutine(ZARKERNEL_FRAME_ROUTINE routine);
QZ_API void zarKernel_SetWndProcCascade(ZARKERNEL_WNDPROC_CASCADE cascade);
QZ_API ZARKERNEL_WNDPROC_CASCADE zarKernel_GetWndProcCascade();
// renderer null installs the built-in arrow; the context is stored either way.
QZ_API void zarKernel_SetupCursorRenderer(ZARKERNEL_CURSOR_RENDERER renderer, void* context);

// Draws "zarKernel_DefaultRenderRoutine()" near the top-left corner.
QZ_API void zarKernel_DefaultRenderRoutine(int paused);
QZ_API void zarKernel_DefaultUpdateRoutine(int unused);
QZ_API void zarKernel_DefaultKeyboardRoutine(HWND window, int key);
