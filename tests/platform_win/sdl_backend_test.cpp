// The window backend without a display: SDL's offscreen video driver gives real SDL windows
// (with GL), and the events SDL would deliver are pushed into its queue, so the translation
// into window messages is tested end to end.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <vector>

#include "platform/win/internal.h"
#include "platform/win/local.h"
#include "qz/platform/qzplatform.h"

namespace {

// Messages sent straight to Proc. SetUp clears this list for each test but leaves
// gCursorInSetCursor alone, so a test that reads the positions clears them itself.
std::vector<MSG> gSent;
std::vector<POINT> gCursorInSetCursor;
// Records the cursor position at the moment WM_SETCURSOR is handled. That call runs nested inside
// PeekMessage, which is what the test of mouse message order depends on.
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_SETCURSOR) {
        gSent.push_back(MSG{h, m, w, l, 0, {0, 0}});
        // As the kernel's handler does: read the cursor while the pump is inside its loop.
        POINT p{};
        GetCursorPos(&p);
        gCursorInSetCursor.push_back(p);
    }
    return DefWindowProc(h, m, w, l);
}

// Joins a window handle to its SDL window, so that tests can address SDL events to it and read the
// resulting window messages. The path under test runs from SDL_PushEvent through the pump inside
// PeekMessage to the list Drain returns.
class SdlBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        unsetenv("QZ_PLATFORM");
        // The last argument, 0, keeps a video driver that is already set in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        qzPlatform_SetBackend(QZ_BACKEND_WINDOW);
    }
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body is not run, but TearDown still is. The
        // window is then null, which is why TearDown tests it.
        if (qzPlatform_GetBackend() != QZ_BACKEND_WINDOW || !qz::win::sdl::Available(true))
            GTEST_SKIP() << "SDL's offscreen video driver is not available";
        WNDCLASS wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = qz::win::KernelModule();
        wc.hIcon = LoadIcon(wc.hInstance, MAKEINTRESOURCE(101));
        wc.lpszClassName = "sdl";
        RegisterClass(&wc);
        RECT r{0, 0, 320, 240};
        AdjustWindowRect(&r, 0x90CA0000, FALSE);
        // As the frame offsets are added, the client area starts at screen (40, 30). The mouse
        // tests rely on this: client (10, 20) must read back as screen (50, 50).
        window = CreateWindow("sdl", "t", 0x90CA0000, 40 + r.left, 30 + r.top, r.right - r.left, r.bottom - r.top,
                              nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        // The SDL window supplies the window ID that the events built below carry, which ties each
        // event to this window.
        sdl = static_cast<SDL_Window*>(qz::win::SDLWindow(window));
        ASSERT_NE(sdl, nullptr);
        Drain();
        gSent.clear();
    }
    void TearDown() override {
        if (window) DestroyWindow(window);
    }
    // PeekMessage also takes in the pending SDL events, so draining is what turns pushed events
    // into messages.
    std::vector<MSG> Drain() {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) out.push_back(m);
        return out;
    }
    // The messages of one kind after pushing the given SDL events.
    std::vector<MSG> After(std::vector<SDL_Event> events, UINT first, UINT last) {
        // The events are all queued before the pump runs, so they are handled in one go and in
        // this order.
        for (SDL_Event& e : events) SDL_PushEvent(&e);
        std::vector<MSG> picked;
        // The range is inclusive, and messages outside it are dropped for good, not kept for a
        // later call. Tests pass 0, 0 to have events processed when the messages do not matter.
        for (const MSG& m : Drain())
            if (m.message >= first && m.message <= last) picked.push_back(m);
        return picked;
    }
    // Fills in both the scancode, which is the physical key, and the keycode, which follows the
    // layout, since the translation takes both. The zeroed event leaves repeat and modifiers at 0.
    SDL_Event Key(SDL_Scancode scan, SDL_Keycode sym, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(sdl);
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scan;
        e.key.keysym.sym = sym;
        return e;
    }
    // For a size event a and b are the new width and height; the other events used here leave them
    // at 0.
    SDL_Event WindowEvent(Uint8 what, int a = 0, int b = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(sdl);
        e.window.event = what;
        e.window.data1 = a;
        e.window.data2 = b;
        return e;
    }
    HWND window = nullptr;
    SDL_Window* sdl = nullptr;
};

TEST_F(SdlBackend, WindowsArePreparedForTheDeviceContext) {
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL);
    // The context request as the device will make it (buffer sizes are only readable from a
    // live context, which belongs to the device layer).
    int major = 0, minor = 0, profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    // Major and minor are folded into one number: 4 * 10 + 5 = 45, an OpenGL 4.5 request.
    EXPECT_EQ(major * 10 + minor, 45);
    EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // SetWindowPos takes the outer size, and the frame adds 6 to the width and 25 to the height.
    // SDL must see the client size alone, 400 x 300.
    SetWindowPos(window, nullptr, 0, 0, 400 + 6, 300 + 25, SWP_NOMOVE | SWP_NOZORDER);
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, 400) << "the SDL window follows SetWindowPos";
    EXPECT_EQ(h, 300);
}

TEST_F(SdlBackend, VirtualKeysOfSdlKeys) {
    struct Case {
        SDL_Scancode scan;
        SDL_Keycode sym;
        // Zero means the key has no virtual key, as for mute. Control keeps its side here, 0xA3
        // for the right one, and the keypad's Enter shares 0x0D with the main one.
        int vk;
    };
    const Case cases[] = {
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 0xC0}, {SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0x13},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, 0x20},     {SDL_SCANCODE_F1, SDLK_F1, 0x70},
        {SDL_SCANCODE_F12, SDLK_F12, 0x7B},         {SDL_SCANCODE_UP, SDLK_UP, 0x26},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0x22}, {SDL_SCANCODE_KP_7, SDLK_KP_7, 0x67},
        {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, 0x6F}, {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0x0D},
        {SDL_SCANCODE_MINUS, SDLK_MINUS, 0xBD},     {SDL_SCANCODE_SLASH, SDLK_SLASH, 0xBF},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0xA3},     {SDL_SCANCODE_7, SDLK_7, '7'},
        {SDL_SCANCODE_Q, SDLK_a, 'A'},  // an AZERTY 'A': letters follow the layout
        {SDL_SCANCODE_MUTE, SDLK_MUTE, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(qz::win::sdl::VirtualKeyOf(c.scan, c.sym), c.vk) << SDL_GetScancodeName(c.scan);
}

TEST_F(SdlBackend, KeysAndTextBecomeMessages) {
    // The range runs from WM_KEYDOWN over WM_KEYUP to WM_CHAR, so a size of 1 also shows that no
    // character came with the press.
    std::vector<MSG> m = After({Key(SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, true)}, WM_KEYDOWN, WM_CHAR);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, UINT(WM_KEYDOWN));
    EXPECT_EQ(m[0].wParam, WPARAM(0xC0));
    BYTE state[256];
    qzPlatform_GetScanCodeState(state);
    EXPECT_EQ(state[0x29], 0x80) << "the snapshot follows SDL keys too";
    EXPECT_TRUE(TranslateMessage(&m[0]));
    // SDL reports typed text in an event of its own. If TranslateMessage posted a character for
    // this key as well, each one would arrive twice.
    EXPECT_TRUE(After({}, WM_CHAR, WM_CHAR).empty()) << "printable characters come from text input";
    m = After({Key(SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, false)}, WM_KEYUP, WM_KEYUP);
    ASSERT_EQ(m.size(), 1u);
    qzPlatform_GetScanCodeState(state);
    EXPECT_EQ(state[0x29], 0);

    m = After({Key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, true)}, WM_KEYDOWN, WM_KEYDOWN);
    ASSERT_EQ(m.size(), 1u);
    // Backspace yields no SDL text, so here TranslateMessage has to post the character, code 8.
    EXPECT_TRUE(TranslateMessage(&m[0]));
    m = After({}, WM_CHAR, WM_CHAR);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].wParam, WPARAM(8));
    After({Key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, false)}, 0, 0);

    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = SDL_GetWindowID(sdl);
    // SDL text is UTF-8, so these six bytes are three characters. C3 A9 decodes to 0xE9, which
    // fits in one byte; the euro is U+20AC, does not fit, and arrives as '?'.
    SDL_strlcpy(text.text.text, "a\xC3\xA9\xE2\x82\xAC", sizeof text.text.text);  // a, e acute, euro
    m = After({text}, WM_CHAR, WM_CHAR);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].wParam, WPARAM('a'));
    EXPECT_EQ(m[1].wParam, WPARAM(0xE9));
    EXPECT_EQ(m[2].wParam, WPARAM('?'));

    // Alt with a letter is a menu shortcut (WM_SYSCHAR); Ctrl+Alt (AltGr) still types.
    SDL_strlcpy(text.text.text, "q", sizeof text.text.text);
    // Alt stays down until the end of the test, so the first text below is typed with Alt alone
    // and the second with Ctrl and Alt together.
    After({Key(SDL_SCANCODE_LALT, SDLK_LALT, true)}, 0, 0);
    m = After({text}, WM_CHAR, WM_SYSCHAR);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, UINT(WM_SYSCHAR));
    EXPECT_EQ(m[0].wParam, WPARAM('q'));
    EXPECT_EQ((m[0].lParam >> 29) & 1, 1);
    After({Key(SDL_SCANCODE_RCTRL, SDLK_RCTRL, true)}, 0, 0);
    SDL_strlcpy(text.text.text, "@", sizeof text.text.text);
    m = After({text}, WM_CHAR, WM_SYSCHAR);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, UINT(WM_CHAR));
    After({Key(SDL_SCANCODE_RCTRL, SDLK_RCTRL, false), Key(SDL_SCANCODE_LALT, SDLK_LALT, false)}, 0, 0);
}

TEST_F(SdlBackend, PointerLeavingTheWindowIsNoLongerInside) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = SDL_GetWindowID(sdl);
    motion.motion.x = 315;  // 320 x 240 client: the right edge is nearest
    motion.motion.y = 120;
    After({motion}, 0, 0);
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(window, &p);
    EXPECT_EQ(p.x, 315);
    After({WindowEvent(SDL_WINDOWEVENT_LEAVE)}, 0, 0);
    // GetCursorPos answers in screen coordinates, so the point is converted back before comparing.
    // From (315, 120) the right edge is 5 away and the top and bottom about 120, so x moves to
    // 320, the first column outside 0 to 319, and y stays.
    GetCursorPos(&p);
    ScreenToClient(window, &p);
    EXPECT_EQ(p.x, 320) << "just past the edge it left by";
    EXPECT_EQ(p.y, 120);

    // While the window holds the capture, the pointer keeps reporting where it is.
    After({motion}, 0, 0);
    // The motion just before put the pointer back at 315. With the capture held, the same leave
    // event must not move it to the edge.
    SetCapture(window);
    After({WindowEvent(SDL_WINDOWEVENT_LEAVE)}, 0, 0);
    GetCursorPos(&p);
    ScreenToClient(window, &p);
    EXPECT_EQ(p.x, 315);
    ReleaseCapture();
}

// Four moves wait in SDL's queue while the procedure calls GetCursorPos for the first. If that
// call took in further events, later moves would be posted ahead of the one being handled, and the
// cursor would read a later position.
TEST_F(SdlBackend, ProcedureReadingTheCursorDoesNotReorderMouseMessages) {
    std::vector<SDL_Event> moves;
    for (int x : {10, 20, 30, 40}) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(sdl);
        e.motion.x = x;
        e.motion.y = 5;
        moves.push_back(e);
    }
    gCursorInSetCursor.clear();
    std::vector<MSG> m = After(moves, WM_MOUSEMOVE, WM_MOUSEMOVE);
    // Four moves must give four messages: they are not merged into the last one.
    ASSERT_EQ(m.size(), 4u);
    for (size_t i = 0; i < m.size(); ++i) EXPECT_EQ(LOWORD(m[i].lParam), 10 * (i + 1)) << i;
    ASSERT_EQ(gCursorInSetCursor.size(), 4u);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(gCursorInSetCursor[i].x, origin.x + LONG(10 * (i + 1))) << "the position of the message being handled";
}

TEST_F(SdlBackend, MouseEventsBecomeMessagesInClientCoordinates) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = SDL_GetWindowID(sdl);
    motion.motion.x = 10;
    motion.motion.y = 20;
    std::vector<MSG> m = After({motion}, WM_MOUSEMOVE, WM_MOUSEMOVE);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(m[0].lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(m[0].lParam), 20);
    EXPECT_FALSE(gSent.empty()) << "WM_SETCURSOR first";
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 50);

    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = SDL_GetWindowID(sdl);
    button.button.button = SDL_BUTTON_X1;
    button.button.x = 10;
    button.button.y = 20;
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = SDL_GetWindowID(sdl);
    wheel.wheel.y = -2;
    // WM_MOUSEWHEEL and WM_XBUTTONDOWN are neighbouring values, so this range picks just those
    // two. The order within m is still the order of the events.
    m = After({button, wheel}, WM_MOUSEWHEEL, WM_XBUTTONDOWN);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].message, UINT(WM_XBUTTONDOWN));
    EXPECT_EQ(GET_XBUTTON_WPARAM(m[0].wParam), XBUTTON1);
    EXPECT_EQ(m[1].message, UINT(WM_MOUSEWHEEL));
    // Each SDL wheel step counts as one WHEEL_DELTA of 120, so -2 becomes -240.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m[1].wParam), -2 * WHEEL_DELTA);
    // Releases the button so that it does not stay held for later tests.
    button.type = SDL_MOUSEBUTTONUP;
    After({button}, 0, 0);
}

TEST_F(SdlBackend, WindowEventsBecomeMessagesAndListenerCalls) {
    std::vector<int> events;
    // The listener receives the address of the local vector. It is removed at the end of the test,
    // before the vector goes away and TearDown destroys the window.
    int id = qz::win::AddWindowListener(
        [](HWND, int event, int, int, void* ctx) { static_cast<std::vector<int>*>(ctx)->push_back(event); }, &events);
    std::vector<MSG> m = After({WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 300, 200)}, WM_SIZE, WM_SIZE);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].lParam, MAKELPARAM(300, 200));
    // Minimising also takes the activation away and restoring gives it back, which is why the
    // expected list has a deactivate and an activate next to them.
    m = After({WindowEvent(SDL_WINDOWEVENT_MINIMIZED)}, WM_SIZE, WM_SIZE);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].wParam, WPARAM(SIZE_MINIMIZED));
    EXPECT_TRUE(IsIconic(window));
    After({WindowEvent(SDL_WINDOWEVENT_RESTORED)}, 0, 0);
    EXPECT_FALSE(IsIconic(window));
    m = After({WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)}, WM_ACTIVATE, WM_ACTIVATE);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(LOWORD(m[0].wParam), WA_INACTIVE);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    After({WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)}, 0, 0);
    EXPECT_EQ(GetActiveWindow(), window);

    // Maximised by the window manager: the size that follows is a maximised one, and the
    // restore returns to the size before.
    m = After({WindowEvent(SDL_WINDOWEVENT_MAXIMIZED), WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600)}, WM_SIZE,
              WM_SIZE);
    // The first WM_SIZE comes from the maximise event itself, the second from the size that
    // follows it.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].wParam, WPARAM(SIZE_MAXIMIZED));
    EXPECT_EQ(m[1].lParam, MAKELPARAM(800, 600));
    EXPECT_TRUE(IsZoomed(window));
    m = After({WindowEvent(SDL_WINDOWEVENT_RESTORED)}, WM_SIZE, WM_SIZE);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].wParam, WPARAM(SIZE_RESTORED));
    // The restore event carries no size. 300 x 200 is the size from the start of this test, which
    // must survive the 800 x 600 in between.
    EXPECT_EQ(m[0].lParam, MAKELPARAM(300, 200));
    EXPECT_FALSE(IsZoomed(window));
    m = After({WindowEvent(SDL_WINDOWEVENT_CLOSE)}, WM_CLOSE, WM_CLOSE);
    EXPECT_EQ(m.size(), 1u);
    // Closing is a request: WM_CLOSE is posted, and as Drain does not dispatch it, DefWindowProc
    // never gets to destroy the window.
    EXPECT_TRUE(IsWindow(window));
    m = After({WindowEvent(SDL_WINDOWEVENT_EXPOSED)}, WM_PAINT, WM_PAINT);
    EXPECT_EQ(m.size(), 1u);
    qz::win::RemoveWindowListener(id);
    // The last two resizes stand against three WM_SIZE messages, two from maximising and one from
    // restoring, so listener calls and messages do not match one to one.
    const std::vector<int> expect = {qz::win::kWindowResize,     qz::win::kWindowMinimize, qz::win::kWindowDeactivate,
                                     qz::win::kWindowRestore,    qz::win::kWindowActivate, qz::win::kWindowDeactivate,
                                     qz::win::kWindowActivate,   qz::win::kWindowResize,   qz::win::kWindowResize};
    EXPECT_EQ(events, expect);
}

}  // namespace
