#pragma once
// Private to platform/win: pieces its source files share. Not for other folders.
#include "qz/platform/win32.h"

namespace qz::win {

// Kernel objects behind HANDLEs (files, searches). Every live one is registered so that a
// stale or foreign handle is refused instead of being dereferenced.
struct KernelObject {
    enum Kind { kFile, kFind };
    explicit KernelObject(Kind k) : kind(k) {}
    virtual ~KernelObject() = default;
    Kind kind;
};
HANDLE RegisterObject(KernelObject* object);
// The object behind handle when it is live and of the given kind, else null.
KernelObject* LookupObject(HANDLE handle, KernelObject::Kind kind);
void UnregisterObject(HANDLE handle);

// errno -> the ERROR_* code GetLastError reports.
DWORD ErrorFromErrno(int err);

// Microseconds on the (possibly manual) platform clock.
double NowMicroseconds();

// Key tables (keys.cpp). SetKey answers whether the key was already down (auto-repeat).
int SpecificKey(int vk);
BYTE ScanCodeOf(int vk);
bool SetKey(int vk, bool down);
bool IsKeyDown(int vk);
UINT CharOf(int vk);  // the character a key gives with the current modifiers; 0 for none

// Input and window-manager events, from the SDL event pump or the headless controls
// (window.cpp). Coordinates are screen coordinates.
void InputKey(int vk, bool down);
void InputChar(UINT ch);
void InputMouseMove(int screenX, int screenY);
void InputButton(int button, bool down);
void InputWheel(int delta);
// The pointer left a window (known: the system told where it is now, in screen coordinates).
void InputMouseLeft(HWND window, bool known, int screenX, int screenY);
void EventResized(HWND window, int clientWidth, int clientHeight);
void EventMoved(HWND window, int clientX, int clientY);
void EventMinimized(HWND window);
void EventMaximized(HWND window);
void EventRestored(HWND window);
void EventActivated(HWND window, bool active);
void EventClose(HWND window);
// A quit request from outside (SIGINT, SIGTERM): the first asks the top-level windows to
// close, the second ends the message loop.
void EventQuit();
void EventExposed(HWND window);
HWND WindowFromNative(void* native);

// The SDL side of the window backend (backend_sdl.cpp, or backend_nosdl.cpp in builds
// without SDL). Calls other than Available are made only once it answered true.
namespace sdl {
bool Available(bool quiet);
// Why Available answered false ("" when it did not).
const char* WhyUnavailable();
void* CreateNativeWindow(const char* title, int x, int y, int clientWidth, int clientHeight, DWORD style);
void DestroyNativeWindow(void* native);
void SetTitle(void* native, const char* title);
void SetPlacement(void* native, int clientX, int clientY, int clientWidth, int clientHeight);
void Show(void* native, int command);  // SW_*
bool SetFullScreen(void* native, bool fullScreen, int width, int height);
void SetIcon(void* native, const BYTE* tga, size_t size);
void Pump();                      // turns pending SDL events into the Input/Event calls above
bool Wait(int timeoutMilliseconds);  // true when an event may be pending
void WarpMouse(int screenX, int screenY);
void ShowSystemCursor(bool show);
void ScreenSize(int* width, int* height);
void ClientOrigin(void* native, int* x, int* y);
// The virtual key of an SDL key event (SDL scancode and keycode); 0 for keys we do not map.
int VirtualKeyOf(int scancode, int keycode);
}  // namespace sdl

}  // namespace qz::win
