// Windows, classes, the message queue and the window procedures, for both backends. A
// window is our own object; in the window backend it also owns an SDL window, whose events
// arrive through the Input*/Event* calls below, exactly as the headless controls do.
//
// One thread drives all of this (the host's); nothing here locks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <strings.h>
#include <unordered_set>
#include <vector>

#include "platform/win/internal.h"
#include "platform/win/local.h"
#include "qz/platform/qzplatform.h"

struct HWND__ {};  // windows are qz::win::Window objects; the tag type stays opaque

namespace qz::win {
namespace {

// Frame sizes used by AdjustWindowRect and by every client/window rectangle conversion.
constexpr LONG kBorder = 1;      // WS_BORDER alone
constexpr LONG kFixedFrame = 3;  // WS_DLGFRAME (and so WS_CAPTION)
constexpr LONG kSizingFrame = 4; // WS_THICKFRAME
constexpr LONG kCaption = 19;
constexpr LONG kMenu = 19;
constexpr int kHeadlessScreenWidth = 1024;
constexpr int kHeadlessScreenHeight = 768;

struct WindowClass {
    std::string name;
    UINT style;
    WNDPROC proc;
    HINSTANCE instance;
    HICON icon;
    HCURSOR cursor;
    HBRUSH brush;
};

struct Window : HWND__ {
    std::string className;
    std::string title;
    DWORD style = 0, exStyle = 0;
    RECT rect{};        // window rectangle, screen coordinates
    RECT normalRect{};  // placement to return to from full screen / maximised
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0, id = 0;
    HINSTANCE instance = nullptr;
    HCURSOR classCursor = nullptr;
    HWND parent = nullptr;
    bool visible = false, minimized = false, maximized = false, fullScreen = false, invalid = false;
    void* native = nullptr;
};

struct Listener {
    int id;
    WindowListener fn;
    void* context;
};

struct State {
    int requested = QZ_BACKEND_DEFAULT;
    int backend = QZ_BACKEND_DEFAULT;  // resolved on first need
    std::vector<WindowClass> classes;
    std::unordered_set<Window*> live;
    std::vector<Window*> zorder;  // back = topmost
    std::deque<MSG> queue;
    bool quit = false;
    int quitCode = 0;
    int quitRequests = 0;  // EventQuit calls so far
    HWND active = nullptr, focus = nullptr, capture = nullptr;
    POINT cursor{0, 0};
    HCURSOR currentCursor = nullptr;
    int cursorShowCount = 0;
    std::vector<Listener> listeners;
    int nextListener = 1;
    QZ_MESSAGEBOX_HOOK boxHook = nullptr;
    std::string boxText, boxCaption;
    int boxCount = 0;
};
State& S() {
    static State* s = new State;
    return *s;
}

Window* W(HWND h) {
    auto* w = static_cast<Window*>(h);
    return (h && S().live.count(w)) ? w : nullptr;
}

RECT Insets(DWORD style, bool menu) {
    RECT r{0, 0, 0, 0};
    LONG frame = 0;
    if (style & WS_THICKFRAME)
        frame = kSizingFrame;
    else if (style & WS_DLGFRAME)
        frame = kFixedFrame;
    else if (style & WS_BORDER)
        frame = kBorder;
    r.left = r.right = r.top = r.bottom = frame;
    if ((style & WS_CAPTION) == WS_CAPTION) r.top += kCaption;
    if (menu) r.top += kMenu;
    return r;
}

void ClientSize(const Window* w, int* cw, int* ch) {
    if (w->minimized) {
        *cw = *ch = 0;
        return;
    }
    RECT in = Insets(w->style, false);
    *cw = std::max<LONG>(0, (w->rect.right - w->rect.left) - in.left - in.right);
    *ch = std::max<LONG>(0, (w->rect.bottom - w->rect.top) - in.top - in.bottom);
}

POINT ClientOrigin(const Window* w) {
    RECT in = Insets(w->style, false);
    return POINT{w->rect.left + in.left, w->rect.top + in.top};
}

void Notify(HWND h, int event, int width = 0, int height = 0) {
    std::vector<Listener> copy = S().listeners;  // a listener may remove itself
    for (const Listener& l : copy) l.fn(h, event, width, height, l.context);
}

bool Resolved() { return S().backend != QZ_BACKEND_DEFAULT; }

int ResolveBackend() {
    State& s = S();
    if (s.backend != QZ_BACKEND_DEFAULT) return s.backend;
    int want = s.requested;
    if (const char* env = std::getenv("QZ_PLATFORM")) {
        if (!strcasecmp(env, "headless")) want = QZ_BACKEND_HEADLESS;
        else if (!strcasecmp(env, "window")) want = QZ_BACKEND_WINDOW;
    }
    if (want == QZ_BACKEND_DEFAULT) {
        const char* x = std::getenv("DISPLAY");
        const char* wl = std::getenv("WAYLAND_DISPLAY");
        const bool display = (x && *x) || (wl && *wl);
        want = (display && sdl::Available(true)) ? QZ_BACKEND_WINDOW : QZ_BACKEND_HEADLESS;
        // A display that is named but does not answer is worth a word: the run is invisible.
        if (display && want == QZ_BACKEND_HEADLESS)
            std::fprintf(stderr, "qzKernel: %s; running headless\n", sdl::WhyUnavailable());
    }
    s.backend = want;
    return want;
}

bool WindowBackend() { return ResolveBackend() == QZ_BACKEND_WINDOW; }

void Post(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    MSG m{};
    m.hwnd = h;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    m.time = GetTickCount();
    m.pt = S().cursor;
    S().queue.push_back(m);
}

LRESULT Send(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = W(h);
    return (w && w->proc) ? w->proc(h, msg, wp, lp) : 0;
}

// Sent for calls the program makes, posted for what the user or window manager does.
void Deliver(bool post, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (post)
        Post(h, msg, wp, lp);
    else
        Send(h, msg, wp, lp);
}

void RaiseToTop(Window* w) {
    auto& z = S().zorder;
    for (size_t i = 0; i < z.size(); ++i)
        if (z[i] == w) {
            z.erase(z.begin() + long(i));
            break;
        }
    z.push_back(w);
}

void Activate(HWND h, bool post) {
    State& s = S();
    if (s.active == h) return;
    HWND old = s.active;
    const HWND oldFocus = s.focus;
    s.active = h;
    if (old && W(old)) {
        Notify(old, kWindowDeactivate);
        Deliver(post, old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, W(old)->minimized ? 1 : 0), (LPARAM)h);
        if (!h) Deliver(post, old, WM_ACTIVATEAPP, FALSE, 0);
    }
    if (Window* w = W(h)) {
        RaiseToTop(w);
        s.focus = h;
        Notify(h, kWindowActivate);
        if (!old) Deliver(post, h, WM_ACTIVATEAPP, TRUE, 0);
        Deliver(post, h, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, w->minimized ? 1 : 0), (LPARAM)old);
    } else {
        s.focus = nullptr;
    }
    // The keyboard focus moves with the activation, after WM_ACTIVATE, as on Windows (hosts
    // release held keys on WM_KILLFOCUS).
    const HWND focus = s.focus;
    if (focus != oldFocus) {
        if (W(oldFocus)) Deliver(post, oldFocus, WM_KILLFOCUS, (WPARAM)focus, 0);
        if (W(focus)) Deliver(post, focus, WM_SETFOCUS, (WPARAM)oldFocus, 0);
    }
}

void SizeMessage(Window* w, bool post) {
    int cw, ch;
    ClientSize(w, &cw, &ch);
    WPARAM type = w->minimized ? SIZE_MINIMIZED : w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
    Deliver(post, w, WM_SIZE, type, MAKELPARAM(cw, ch));
}

void SetClientSize(Window* w, int cw, int ch) {
    RECT in = Insets(w->style, false);
    w->rect.right = w->rect.left + in.left + cw + in.right;
    w->rect.bottom = w->rect.top + in.top + ch + in.bottom;
}

void SyncNative(Window* w) {
    if (!w->native) return;
    int cw, ch;
    ClientSize(w, &cw, &ch);
    POINT o = ClientOrigin(w);
    sdl::SetPlacement(w->native, o.x, o.y, cw, ch);
}

void Minimize(Window* w, bool post) {
    if (w->minimized) return;
    w->minimized = true;
    if (w->native && !post) sdl::Show(w->native, SW_MINIMIZE);
    Notify(w, kWindowMinimize);
    SizeMessage(w, post);
    if (S().active == w) Activate(nullptr, post);
}

void Restore(Window* w, bool post) {
    if (!w->minimized && !w->maximized) return;
    const bool wasMinimized = w->minimized;
    w->minimized = false;
    if (!wasMinimized && w->maximized) {
        w->maximized = false;
        w->rect = w->normalRect;
        SyncNative(w);
    }
    if (w->native && !post) sdl::Show(w->native, SW_RESTORE);
    int cw, ch;
    ClientSize(w, &cw, &ch);
    Notify(w, wasMinimized ? kWindowRestore : kWindowResize, cw, ch);
    SizeMessage(w, post);
    Activate(w, post);
}

void ScreenSizeNow(int* w, int* h) {
    if (WindowBackend() && sdl::Available(true)) {
        sdl::ScreenSize(w, h);
    } else {
        *w = kHeadlessScreenWidth;
        *h = kHeadlessScreenHeight;
    }
}

// The window that receives mouse input at a screen point: the capture, else the topmost
// visible, restored window whose client area holds the point.
Window* MouseTarget(POINT p) {
    State& s = S();
    if (Window* c = W(s.capture)) return c;
    for (auto it = s.zorder.rbegin(); it != s.zorder.rend(); ++it) {
        Window* w = *it;
        if (!w->visible || w->minimized) continue;
        int cw, ch;
        ClientSize(w, &cw, &ch);
        POINT o = ClientOrigin(w);
        if (p.x >= o.x && p.y >= o.y && p.x < o.x + cw && p.y < o.y + ch) return w;
    }
    return nullptr;
}

WPARAM MouseKeys() {
    WPARAM mk = 0;
    if (IsKeyDown(VK_LBUTTON)) mk |= MK_LBUTTON;
    if (IsKeyDown(VK_RBUTTON)) mk |= MK_RBUTTON;
    if (IsKeyDown(VK_MBUTTON)) mk |= MK_MBUTTON;
    if (IsKeyDown(VK_XBUTTON1)) mk |= MK_XBUTTON1;
    if (IsKeyDown(VK_XBUTTON2)) mk |= MK_XBUTTON2;
    if (IsKeyDown(VK_SHIFT)) mk |= MK_SHIFT;
    if (IsKeyDown(VK_CONTROL)) mk |= MK_CONTROL;
    return mk;
}

LPARAM ClientPoint(Window* w, POINT screen) {
    POINT o = ClientOrigin(w);
    return MAKELPARAM(WORD(SHORT(screen.x - o.x)), WORD(SHORT(screen.y - o.y)));
}

bool Matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
    if (filter == (HWND)(LONG_PTR)-1) {
        if (m.hwnd) return false;
    } else if (filter && m.hwnd != filter) {
        return false;
    }
    return (lo == 0 && hi == 0) || (m.message >= lo && m.message <= hi);
}

// A procedure may call back into the pump while it handles a message the pump sent (the
// kernel reads the cursor inside WM_SETCURSOR); pumping again there would post later events
// ahead of the one being handled.
bool gPumping = false;

void PumpBackend() {
    if (gPumping || !Resolved() || S().backend != QZ_BACKEND_WINDOW || S().live.empty()) return;
    gPumping = true;
    sdl::Pump();
    gPumping = false;
}

struct StockObject {
    int index;
};
StockObject gStock[6] = {{0}, {1}, {2}, {3}, {4}, {5}};
char gArrowCursor, gApplicationIcon;

}  // namespace

// ---------------------------------------------------------------------------------------
// Events from the backends

void InputKey(int vk, bool down) {
    if (vk <= 0 || vk > 255) return;
    const bool wasDown = SetKey(vk, down);
    HWND target = S().focus;
    if (!W(target)) return;
    int generic = vk;
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) generic = VK_SHIFT;
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) generic = VK_CONTROL;
    if (vk == VK_LMENU || vk == VK_RMENU) generic = VK_MENU;
    const bool alt = IsKeyDown(VK_MENU);
    const bool sys = (alt && !IsKeyDown(VK_CONTROL)) || generic == VK_MENU || vk == VK_F10;
    BYTE scan = ScanCodeOf(vk);
    DWORD lp = 1u | (DWORD(scan & 0x7F) << 16) | ((scan & 0x80) ? (1u << 24) : 0) | (alt ? (1u << 29) : 0) |
               ((down ? wasDown : true) ? (1u << 30) : 0) | (down ? 0 : (1u << 31));
    UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    Post(target, msg, WPARAM(generic), LPARAM(lp));
}

void InputChar(UINT ch) {
    HWND target = S().focus;
    if (!W(target)) return;
    // Alt with a key is a menu shortcut, not typing (Ctrl+Alt is AltGr and types).
    if (IsKeyDown(VK_MENU) && !IsKeyDown(VK_CONTROL))
        Post(target, WM_SYSCHAR, ch, LPARAM(1u | (1u << 29)));
    else
        Post(target, WM_CHAR, ch, 1);
}

void InputMouseMove(int x, int y) {
    State& s = S();
    s.cursor = POINT{x, y};
    Window* w = MouseTarget(s.cursor);
    if (!w) return;
    if (!W(s.capture)) Send(w, WM_SETCURSOR, (WPARAM)static_cast<HWND>(w), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    if (!W(w)) return;  // the cursor handler may have destroyed it
    Post(w, WM_MOUSEMOVE, MouseKeys(), ClientPoint(w, s.cursor));
}

// Without a position from the system, the pointer is put just outside the nearest edge of
// the client area: what matters to callers of GetCursorPos (the kernel draws its cursor each
// frame where that lies inside) is that it is no longer inside.
void InputMouseLeft(HWND h, bool known, int screenX, int screenY) {
    State& s = S();
    Window* w = W(h);
    if (!w || W(s.capture)) return;  // a captured pointer keeps reporting its moves
    POINT p = known ? POINT{screenX, screenY} : s.cursor;
    int cw, ch;
    ClientSize(w, &cw, &ch);
    const POINT o = ClientOrigin(w);
    if (p.x >= o.x && p.y >= o.y && p.x < o.x + cw && p.y < o.y + ch) {
        const LONG left = p.x - o.x, right = o.x + cw - 1 - p.x, top = p.y - o.y, bottom = o.y + ch - 1 - p.y;
        const LONG nearest = std::min(std::min(left, right), std::min(top, bottom));
        if (nearest == left) p.x = o.x - 1;
        else if (nearest == right) p.x = o.x + cw;
        else if (nearest == top) p.y = o.y - 1;
        else p.y = o.y + ch;
    }
    InputMouseMove(p.x, p.y);
}

void InputButton(int button, bool down) {
    static const int kVk[5] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    static const UINT kDown[5] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_XBUTTONDOWN, WM_XBUTTONDOWN};
    static const UINT kUp[5] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP, WM_XBUTTONUP, WM_XBUTTONUP};
    if (button < 0 || button > 4) return;
    SetKey(kVk[button], down);
    Window* w = MouseTarget(S().cursor);
    if (!w) return;
    WPARAM wp = MouseKeys();
    if (button >= 3) wp = MAKEWPARAM(WORD(wp), button == 3 ? XBUTTON1 : XBUTTON2);
    Post(w, down ? kDown[button] : kUp[button], wp, ClientPoint(w, S().cursor));
}

void InputWheel(int delta) {
    HWND target = S().focus;
    if (!W(target)) return;
    POINT p = S().cursor;
    Post(target, WM_MOUSEWHEEL, MAKEWPARAM(WORD(MouseKeys()), WORD(SHORT(delta))),
         MAKELPARAM(WORD(SHORT(p.x)), WORD(SHORT(p.y))));
}

void EventResized(HWND h, int cw, int ch) {
    Window* w = W(h);
    if (!w || cw < 0 || ch < 0) return;
    int ow, oh;
    ClientSize(w, &ow, &oh);
    if (!w->minimized && ow == cw && oh == ch) return;
    SetClientSize(w, cw, ch);
    Notify(h, kWindowResize, cw, ch);
    SizeMessage(w, true);
}

void EventMoved(HWND h, int cx, int cy) {
    Window* w = W(h);
    if (!w) return;
    POINT o = ClientOrigin(w);
    if (o.x == cx && o.y == cy) return;
    w->rect.left += cx - o.x;
    w->rect.right += cx - o.x;
    w->rect.top += cy - o.y;
    w->rect.bottom += cy - o.y;
    Post(h, WM_MOVE, 0, MAKELPARAM(WORD(SHORT(cx)), WORD(SHORT(cy))));
}

void EventMinimized(HWND h) {
    if (Window* w = W(h)) Minimize(w, true);
}
// The window manager maximised the window; its new size follows as a resize, which then
// reports SIZE_MAXIMIZED.
void EventMaximized(HWND h) {
    Window* w = W(h);
    if (!w || w->maximized) return;
    if (!w->minimized) w->normalRect = w->rect;
    w->minimized = false;
    w->maximized = true;
    SizeMessage(w, true);
}
void EventRestored(HWND h) {
    if (Window* w = W(h)) Restore(w, true);
}
void EventActivated(HWND h, bool active) {
    if (!W(h)) return;
    if (active)
        Activate(h, true);
    else if (S().active == h)
        Activate(nullptr, true);
}
void EventClose(HWND h) {
    if (W(h)) Post(h, WM_CLOSE, 0, 0);
}
void EventQuit() {
    // The first request goes the way the close button does, so that the host decides; one
    // that refuses (or hangs in its cascade) is ended by the next.
    State& s = S();
    if (s.quitRequests++ == 0) {
        for (Window* w : s.zorder)
            if (!w->parent) Post(w, WM_CLOSE, 0, 0);
    } else {
        PostQuitMessage(0);
    }
}
void EventExposed(HWND h) {
    if (Window* w = W(h)) w->invalid = true;
}

HWND WindowFromNative(void* native) {
    for (Window* w : S().live)
        if (w->native == native) return w;
    return nullptr;
}

}  // namespace qz::win

using namespace qz::win;

// ---------------------------------------------------------------------------------------
// Internal interface

bool qz::win::IsHeadless() { return ResolveBackend() == QZ_BACKEND_HEADLESS; }

void qz::win::PrepareWindowSystem() {
    if (WindowBackend()) sdl::Available(false);
}

void* qz::win::SDLWindow(HWND h) {
    Window* w = W(h);
    return w ? w->native : nullptr;
}

bool qz::win::GetClientSize(HWND h, int* width, int* height) {
    Window* w = W(h);
    if (!w) return false;
    int cw, ch;
    ClientSize(w, &cw, &ch);
    if (width) *width = cw;
    if (height) *height = ch;
    return true;
}

bool qz::win::IsFullScreen(HWND h) {
    Window* w = W(h);
    return w && w->fullScreen;
}

bool qz::win::SetFullScreen(HWND h, bool fullScreen, int width, int height) {
    Window* w = W(h);
    if (!w) return false;
    if (fullScreen) {
        if (width <= 0 || height <= 0) return false;
        if (w->native && !sdl::SetFullScreen(w->native, true, width, height)) return false;
        if (!w->fullScreen) w->normalRect = w->rect;
        w->fullScreen = true;
        RECT in = Insets(w->style, false);
        w->rect = RECT{-in.left, -in.top, width + in.right, height + in.bottom};
    } else {
        if (!w->fullScreen) return true;
        if (w->native) sdl::SetFullScreen(w->native, false, 0, 0);
        w->fullScreen = false;
        w->rect = w->normalRect;
        SyncNative(w);
    }
    int cw, ch;
    ClientSize(w, &cw, &ch);
    Notify(h, kWindowResize, cw, ch);
    SizeMessage(w, false);
    return true;
}

int qz::win::AddWindowListener(WindowListener listener, void* context) {
    if (!listener) return 0;
    State& s = S();
    s.listeners.push_back(Listener{s.nextListener, listener, context});
    return s.nextListener++;
}

void qz::win::RemoveWindowListener(int id) {
    auto& l = S().listeners;
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i].id == id) {
            l.erase(l.begin() + long(i));
            return;
        }
}

// ---------------------------------------------------------------------------------------
// Backend choice and test controls

void qzPlatform_SetBackend(int backend) {
    State& s = S();
    if (!s.live.empty()) return;  // too late: windows exist on the resolved backend
    s.requested = backend;
    s.backend = QZ_BACKEND_DEFAULT;
}

int qzPlatform_GetBackend() { return ResolveBackend(); }

void qzPlatform_SetMessageBoxHook(QZ_MESSAGEBOX_HOOK hook) { S().boxHook = hook; }
LPCSTR qzPlatform_LastMessageBoxText() { return S().boxText.c_str(); }
LPCSTR qzPlatform_LastMessageBoxCaption() { return S().boxCaption.c_str(); }
int qzPlatform_MessageBoxCount() { return S().boxCount; }
void qzPlatform_ClearMessageBoxes() {
    S().boxText.clear();
    S().boxCaption.clear();
    S().boxCount = 0;
}

void qzPlatform_KeyEvent(int virtualKey, BOOL down) { InputKey(virtualKey, down != 0); }
void qzPlatform_MouseMove(int screenX, int screenY) { InputMouseMove(screenX, screenY); }
void qzPlatform_MouseButton(int button, BOOL down) { InputButton(button, down != 0); }
void qzPlatform_MouseWheel(int delta) { InputWheel(delta); }

void qzPlatform_ResizeWindow(HWND h, int cw, int ch) {
    Window* w = W(h);
    if (!w) return;
    if (w->minimized) Restore(w, true);
    EventResized(h, cw, ch);
    SyncNative(w);
}
void qzPlatform_MinimizeWindow(HWND h) {
    if (Window* w = W(h)) {
        if (w->native) sdl::Show(w->native, SW_MINIMIZE);
        Minimize(w, true);
    }
}
void qzPlatform_RestoreWindow(HWND h) {
    if (Window* w = W(h)) {
        if (w->native) sdl::Show(w->native, SW_RESTORE);
        Restore(w, true);
    }
}
void qzPlatform_ActivateWindow(HWND h, BOOL active) { EventActivated(h, active != 0); }
void qzPlatform_CloseWindow(HWND h) { EventClose(h); }

// ---------------------------------------------------------------------------------------
// Classes and windows

ATOM RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = S();
    for (const WindowClass& c : s.classes)
        if (!strcasecmp(c.name.c_str(), wc->lpszClassName) && c.instance == wc->hInstance) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    s.classes.push_back(WindowClass{wc->lpszClassName, wc->style, wc->lpfnWndProc, wc->hInstance, wc->hIcon,
                                    wc->hCursor, wc->hbrBackground});
    return ATOM(0xC000 + s.classes.size());
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE instance) {
    State& s = S();
    if (!className) return FALSE;
    for (size_t i = 0; i < s.classes.size(); ++i) {
        if (strcasecmp(s.classes[i].name.c_str(), className) || s.classes[i].instance != instance) continue;
        for (Window* w : s.live)
            if (!strcasecmp(w->className.c_str(), className)) {
                SetLastError(ERROR_ACCESS_DENIED);  // windows of the class still exist
                return FALSE;
            }
        s.classes.erase(s.classes.begin() + long(i));
        return TRUE;
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                    HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    State& s = S();
    const WindowClass* cls = nullptr;
    for (const WindowClass& c : s.classes)
        if (className && !strcasecmp(c.name.c_str(), className)) {
            cls = &c;
            if (c.instance == instance) break;
        }
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return nullptr;
    }
    const bool windowed = WindowBackend();
    if (windowed && !sdl::Available(false)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
        width = 640;
        height = 480;
    }
    auto* w = new Window;
    w->className = cls->name;
    w->title = title ? title : "";
    w->style = style & ~DWORD(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = exStyle;
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    w->normalRect = w->rect;
    w->proc = cls->proc;
    w->instance = instance;
    w->classCursor = cls->cursor;
    w->parent = parent;
    w->id = (LONG_PTR)menu;
    if (windowed) {
        int cw, ch;
        ClientSize(w, &cw, &ch);
        POINT o = ClientOrigin(w);
        w->native = sdl::CreateNativeWindow(w->title.c_str(), o.x, o.y, std::max(1, cw), std::max(1, ch), style);
        if (!w->native) {
            delete w;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (cls->icon) {
            HRSRC icon = reinterpret_cast<HRSRC>(cls->icon);
            if (DWORD size = SizeofResource(qz::win::KernelModule(), icon))
                sdl::SetIcon(w->native, static_cast<const BYTE*>(LockResource(LoadResource(qz::win::KernelModule(), icon))),
                             size);
        }
    }
    s.live.insert(w);
    s.zorder.insert(s.zorder.begin(), w);

    CREATESTRUCT cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.style = LONG(style);
    cs.lpszName = w->title.c_str();
    cs.lpszClass = w->className.c_str();
    cs.dwExStyle = exStyle;
    Send(w, WM_NCCREATE, 0, (LPARAM)&cs);
    if (!W(w) || Send(w, WM_CREATE, 0, (LPARAM)&cs) == -1) {
        if (W(w)) DestroyWindow(w);
        return nullptr;
    }
    if (!W(w)) return nullptr;
    SizeMessage(w, false);
    POINT o = ClientOrigin(w);
    Send(w, WM_MOVE, 0, MAKELPARAM(WORD(SHORT(o.x)), WORD(SHORT(o.y))));
    if (W(w) && (style & WS_VISIBLE)) {
        ShowWindow(w, (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    }
    return W(w) ? static_cast<HWND>(w) : nullptr;
}

HWND CreateWindow(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height, HWND parent,
                  HMENU menu, HINSTANCE instance, LPVOID param) {
    return CreateWindowEx(0, className, title, style, x, y, width, height, parent, menu, instance, param);
}

BOOL DestroyWindow(HWND h) {
    Window* w = W(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    State& s = S();
    Notify(h, kWindowDestroy);
    if (s.active == h) Activate(nullptr, false);
    if (s.focus == h) s.focus = nullptr;
    if (s.capture == h) s.capture = nullptr;
    Send(h, WM_DESTROY, 0, 0);
    Send(h, WM_NCDESTROY, 0, 0);
    if (!W(h)) return TRUE;  // destroyed again from inside WM_DESTROY
    for (auto it = s.queue.begin(); it != s.queue.end();)
        it = (it->hwnd == h) ? s.queue.erase(it) : it + 1;
    for (size_t i = 0; i < s.zorder.size(); ++i)
        if (s.zorder[i] == w) {
            s.zorder.erase(s.zorder.begin() + long(i));
            break;
        }
    s.live.erase(w);
    if (w->native) sdl::DestroyNativeWindow(w->native);
    delete w;
    return TRUE;
}

BOOL IsWindow(HWND h) { return W(h) ? TRUE : FALSE; }

BOOL ShowWindow(HWND h, int command) {
    Window* w = W(h);
    if (!w) return FALSE;
    const BOOL wasVisible = w->visible;
    switch (command) {
        case SW_HIDE:
            if (!w->visible) break;
            w->visible = false;
            if (w->native) sdl::Show(w->native, SW_HIDE);
            Send(h, WM_SHOWWINDOW, FALSE, 0);
            if (S().active == h) Activate(nullptr, false);
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            if (!w->visible) {
                w->visible = true;
                if (w->native) sdl::Show(w->native, SW_SHOW);
            }
            Minimize(w, false);
            break;
        case SW_MAXIMIZE: {
            if (!w->visible) {
                w->visible = true;
                if (w->native) sdl::Show(w->native, SW_SHOW);
                Send(h, WM_SHOWWINDOW, TRUE, 0);
            }
            if (!w->maximized) {
                w->normalRect = w->rect;
                w->minimized = false;
                w->maximized = true;
                int sw, sh;
                ScreenSizeNow(&sw, &sh);
                RECT in = Insets(w->style, false);
                w->rect = RECT{-in.left, -in.top, sw + in.right, sh + in.bottom};
                SyncNative(w);
                if (w->native) sdl::Show(w->native, SW_MAXIMIZE);
                int cw, ch;
                ClientSize(w, &cw, &ch);
                Notify(h, kWindowResize, cw, ch);
                SizeMessage(w, false);
            }
            Activate(h, false);
            break;
        }
        default: {  // the showing commands
            if (!w->visible) {
                w->visible = true;
                w->invalid = true;
                if (w->native) sdl::Show(w->native, SW_SHOW);
                Send(h, WM_SHOWWINDOW, TRUE, 0);
            }
            if (command == SW_RESTORE || command == SW_SHOWNORMAL) Restore(w, false);
            if (command != SW_SHOWNOACTIVATE && W(h)) Activate(h, false);
            break;
        }
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND h) {
    Window* w = W(h);
    if (!w) return FALSE;
    if (w->invalid && w->visible) {
        w->invalid = false;
        Send(h, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL IsIconic(HWND h) {
    Window* w = W(h);
    return (w && w->minimized) ? TRUE : FALSE;
}
BOOL IsZoomed(HWND h) {
    Window* w = W(h);
    return (w && w->maximized) ? TRUE : FALSE;
}
BOOL IsWindowVisible(HWND h) {
    Window* w = W(h);
    return (w && w->visible) ? TRUE : FALSE;
}

BOOL SetWindowText(HWND h, LPCSTR text) {
    Window* w = W(h);
    if (!w) return FALSE;
    w->title = text ? text : "";
    if (w->native) sdl::SetTitle(w->native, w->title.c_str());
    return TRUE;
}

int GetWindowText(HWND h, LPSTR text, int max) {
    Window* w = W(h);
    if (!w || !text || max <= 0) return 0;
    int n = std::min<int>(int(w->title.size()), max - 1);
    std::memcpy(text, w->title.data(), size_t(n));
    text[n] = 0;
    return n;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD) {
    if (!rect) return FALSE;
    RECT in = Insets(style, menu != 0);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL GetClientRect(HWND h, RECT* rect) {
    Window* w = W(h);
    if (!w || !rect) return FALSE;
    int cw, ch;
    ClientSize(w, &cw, &ch);
    *rect = RECT{0, 0, cw, ch};
    return TRUE;
}

BOOL GetWindowRect(HWND h, RECT* rect) {
    Window* w = W(h);
    if (!w || !rect) return FALSE;
    *rect = w->rect;
    return TRUE;
}

BOOL SetWindowPos(HWND h, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    Window* w = W(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
        if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~DWORD(WS_EX_TOPMOST);
    }
    RECT old = w->rect;
    int ow, oh;
    ClientSize(w, &ow, &oh);
    if (!(flags & SWP_NOMOVE)) {
        w->rect.right += x - w->rect.left;
        w->rect.bottom += y - w->rect.top;
        w->rect.left = x;
        w->rect.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        w->rect.right = w->rect.left + std::max(0, cx);
        w->rect.bottom = w->rect.top + std::max(0, cy);
    }
    const bool moved = old.left != w->rect.left || old.top != w->rect.top;
    int cw, ch;
    ClientSize(w, &cw, &ch);
    const bool sized = cw != ow || ch != oh;
    if (moved || sized || (flags & SWP_FRAMECHANGED)) SyncNative(w);
    if (moved) {
        POINT o = ClientOrigin(w);
        Send(h, WM_MOVE, 0, MAKELPARAM(WORD(SHORT(o.x)), WORD(SHORT(o.y))));
    }
    if (sized && W(h)) {
        Notify(h, kWindowResize, cw, ch);
        SizeMessage(w, false);
    }
    if (W(h) && (flags & SWP_SHOWWINDOW)) ShowWindow(h, (flags & SWP_NOACTIVATE) ? SW_SHOWNOACTIVATE : SW_SHOW);
    if (W(h) && (flags & SWP_HIDEWINDOW)) ShowWindow(h, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND h, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(h, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND GetActiveWindow() { return S().active; }
HWND SetActiveWindow(HWND h) {
    HWND old = S().active;
    if (W(h)) Activate(h, false);
    return old;
}
HWND GetForegroundWindow() { return S().active; }
BOOL SetForegroundWindow(HWND h) {
    if (!W(h)) return FALSE;
    Activate(h, false);
    return TRUE;
}
HWND GetFocus() { return S().focus; }
HWND SetFocus(HWND h) {
    State& s = S();
    HWND old = s.focus;
    if (h && !W(h)) return nullptr;
    if (old == h) return old;
    if (W(old)) Send(old, WM_KILLFOCUS, (WPARAM)h, 0);
    s.focus = h;
    if (W(h)) Send(h, WM_SETFOCUS, (WPARAM)old, 0);
    return old;
}

LONG_PTR SetWindowLong(HWND h, int index, LONG_PTR value) {
    Window* w = W(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    switch (index) {
        case GWL_WNDPROC:
            old = (LONG_PTR)w->proc;
            w->proc = (WNDPROC)value;
            break;
        case GWL_STYLE:
            old = LONG_PTR(w->style);
            w->style = DWORD(value) & ~DWORD(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
            break;
        case GWL_EXSTYLE:
            old = LONG_PTR(w->exStyle);
            w->exStyle = DWORD(value);
            break;
        case GWL_USERDATA:
            old = w->userData;
            w->userData = value;
            break;
        case GWL_ID:
            old = w->id;
            w->id = value;
            break;
        case GWL_HINSTANCE:
            old = (LONG_PTR)w->instance;
            w->instance = (HINSTANCE)value;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
    }
    SetLastError(NO_ERROR);
    return old;
}

LONG_PTR GetWindowLong(HWND h, int index) {
    Window* w = W(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
        case GWL_WNDPROC: return (LONG_PTR)w->proc;
        case GWL_STYLE:
            return LONG_PTR(w->style | (w->visible ? WS_VISIBLE : 0) | (w->minimized ? WS_MINIMIZE : 0) |
                            (w->maximized ? WS_MAXIMIZE : 0));
        case GWL_EXSTYLE: return LONG_PTR(w->exStyle);
        case GWL_USERDATA: return w->userData;
        case GWL_ID: return w->id;
        case GWL_HINSTANCE: return (LONG_PTR)w->instance;
        default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

int GetSystemMetrics(int index) {
    int w, h;
    ScreenSizeNow(&w, &h);
    if (index == SM_CXSCREEN) return w;
    if (index == SM_CYSCREEN) return h;
    return 0;
}

BOOL ClientToScreen(HWND h, POINT* p) {
    Window* w = W(h);
    if (!w || !p) return FALSE;
    POINT o = ClientOrigin(w);
    p->x += o.x;
    p->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND h, POINT* p) {
    Window* w = W(h);
    if (!w || !p) return FALSE;
    POINT o = ClientOrigin(w);
    p->x -= o.x;
    p->y -= o.y;
    return TRUE;
}

BOOL InvalidateRect(HWND h, const RECT*, BOOL) {
    if (!h) {
        for (Window* w : S().live) w->invalid = true;
        return TRUE;
    }
    Window* w = W(h);
    if (!w) return FALSE;
    w->invalid = true;
    return TRUE;
}

BOOL ValidateRect(HWND h, const RECT*) {
    Window* w = W(h);
    if (!w) return FALSE;
    w->invalid = false;
    return TRUE;
}

HGDIOBJ GetStockObject(int object) {
    if (object < 0 || object > 5) return nullptr;
    return &gStock[object];
}

// ---------------------------------------------------------------------------------------
// Messages

LRESULT DefWindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = W(h);
    if (!w) return 0;
    switch (msg) {
        case WM_NCCREATE: return TRUE;
        case WM_CLOSE: DestroyWindow(h); return 0;
        case WM_SYSCOMMAND:
            switch (wp & 0xFFF0) {
                case SC_CLOSE: Send(h, WM_CLOSE, 0, 0); break;
                case SC_MINIMIZE: ShowWindow(h, SW_MINIMIZE); break;
                case SC_MAXIMIZE: ShowWindow(h, SW_MAXIMIZE); break;
                case SC_RESTORE: ShowWindow(h, SW_RESTORE); break;
                default: break;
            }
            return 0;
        case WM_SYSKEYDOWN:
            if (wp == VK_F4 && (lp & (1 << 29))) Post(h, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_SETCURSOR:
            if (LOWORD(lp) == HTCLIENT && w->classCursor) {
                SetCursor(w->classCursor);
                return TRUE;
            }
            return FALSE;
        case WM_PAINT: w->invalid = false; return 0;
        case WM_ERASEBKGND: return 1;
        case WM_NCHITTEST: return HTCLIENT;
        case WM_ACTIVATE:
            if (LOWORD(wp) != WA_INACTIVE) S().focus = h;
            return 0;
        default: return 0;
    }
}

LRESULT CallWindowProc(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return proc ? proc(h, msg, wp, lp) : 0;
}

BOOL PeekMessage(MSG* msg, HWND h, UINT lo, UINT hi, UINT remove) {
    if (!msg) return FALSE;
    PumpBackend();
    State& s = S();
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (!Matches(*it, h, lo, hi)) continue;
        *msg = *it;
        if (remove & PM_REMOVE) s.queue.erase(it);
        return TRUE;
    }
    // WM_QUIT comes once the posted messages are gone, whatever the filter.
    if (s.quit) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = WPARAM(s.quitCode);
        msg->time = GetTickCount();
        msg->pt = s.cursor;
        if (remove & PM_REMOVE) s.quit = false;
        return TRUE;
    }
    // Paint requests last. Taking one validates the window, so that a procedure which does
    // not validate it is not flooded with WM_PAINT.
    for (Window* w : s.zorder) {
        if (!w->invalid || !w->visible || w->minimized) continue;
        MSG paint{};
        paint.hwnd = w;
        paint.message = WM_PAINT;
        paint.time = GetTickCount();
        paint.pt = s.cursor;
        if (!Matches(paint, h, lo, hi)) continue;
        *msg = paint;
        if (remove & PM_REMOVE) w->invalid = false;
        return TRUE;
    }
    return FALSE;
}

BOOL GetMessage(MSG* msg, HWND h, UINT lo, UINT hi) {
    if (!msg) return -1;
    for (;;) {
        if (PeekMessage(msg, h, lo, hi, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
        // Headless, with one thread, nothing can arrive while we wait: say so instead of
        // blocking for ever.
        if (!WindowBackend() || S().live.empty()) {
            *msg = MSG{};  // a loop that dispatches anyway must not replay its last message
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        sdl::Wait(100);
    }
}

// Nonzero for every key message, whether or not it gives a character (as documented).
BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    const UINT m = msg->message;
    if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN) return FALSE;
    const int vk = int(msg->wParam);
    UINT ch = CharOf(vk);
    // The window backend gets printable characters from the system's text input (which knows
    // the keyboard layout); only control characters come from here.
    if (ch && !(WindowBackend() && ch >= 0x20))
        Post(msg->hwnd, m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, msg->lParam);
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg || !W(msg->hwnd)) return 0;
    return Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (!W(h)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return Send(h, msg, wp, lp);
}

BOOL PostMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (h && !W(h)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Post(h, msg, wp, lp);
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    S().quit = true;
    S().quitCode = exitCode;
}

// ---------------------------------------------------------------------------------------
// Cursor and capture

BOOL GetCursorPos(POINT* p) {
    if (!p) return FALSE;
    PumpBackend();
    *p = S().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    if (WindowBackend() && sdl::Available(true) && !S().live.empty()) sdl::WarpMouse(x, y);
    InputMouseMove(x, y);
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    State& s = S();
    HCURSOR old = s.currentCursor;
    s.currentCursor = cursor;
    if (WindowBackend() && !s.live.empty()) sdl::ShowSystemCursor(cursor != nullptr && s.cursorShowCount >= 0);
    return old;
}

HCURSOR LoadCursor(HINSTANCE, LPCSTR name) {
    // Every stock cursor is drawn as the system's arrow.
    if (IS_INTRESOURCE(name)) return reinterpret_cast<HCURSOR>(&gArrowCursor);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
    if (!name) return nullptr;
    if (name == IDI_APPLICATION) return reinterpret_cast<HICON>(&gApplicationIcon);
    // A library icon is the resource itself; the window backend gives it to the SDL window.
    HRSRC r = FindResource(instance ? instance : qz::win::KernelModule(), name, RT_ICON);
    return reinterpret_cast<HICON>(r);
}

int ShowCursor(BOOL show) {
    State& s = S();
    s.cursorShowCount += show ? 1 : -1;
    if (WindowBackend() && !s.live.empty()) sdl::ShowSystemCursor(s.cursorShowCount >= 0 && s.currentCursor);
    return s.cursorShowCount;
}

HWND SetCapture(HWND h) {
    State& s = S();
    HWND old = s.capture;
    s.capture = W(h) ? h : nullptr;
    // The window that loses the capture is told, with the one that takes it.
    if (old != s.capture && W(old)) Send(old, WM_CAPTURECHANGED, 0, (LPARAM)s.capture);
    return old;
}

BOOL ReleaseCapture() {
    State& s = S();
    HWND old = s.capture;
    s.capture = nullptr;
    if (W(old)) Send(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() { return S().capture; }

// ---------------------------------------------------------------------------------------
// Message boxes

int MessageBox(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    State& s = S();
    s.boxText = text ? text : "";
    s.boxCaption = caption ? caption : "Error";
    ++s.boxCount;
    std::fprintf(stderr, "[%s] %s\n", s.boxCaption.c_str(), s.boxText.c_str());
    if (s.boxHook) return s.boxHook(s.boxText.c_str(), s.boxCaption.c_str(), type);
    const UINT buttons = type & 0xF;
    return (buttons == MB_YESNO || buttons == 3 /* yes, no, cancel */) ? IDYES : IDOK;
}
