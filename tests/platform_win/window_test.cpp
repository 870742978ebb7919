/*
 * Tests windows, messages, activation and painting on the headless backend, where no real display
 * takes part. The fixture registers a class whose procedure logs its calls in gCalls, empties the
 * queue before each case and destroys the created windows afterwards. Two routes are kept apart
 * throughout: messages sent straight to a procedure show up in gCalls, while posted ones stay in
 * the queue until Drain or PeekMessage takes them out. Changes that come from the window manager
 * are simulated with qzPlatform calls, and a listener records the events they raise.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/internal.h"
#include "qz/platform/qzplatform.h"

namespace {

constexpr DWORD kKernelStyle = 0x90CA0000;  // pop-up, visible, caption, system menu, minimise box

struct Call {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    int who;  // 0 class procedure, 1 subclass
};
std::vector<Call> gCalls;

// Logs before passing the message on, so messages raised while handling it appear after it in
// gCalls. The fixed 70 lets a test recognise a result that came from here.
LRESULT BaseProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    gCalls.push_back({h, m, w, l, 0});
    if (m == WM_USER + 7) return 70;
    return DefWindowProc(h, m, w, l);
}

// SubProc forwards to this procedure, so it must be set before the next message reaches a
// subclassed window.
WNDPROC gOld = nullptr;
LRESULT SubProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    gCalls.push_back({h, m, w, l, 1});
    if (m == WM_USER + 8) return 80;  // handled here only
    // Adds one to the chained result, so 71 proves that both procedures ran.
    return CallWindowProc(gOld, h, m, w, l) + (m == WM_USER + 7 ? 1 : 0);
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected sizes and the empty-queue behaviour hold for the headless backend, so a
        // case does not go on with another one.
        ASSERT_EQ(qzPlatform_GetBackend(), QZ_BACKEND_HEADLESS);
        WNDCLASS wc{};
        wc.lpfnWndProc = BaseProc;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = "D3D Window";
        RegisterClass(&wc);  // already there when the cases share a process
        MSG m;
        // Discards what an earlier case left queued; the log is cleared afterwards so that both
        // start empty.
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        gCalls.clear();
    }
    void TearDown() override {
        // Some windows were already destroyed by their test; DestroyWindow then just returns
        // FALSE.
        for (HWND h : created) DestroyWindow(h);
    }
    std::vector<HWND> created = std::vector<HWND>();
    // With the default style, 646 by 505 leaves a client area of 640 by 480. The style includes
    // the visible bit, so a new window is also activated.
    HWND Create(DWORD style = kKernelStyle, int x = 10, int y = 20, int w = 646, int h = 505) {
        HWND hwnd = CreateWindow("D3D Window", "test", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
        // A fatal assertion cannot be used in a function that returns a value, so this one records
        // the failure and goes on.
        EXPECT_NE(hwnd, nullptr);
        created.push_back(hwnd);
        return hwnd;
    }
    // Takes messages out without dispatching them, so the window procedures do not run for them.
    static std::vector<MSG> Drain(HWND filter = nullptr) {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessage(&m, filter, 0, 0, PM_REMOVE)) {
            // A quit message is removed and ends the drain, but is not part of the result.
            if (m.message == WM_QUIT) break;
            out.push_back(m);
        }
        return out;
    }
    // Looks at messages that reached a procedure, not at those still waiting in the queue.
    static bool Saw(UINT msg) {
        for (const Call& c : gCalls)
            if (c.msg == msg) return true;
        return false;
    }
};

TEST_F(Windows, QueueOrderAndFilters) {
    HWND a = Create();
    HWND b = Create();
    // Clears what creating the two windows queued, so the order below depends on the posted
    // messages alone.
    Drain();
    PostMessage(a, WM_USER + 1, 1, 0);
    PostMessage(b, WM_USER + 2, 2, 0);
    PostMessage(nullptr, WM_USER + 3, 3, 0);  // thread message
    PostQuitMessage(9);
    PostMessage(a, WM_USER + 4, 4, 0);

    MSG m{};
    // Looks without removing, so the next call can find the same message through the window
    // filter.
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER + 2, WM_USER + 3, PM_NOREMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 2)) << "range filter skips the first message";
    ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 2));
    EXPECT_EQ(m.hwnd, b);
    ASSERT_TRUE(PeekMessage(&m, (HWND)(LONG_PTR)-1, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 3)) << "-1 takes thread messages only";
    // Messages for a are still queued, but none match b. Peeking without removal keeps the quit
    // request for the loop below.
    ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, UINT(WM_QUIT)) << "nothing left for b: the quit request shows through the filter";

    // The quit request was posted before WM_USER + 4 and yet must be delivered after it.
    std::vector<UINT> order;
    while (GetMessage(&m, nullptr, 0, 0) > 0) order.push_back(m.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 4})) << "WM_QUIT waits for posted messages";
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(m.wParam, WPARAM(9));
    // Puts old values into m so that the checks after the failing call show that they were
    // cleared.
    m.hwnd = a;
    m.message = WM_USER + 4;
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), -1) << "headless: an empty queue cannot fill itself";
    EXPECT_EQ(m.message, 0u) << "a loop that dispatches on -1 must not replay its last message";
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_FALSE(PostMessage(reinterpret_cast<HWND>(&order), WM_USER, 0, 0)) << "not a window";
}

TEST_F(Windows, SubclassingChainsThroughCallWindowProc) {
    HWND h = Create();
    // SetWindowLong returns the procedure it replaces, which is the one SubProc has to call.
    gOld = reinterpret_cast<WNDPROC>(SetWindowLong(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SubProc)));
    EXPECT_EQ(gOld, &BaseProc);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLong(h, GWL_WNDPROC)), &SubProc);
    gCalls.clear();
    EXPECT_EQ(SendMessage(h, WM_USER + 7, 0, 0), 71) << "subclass sees the chained result";
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].who, 1);
    EXPECT_EQ(gCalls[1].who, 0);

    gCalls.clear();
    PostMessage(h, WM_USER + 8, 0, 0);
    MSG m;
    // The range names a single message, so others queued at creation are passed over.
    ASSERT_TRUE(PeekMessage(&m, h, WM_USER + 8, WM_USER + 8, PM_REMOVE));
    EXPECT_EQ(DispatchMessage(&m), 80) << "dispatch goes to the current procedure";
    // SubProc answered this message itself, so the class procedure has no entry.
    ASSERT_EQ(gCalls.size(), 1u);

    SetWindowLong(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(gOld));
    gCalls.clear();
    EXPECT_EQ(SendMessage(h, WM_USER + 7, 0, 0), 70);
    EXPECT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].who, 0);
}

TEST_F(Windows, DefWindowProcDefaults) {
    HWND h = Create();
    EXPECT_EQ(DefWindowProc(h, WM_NCCREATE, 0, 0), TRUE);
    EXPECT_EQ(DefWindowProc(h, WM_ERASEBKGND, 0, 0), 1);
    // The low word is the hit-test code and the high word the mouse message. In the client area
    // the default handler sets the class cursor and reports it handled; over the caption it does
    // not.
    EXPECT_EQ(DefWindowProc(h, WM_SETCURSOR, (WPARAM)h, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
    // SetCursor returns the previous cursor, which makes this a way to read it, while also
    // clearing it.
    EXPECT_EQ(SetCursor(nullptr), LoadCursor(nullptr, IDC_ARROW)) << "the class cursor was set";
    EXPECT_EQ(DefWindowProc(h, WM_SETCURSOR, (WPARAM)h, MAKELPARAM(HTCAPTION, WM_MOUSEMOVE)), FALSE);

    DefWindowProc(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(h));
    DefWindowProc(h, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(h));

    gCalls.clear();
    // Called directly, so WM_CLOSE is not logged, but the WM_DESTROY it leads to still goes
    // through BaseProc.
    EXPECT_EQ(DefWindowProc(h, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(h)) << "an unhandled WM_CLOSE destroys the window";
    EXPECT_TRUE(Saw(WM_DESTROY));
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(Windows, AdjustWindowRectForTheKernelStyles) {
    struct Case {
        DWORD style;
        BOOL menu;
        RECT expect;  // for a client rectangle (0, 0, 640, 480)
    };
    // In these cases a caption adds 19 above the frame, and a menu another 19: the first style has
    // a frame of 3, so its top is -(3 + 19) = -22, and the resizable style with a menu reaches -(4
    // + 19 + 19) = -42.
    const Case cases[] = {
        {kKernelStyle, FALSE, {-3, -22, 643, 483}},
        {WS_OVERLAPPEDWINDOW, FALSE, {-4, -23, 644, 484}},
        {WS_OVERLAPPEDWINDOW, TRUE, {-4, -42, 644, 484}},
        {WS_POPUP | WS_VISIBLE, FALSE, {0, 0, 640, 480}},
        {WS_POPUP | WS_BORDER, FALSE, {-1, -1, 641, 481}},
    };
    for (const Case& c : cases) {
        RECT r{0, 0, 640, 480};
        ASSERT_TRUE(AdjustWindowRect(&r, c.style, c.menu));
        EXPECT_EQ(r.left, c.expect.left) << std::hex << c.style;
        EXPECT_EQ(r.top, c.expect.top) << std::hex << c.style;
        EXPECT_EQ(r.right, c.expect.right) << std::hex << c.style;
        EXPECT_EQ(r.bottom, c.expect.bottom) << std::hex << c.style;

        if (c.menu) continue;  // our windows have no menus
        // A window made with the adjusted size has exactly the asked client area.
        HWND h = Create(c.style, 100 + r.left, 50 + r.top, r.right - r.left, r.bottom - r.top);
        // The window was placed at 100 + r.left, so the frame extends outwards and the client area
        // starts at exactly (100, 50).
        RECT client, window;
        GetClientRect(h, &client);
        GetWindowRect(h, &window);
        EXPECT_EQ(client.right, 640);
        EXPECT_EQ(client.bottom, 480);
        EXPECT_EQ(window.left, 100 + r.left);
        POINT p{0, 0};
        ClientToScreen(h, &p);
        EXPECT_EQ(p.x, 100);
        EXPECT_EQ(p.y, 50);
        ScreenToClient(h, &p);
        EXPECT_EQ(p.x, 0);
        DestroyWindow(h);
    }
}

TEST_F(Windows, SetWindowPosSendsSizeAndMove) {
    HWND h = Create();
    gCalls.clear();
    // Of 806 by 625 the frame takes 3 + 3 across and 22 + 3 down, which leaves a client area of
    // 800 by 600.
    ASSERT_TRUE(SetWindowPos(h, HWND_NOTOPMOST, -3, -22, 806, 625, 0));
    ASSERT_FALSE(gCalls.empty());
    bool sized = false;
    for (const Call& c : gCalls)
        if (c.msg == WM_SIZE) {
            sized = true;
            EXPECT_EQ(c.wp, WPARAM(SIZE_RESTORED));
            // WM_SIZE carries the client size, not the outer size: width in the low word, height
            // in the high word.
            EXPECT_EQ(LOWORD(c.lp), 800);
            EXPECT_EQ(HIWORD(c.lp), 600);
        }
    EXPECT_TRUE(sized) << "sent at once, not posted";
    int w = 0, hh = 0;
    ASSERT_TRUE(qz::win::GetClientSize(h, &w, &hh));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(hh, 600);
    gCalls.clear();
    // The zeros are ignored because the flags keep the size, position and order as they are.
    SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_FALSE(Saw(WM_SIZE)) << "nothing changed, nothing said";
}

struct Event {
    HWND h;
    int event, w, hh;
};
// ctx is the vector handed over at registration, so that vector must outlive the listener.
void RecordEvent(HWND h, int event, int w, int hh, void* ctx) {
    static_cast<std::vector<Event>*>(ctx)->push_back({h, event, w, hh});
}

// Activation order: the window losing it, then the one taking it, then the keyboard focus.
TEST_F(Windows, ActivationMovesTheFocus) {
    HWND a = Create();
    HWND b = Create();
    // Each visible window is activated when created, so the last one made holds the focus.
    ASSERT_EQ(GetFocus(), b);
    gCalls.clear();
    SetActiveWindow(a);
    std::vector<Call> seen;
    // Keeps the three kinds whose relative order is tested; other messages may be logged around
    // them.
    for (const Call& c : gCalls)
        if (c.msg == WM_ACTIVATE || c.msg == WM_KILLFOCUS || c.msg == WM_SETFOCUS) seen.push_back(c);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].hwnd, b);
    EXPECT_EQ(seen[0].msg, UINT(WM_ACTIVATE));
    EXPECT_EQ(LOWORD(seen[0].wp), WA_INACTIVE);
    EXPECT_EQ(seen[1].hwnd, a);
    EXPECT_EQ(seen[1].msg, UINT(WM_ACTIVATE));
    EXPECT_EQ(seen[2].hwnd, b);
    EXPECT_EQ(seen[2].msg, UINT(WM_KILLFOCUS));
    // Focus messages name the other window: the loser is told who gains the focus, and the gainer
    // who had it.
    EXPECT_EQ(seen[2].wp, (WPARAM)a);
    EXPECT_EQ(seen[3].hwnd, a);
    EXPECT_EQ(seen[3].msg, UINT(WM_SETFOCUS));
    EXPECT_EQ(seen[3].wp, (WPARAM)b);

    // Deactivated by the window manager: the focus goes with it, posted like the rest.
    gCalls.clear();
    // Unlike SetActiveWindow, this queues its messages, so they are read with Drain and not from
    // gCalls.
    qzPlatform_ActivateWindow(a, FALSE);
    std::vector<UINT> posted;
    for (const MSG& m : Drain())
        if (m.message != WM_PAINT) posted.push_back(m.message);
    EXPECT_EQ(posted, (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Windows, WindowManagerChangesPostMessagesAndTellListeners) {
    HWND h = Create();
    EXPECT_EQ(GetActiveWindow(), h) << "a visible window is activated at creation";
    EXPECT_TRUE(Saw(WM_ACTIVATE));
    Drain();
    std::vector<Event> events;
    int id = qz::win::AddWindowListener(RecordEvent, &events);

    // The size given is the client size, as the lParam and the listener's event below both show.
    qzPlatform_ResizeWindow(h, 320, 200);
    std::vector<MSG> msgs = Drain();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].message, UINT(WM_SIZE));
    EXPECT_EQ(msgs[0].lParam, MAKELPARAM(320, 200));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, qz::win::kWindowResize);
    EXPECT_EQ(events[0].w, 320);

    events.clear();
    qzPlatform_MinimizeWindow(h);
    // The state has already changed although the messages about it are still in the queue.
    EXPECT_TRUE(IsIconic(h));
    RECT r;
    GetClientRect(h, &r);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    msgs = Drain();
    ASSERT_GE(msgs.size(), 2u);
    // The size message comes before the deactivation, and the listener hears of the two changes in
    // the same order.
    EXPECT_EQ(msgs[0].message, UINT(WM_SIZE));
    EXPECT_EQ(msgs[0].wParam, WPARAM(SIZE_MINIMIZED));
    EXPECT_EQ(msgs[1].message, UINT(WM_ACTIVATE));
    EXPECT_EQ(LOWORD(msgs[1].wParam), WA_INACTIVE);
    EXPECT_EQ(HIWORD(msgs[1].wParam), 1) << "minimised flag";
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].event, qz::win::kWindowMinimize);
    EXPECT_EQ(events[1].event, qz::win::kWindowDeactivate);

    events.clear();
    qzPlatform_RestoreWindow(h);
    EXPECT_FALSE(IsIconic(h));
    EXPECT_EQ(GetActiveWindow(), h);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].event, qz::win::kWindowRestore);
    EXPECT_EQ(events[0].w, 320) << "restored to the size it had";
    msgs = Drain();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs[0].wParam, WPARAM(SIZE_RESTORED));

    // Posts a request and nothing more; the window lives on until something handles the message,
    // as DefWindowProc would by destroying it.
    qzPlatform_CloseWindow(h);
    msgs = Drain();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].message, UINT(WM_CLOSE));
    EXPECT_TRUE(IsWindow(h)) << "posting WM_CLOSE decides nothing";

    // Removed while the vector it writes to still exists; the activation change below must then
    // leave that vector empty.
    qz::win::RemoveWindowListener(id);
    events.clear();
    qzPlatform_ActivateWindow(h, FALSE);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(Windows, FullScreenTakesTheWholeModeAndComesBack) {
    HWND h = Create();
    RECT before;
    GetWindowRect(h, &before);
    ASSERT_TRUE(qz::win::SetFullScreen(h, true, 800, 600));
    EXPECT_TRUE(qz::win::IsFullScreen(h));
    POINT origin{0, 0};
    // The client area starting at the screen's corner shows that no frame takes up room.
    ClientToScreen(h, &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    int w, hh;
    qz::win::GetClientSize(h, &w, &hh);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(hh, 600);
    // Leaving full screen goes back to the remembered rectangle, so the zero sizes have no effect.
    ASSERT_TRUE(qz::win::SetFullScreen(h, false, 0, 0));
    RECT after;
    GetWindowRect(h, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.bottom, before.bottom);
    EXPECT_EQ(qz::win::SDLWindow(h), nullptr) << "headless windows have no SDL window";
}

TEST_F(Windows, PaintComesLastAndOnce) {
    HWND h = Create();
    Drain();
    // Invalidated before the post, yet WM_PAINT arrives second, because it is produced when no
    // posted message is waiting.
    InvalidateRect(h, nullptr, FALSE);
    PostMessage(h, WM_USER, 0, 0);
    std::vector<MSG> msgs = Drain();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].message, UINT(WM_USER));
    EXPECT_EQ(msgs[1].message, UINT(WM_PAINT));
    EXPECT_TRUE(Drain().empty()) << "taking WM_PAINT validated the window";
    qzPlatform_MinimizeWindow(h);
    Drain();
    InvalidateRect(h, nullptr, FALSE);
    EXPECT_TRUE(Drain().empty()) << "no paint while minimised";
}

TEST_F(Windows, CreationFailuresAndClassRules) {
    EXPECT_EQ(CreateWindow("No Such Class", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_DOES_NOT_EXIST));
    WNDCLASS wc{};
    wc.lpfnWndProc = BaseProc;
    wc.lpszClassName = "d3d window";  // same name, other case
    // Class names ignore case, so this counts as a duplicate and yields a zero atom.
    EXPECT_EQ(RegisterClass(&wc), 0);
    HWND h = Create();
    EXPECT_FALSE(UnregisterClass("D3D Window", nullptr)) << "its window still exists";
    // The window must go first: a class cannot be unregistered while one of its windows exists.
    DestroyWindow(h);
    EXPECT_TRUE(UnregisterClass("D3D Window", nullptr));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(h));
}

}  // namespace
