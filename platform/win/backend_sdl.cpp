// The window backend's SDL side: native windows prepared for an OpenGL 4.5 core context, and
// the translation of SDL events into the Input*/Event* calls of window.cpp.
#include <SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/local.h"

namespace qz::win::sdl {
namespace {

// Result of the one attempt that Available makes. gTried is set before the attempt, so a failure
// is final for the process; gWhy then keeps the reason, and stays empty on success.
bool gTried = false, gReady = false;
std::string gWhy;

// SDL falls back to drivers that show nothing when no window system answers; those are
// no display, unless someone asked for one by name (the backend's own tests do).
std::string CheckDriver() {
    // Needs the video subsystem running, since the driver is known only after SDL has picked one.
    // An empty result means the driver is acceptable; any other text is the reason to refuse it.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (SDL_strcmp(driver, "offscreen") != 0 && SDL_strcmp(driver, "dummy") != 0)) return "";
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    // SDL_VIDEODRIVER=dummy accepts the dummy driver, in any letter case. Without that request the
    // same driver counts as a failure.
    if (asked && SDL_strcasecmp(asked, driver) == 0) return "";
    const char* x = SDL_getenv("DISPLAY");
    const char* wl = SDL_getenv("WAYLAND_DISPLAY");
    std::string named;
    // Names the displays that were set but did not work, such as "DISPLAY=:1,
    // WAYLAND_DISPLAY=wayland-0", so the message shows which setting to look at.
    if (x && *x) named += std::string("DISPLAY=") + x;
    if (wl && *wl) named += (named.empty() ? "" : ", ") + std::string("WAYLAND_DISPLAY=") + wl;
    if (named.empty()) return "no usable display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return "no usable display: " + named + " does not answer (SDL found only its '" + driver +
           "' driver, which shows nothing)";
}

struct ScanToVk {
    SDL_Scancode scan;
    BYTE vk;
};
// Keys that VirtualKeyOf does not cover by range. The first match wins, so a scancode should
// appear once, while several may share a virtual key: Return and keypad Enter both give VK_RETURN.
// Left and right modifiers keep separate codes.
constexpr ScanToVk kScanToVk[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN},        {SDL_SCANCODE_ESCAPE, VK_ESCAPE},
    {SDL_SCANCODE_BACKSPACE, VK_BACK},       {SDL_SCANCODE_TAB, VK_TAB},
    {SDL_SCANCODE_SPACE, VK_SPACE},          {SDL_SCANCODE_MINUS, VK_OEM_MINUS},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},      {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},   {SDL_SCANCODE_BACKSLASH, VK_OEM_5},
    {SDL_SCANCODE_NONUSHASH, VK_OEM_5},      {SDL_SCANCODE_SEMICOLON, VK_OEM_1},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},     {SDL_SCANCODE_GRAVE, VK_OEM_3},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA},      {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
    {SDL_SCANCODE_SLASH, VK_OEM_2},          {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT}, {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},
    {SDL_SCANCODE_PAUSE, VK_PAUSE},          {SDL_SCANCODE_INSERT, VK_INSERT},
    {SDL_SCANCODE_HOME, VK_HOME},            {SDL_SCANCODE_PAGEUP, VK_PRIOR},
    {SDL_SCANCODE_DELETE, VK_DELETE},        {SDL_SCANCODE_END, VK_END},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT},        {SDL_SCANCODE_RIGHT, VK_RIGHT},
    {SDL_SCANCODE_LEFT, VK_LEFT},            {SDL_SCANCODE_DOWN, VK_DOWN},
    {SDL_SCANCODE_UP, VK_UP},                {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},     {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},    {SDL_SCANCODE_KP_PLUS, VK_ADD},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN},      {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0},         {SDL_SCANCODE_KP_1, VK_NUMPAD1},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2},         {SDL_SCANCODE_KP_3, VK_NUMPAD3},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4},         {SDL_SCANCODE_KP_5, VK_NUMPAD5},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6},         {SDL_SCANCODE_KP_7, VK_NUMPAD7},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8},         {SDL_SCANCODE_KP_9, VK_NUMPAD9},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102}, {SDL_SCANCODE_APPLICATION, VK_APPS},
    {SDL_SCANCODE_LCTRL, VK_LCONTROL},       {SDL_SCANCODE_RCTRL, VK_RCONTROL},
    {SDL_SCANCODE_LSHIFT, VK_LSHIFT},        {SDL_SCANCODE_RSHIFT, VK_RSHIFT},
    {SDL_SCANCODE_LALT, VK_LMENU},           {SDL_SCANCODE_RALT, VK_RMENU},
    {SDL_SCANCODE_LGUI, VK_LWIN},            {SDL_SCANCODE_RGUI, VK_RWIN},
};

// Null when SDL no longer knows the id, as for events still queued after their window was
// destroyed. Callers then drop the event or the move.
HWND WindowOf(Uint32 id) {
    SDL_Window* w = SDL_GetWindowFromID(id);
    return w ? WindowFromNative(w) : nullptr;
}

// SDL reports positions relative to the window, while InputMouseMove is given screen coordinates,
// so the point goes through ClientToScreen first.
void MoveTo(Uint32 windowId, int x, int y) {
    HWND h = WindowOf(windowId);
    if (!h) return;
    POINT p{x, y};
    ClientToScreen(h, &p);
    InputMouseMove(p.x, p.y);
}

// UTF-8 text to the narrow characters WM_CHAR carries (Latin-1; others become '?').
void Text(const char* utf8) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s) {
        unsigned cp;
        int extra;
        // The lead byte gives the sequence length and its first bits. For C3 A9, C3 leaves 3 with
        // one byte to follow, and (3 << 6) | 0x29 = 0xE9, which is sent as it is. E2 82 AC decodes
        // to 0x20AC and becomes '?'.
        if (*s < 0x80) { cp = *s; extra = 0; }
        else if ((*s & 0xE0) == 0xC0) { cp = *s & 0x1F; extra = 1; }
        else if ((*s & 0xF0) == 0xE0) { cp = *s & 0x0F; extra = 2; }
        else { cp = *s & 0x07; extra = 3; }
        ++s;
        // Stops at the first byte that is not a continuation byte. The terminating zero is not one
        // either, so a sequence cut short does not read past the end.
        for (int i = 0; i < extra && (*s & 0xC0) == 0x80; ++i, ++s) cp = (cp << 6) | (*s & 0x3F);
        InputChar(cp < 256 ? cp : '?');
    }
}

}  // namespace

// Returns 0 for a key without a mapping, which Pump drops. Because the keycode is tried first, the
// key labelled A on a French keyboard gives 'A' although it sits where a US keyboard has Q.
int VirtualKeyOf(int scancode, int keycode) {
    // Letters follow the keyboard layout; every other key its position.
    if (keycode >= 'a' && keycode <= 'z') return keycode - 'a' + 'A';
    const SDL_Scancode s = SDL_Scancode(scancode);
    // Reached when the layout yields no Latin letter, as with a Cyrillic one; the key then counts
    // as the US letter in that position.
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return 'A' + (s - SDL_SCANCODE_A);
    // SDL numbers the digit row 1 to 9 and then 0, while virtual keys follow ASCII with '0' first,
    // so 0 needs its own line.
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return '1' + (s - SDL_SCANCODE_1);
    if (s == SDL_SCANCODE_0) return '0';
    // SDL keeps F1 to F12 and F13 to F24 in two separate blocks, hence two ranges.
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return VK_F1 + (s - SDL_SCANCODE_F1);
    if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F24) return VK_F13 + (s - SDL_SCANCODE_F13);
    for (const ScanToVk& e : kScanToVk)
        if (e.scan == s) return e.vk;
    return 0;
}

// The pointer refers to gWhy itself. The text is empty before Available has run and after it has
// succeeded.
const char* WhyUnavailable() { return gWhy.c_str(); }

// Starts SDL video on the first call and afterwards repeats the stored answer. A quiet first call
// loses nothing: a later call that is not quiet still prints the reason.
bool Available(bool quiet) {
    if (gTried) {
        if (!gReady && !quiet) std::fprintf(stderr, "qzKernel: %s\n", gWhy.c_str());
        return gReady;
    }
    gTried = true;
    // SIGINT and SIGTERM arrive as SDL_QUIT; closing the last window must not look alike.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        gWhy = std::string("no usable display: no window system (") + SDL_GetError() + ")";
    } else {
        gWhy = CheckDriver();
        // SDL did start, but with a driver that shows nothing, so the subsystem is shut down again
        // before failure is reported.
        if (!gWhy.empty()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (!gWhy.empty()) {
        if (!quiet) std::fprintf(stderr, "qzKernel: %s\n", gWhy.c_str());
        return false;
    }
    // Keep the GL library (and the drivers it loads) for the life of the process: SDL would
    // otherwise unload and reload them with every last-window destroy and device re-creation.
    if (SDL_GL_LoadLibrary(nullptr) != 0 && !quiet)
        std::fprintf(stderr, "qzKernel: no OpenGL library (%s)\n", SDL_GetError());
    // Turns on the SDL_TEXTINPUT events from which Pump produces characters; key events alone
    // yield only virtual keys.
    SDL_StartTextInput();
    gReady = true;
    return true;
}

// The GL attributes must be set before SDL_CreateWindow, which uses them to choose the window's
// pixel format. cw and ch are the client size, as SDL counts sizes without the frame. Returns
// null, after printing SDL's reason, if creation fails.
void* CreateNativeWindow(const char* title, int x, int y, int cw, int ch, DWORD style) {
    // The device renders into its own framebuffer object and blits: the window's buffer
    // needs colour only.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // Created hidden; the window appears when Show is called.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    // WS_CAPTION consists of two bits, so it is compared as a whole: a style with only WS_BORDER
    // has no caption. The frame is dropped only for popups without a caption.
    if ((style & WS_CAPTION) != WS_CAPTION && (style & WS_POPUP)) flags |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* w = SDL_CreateWindow(title, x, y, cw, ch, flags);
    if (!w) std::fprintf(stderr, "qzKernel: cannot create a window (%s)\n", SDL_GetError());
    return w;
}

void DestroyNativeWindow(void* native) { SDL_DestroyWindow(static_cast<SDL_Window*>(native)); }

void SetTitle(void* native, const char* title) { SDL_SetWindowTitle(static_cast<SDL_Window*>(native), title); }

// The window is always moved, but a width or height of 0 or less leaves its size unchanged.
void SetPlacement(void* native, int x, int y, int cw, int ch) {
    auto* w = static_cast<SDL_Window*>(native);
    SDL_SetWindowPosition(w, x, y);
    if (cw > 0 && ch > 0) SDL_SetWindowSize(w, cw, ch);
}

void Show(void* native, int command) {
    auto* w = static_cast<SDL_Window*>(native);
    switch (command) {
        case SW_HIDE: SDL_HideWindow(w); break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED: SDL_MinimizeWindow(w); break;
        case SW_MAXIMIZE: SDL_MaximizeWindow(w); break;
        case SW_RESTORE: SDL_RestoreWindow(w); break;
        // Any command not listed above shows the window and also brings it to the front.
        default:
            SDL_ShowWindow(w);
            SDL_RaiseWindow(w);
            break;
    }
}

// Returns whether SDL accepted the change. On a 1920x1080 desktop, a request for 1920x1080 takes
// the desktop path, while 800x600 goes on to look for a display mode.
bool SetFullScreen(void* native, bool fullScreen, int width, int height) {
    auto* w = static_cast<SDL_Window*>(native);
    if (!fullScreen) return SDL_SetWindowFullscreen(w, 0) == 0;
    // The desktop's own size needs no mode switch: a full-screen window on the desktop mode.
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(SDL_GetWindowDisplayIndex(w), &desktop) == 0 && desktop.w == width &&
        desktop.h == height)
        return SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    SDL_DisplayMode mode{};
    mode.format = SDL_PIXELFORMAT_RGB888;
    mode.w = width;
    mode.h = height;
    SDL_DisplayMode closest{};
    // If SDL finds no suitable mode, the requested one is tried as it stands, and
    // SDL_SetWindowDisplayMode decides.
    if (SDL_GetClosestDisplayMode(SDL_GetWindowDisplayIndex(w), &mode, &closest)) mode = closest;
    // The mode has to be set before the switch, because SDL_WINDOW_FULLSCREEN uses the mode stored
    // for the window.
    if (SDL_SetWindowDisplayMode(w, &mode) != 0) return false;
    return SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) == 0;
}

// The icon resource is an uncompressed 32-bit TGA.
void SetIcon(void* native, const BYTE* tga, size_t size) {
    // The TGA header takes 18 bytes: byte 2 is the image type, with 2 for uncompressed true
    // colour, and byte 16 the bits per pixel. Anything else leaves the icon as it was.
    if (!tga || size < 18 || tga[2] != 2 || tga[16] != 32) return;
    const int width = tga[12] | (tga[13] << 8), height = tga[14] | (tga[15] << 8);
    // Byte 0 is the length of an optional ID field between the header and the pixels.
    const size_t offset = 18 + tga[0];
    if (width <= 0 || height <= 0 || width > 256 || height > 256) return;
    // Checked before any pixel is read. A 32x32 icon without an ID field needs 18 + 4096 = 4114
    // bytes.
    if (offset + size_t(width) * size_t(height) * 4 > size) return;
    // Bit 5 of the descriptor marks rows stored from the top. Otherwise the bottom row comes
    // first, and the loop below reverses the order, since SDL expects the top row first.
    const bool topDown = tga[17] & 0x20;
    std::vector<BYTE> pixels(size_t(width) * size_t(height) * 4);
    for (int row = 0; row < height; ++row) {
        const BYTE* src = tga + offset + size_t(topDown ? row : height - 1 - row) * size_t(width) * 4;
        std::copy(src, src + width * 4, pixels.begin() + long(row) * width * 4);
    }
    // The surface points into `pixels` instead of copying it, so the vector must outlive the
    // surface. BGRA32 is the byte order in which TGA stores its pixels.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32, width * 4,
                                                        SDL_PIXELFORMAT_BGRA32);
    if (!s) return;
    SDL_SetWindowIcon(static_cast<SDL_Window*>(native), s);  // SDL keeps its own copy
    SDL_FreeSurface(s);
}

// Empties SDL's queue without waiting and passes each event on to the Input* or Event* functions.
// Anything without a case here is discarded.
void Pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                // Auto-repeat is not filtered: a held key arrives as further key-down calls.
                if (int vk = VirtualKeyOf(e.key.keysym.scancode, e.key.keysym.sym)) InputKey(vk, e.type == SDL_KEYDOWN);
                break;
            case SDL_TEXTINPUT: Text(e.text.text); break;
            case SDL_QUIT: EventQuit(); break;
            case SDL_MOUSEMOTION: MoveTo(e.motion.windowID, e.motion.x, e.motion.y); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                // The pointer is moved first, so that the button acts at the place of the click
                // even if no motion event came before it.
                MoveTo(e.button.windowID, e.button.x, e.button.y);
                // Buttons are numbered left 0, right 1, middle 2, then the two extra ones 3 and 4.
                // Others keep -1 and are ignored.
                int b = -1;
                switch (e.button.button) {
                    case SDL_BUTTON_LEFT: b = 0; break;
                    case SDL_BUTTON_RIGHT: b = 1; break;
                    case SDL_BUTTON_MIDDLE: b = 2; break;
                    case SDL_BUTTON_X1: b = 3; break;
                    case SDL_BUTTON_X2: b = 4; break;
                    default: break;
                }
                if (b >= 0) InputButton(b, e.type == SDL_MOUSEBUTTONDOWN);
                break;
            }
            case SDL_MOUSEWHEEL: {
                // With reversed ("natural") scrolling SDL flips the sign, which is undone here.
                // Two notches down give y = -2 and so -2 * WHEEL_DELTA = -240. Purely horizontal
                // scrolling has y = 0 and sends nothing.
                int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
                if (y) InputWheel(y * WHEEL_DELTA);
                break;
            }
            case SDL_WINDOWEVENT: {
                HWND h = WindowOf(e.window.windowID);
                if (!h) break;
                switch (e.window.event) {
                    // SDL sends SIZE_CHANGED for resizes by the program as well as by the user,
                    // whereas SDL_WINDOWEVENT_RESIZED leaves out the program's own.
                    case SDL_WINDOWEVENT_SIZE_CHANGED: EventResized(h, e.window.data1, e.window.data2); break;
                    case SDL_WINDOWEVENT_MOVED: EventMoved(h, e.window.data1, e.window.data2); break;
                    case SDL_WINDOWEVENT_MINIMIZED: EventMinimized(h); break;
                    case SDL_WINDOWEVENT_MAXIMIZED: EventMaximized(h); break;
                    case SDL_WINDOWEVENT_RESTORED: EventRestored(h); break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED: EventActivated(h, true); break;
                    case SDL_WINDOWEVENT_FOCUS_LOST: EventActivated(h, false); break;
                    // SDL does not destroy the window on a close request; it is only reported
                    // here, and EventClose decides what follows.
                    case SDL_WINDOWEVENT_CLOSE: EventClose(h); break;
                    case SDL_WINDOWEVENT_EXPOSED: EventExposed(h); break;
                    case SDL_WINDOWEVENT_LEAVE: {
                        // X11 can say where the pointer went; other drivers answer positions
                        // relative to a window, which would be wrong here.
                        int x = 0, y = 0;
                        const char* driver = SDL_GetCurrentVideoDriver();
                        const bool known = driver && !SDL_strcmp(driver, "x11");
                        if (known) SDL_GetGlobalMouseState(&x, &y);
                        // x and y mean something only when `known` is true; otherwise both are 0.
                        InputMouseLeft(h, known, x, y);
                        break;
                    }
                    default: break;
                }
                break;
            }
            default: break;
        }
    }
}

// Passing no event buffer leaves the event in the queue, so a Pump after this call still receives
// it. False means the time ran out or SDL reported an error.
bool Wait(int timeoutMilliseconds) { return SDL_WaitEventTimeout(nullptr, timeoutMilliseconds) == 1; }

void WarpMouse(int x, int y) { SDL_WarpMouseGlobal(x, y); }

void ShowSystemCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

// Reads the first display's desktop mode, not its current one, so a mode switch made by
// SetFullScreen does not change the answer. If SDL cannot tell, 1024x768 is assumed.
void ScreenSize(int* width, int* height) {
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    } else {
        *width = 1024;
        *height = 768;
    }
}

// SDL's window position is already the top left corner of the client area, without the frame, so
// no border has to be added.
void ClientOrigin(void* native, int* x, int* y) { SDL_GetWindowPosition(static_cast<SDL_Window*>(native), x, y); }

}  // namespace qz::win::sdl
