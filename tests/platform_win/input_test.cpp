/*
 * Drives the Win32-style input layer with synthetic key and mouse events and checks what a program
 * would see: messages, characters, asynchronous key state, scan code snapshots and mouse capture.
 * Events go in through the qzPlatform_ calls. Posted messages are pulled out by Drain, which does
 * not dispatch them, while messages sent straight to the window procedure are collected in gSent.
 * The queue is emptied before an event under test, so its message count can be checked exactly.
 * Key state outlives a single test, so keys that are pressed are released again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qz/platform/dinput8.h"
#include "qz/platform/qzplatform.h"

namespace {

// Messages that reached Proc by a direct send. Posted ones are taken off the queue by Drain and
// not dispatched, so they do not show up here.
std::vector<MSG> gSent;
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_SETCURSOR || m == WM_CAPTURECHANGED) gSent.push_back(MSG{h, m, w, l, 0, {0, 0}});
    return DefWindowProc(h, m, w, l);
}

// Gives each test a visible window with a known client origin, an empty queue and an empty gSent.
// Expected client coordinates are screen coordinates minus (100, 50).
class Input : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASS wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "input";
        RegisterClass(&wc);
        // Client area at screen (100, 50), 640 x 480.
        RECT r{0, 0, 640, 480};
        // r grows by the frame around the client area, so left and top become zero or less. Adding
        // them to 100 and 50 moves the outer corner back by the frame, which leaves the client
        // area itself at (100, 50).
        AdjustWindowRect(&r, WS_POPUP | WS_CAPTION, FALSE);
        window = CreateWindow("input", "", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100 + r.left, 50 + r.top,
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        // Creating and showing the window produces messages of its own. The queue is emptied
        // before gSent is cleared, since PeekMessage can itself deliver sent messages.
        Drain();
        gSent.clear();
    }
    void TearDown() override { DestroyWindow(window); }
    // Empties the queue in order, with no window or message filter. Nothing is translated here, so
    // a test calls TranslateMessage itself and drains again to see the character.
    static std::vector<MSG> Drain() {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) out.push_back(m);
        return out;
    }
    HWND window = nullptr;
};

TEST_F(Input, KeysPostMessagesWithScanCodesAndTranslateToCharacters) {
    qzPlatform_KeyEvent(VK_OEM_3, TRUE);  // the console key
    std::vector<MSG> m = Drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, UINT(WM_KEYDOWN));
    EXPECT_EQ(m[0].wParam, WPARAM(0xC0));
    // Bits 16 to 23 of lParam hold the scan code, bit 30 tells whether the key was already down,
    // and bit 31 is set on release.
    EXPECT_EQ((m[0].lParam >> 16) & 0xFF, 0x29) << "scan code";
    EXPECT_EQ((m[0].lParam >> 30) & 1, 0) << "first press";
    // The character is posted as a new message rather than returned. The queue is empty at this
    // point, so the next drain holds just the WM_CHAR.
    EXPECT_TRUE(TranslateMessage(&m[0]));
    m = Drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, UINT(WM_CHAR));
    EXPECT_EQ(m[0].wParam, WPARAM('`'));

    qzPlatform_KeyEvent(VK_OEM_3, TRUE);  // auto-repeat
    m = Drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ((m[0].lParam >> 30) & 1, 1) << "repeat has the previous-state bit";
    qzPlatform_KeyEvent(VK_OEM_3, FALSE);
    m = Drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, UINT(WM_KEYUP));
    // LPARAM is signed and may be 64 bits wide, so a plain shift could bring copies of the sign
    // bit down. Cutting to 32 unsigned bits first leaves exactly bit 31.
    EXPECT_EQ(uint32_t(m[0].lParam) >> 31, 1u);

    // Shift: the message names the generic key; characters follow it.
    qzPlatform_KeyEvent(VK_LSHIFT, TRUE);
    m = Drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].wParam, WPARAM(VK_SHIFT));
    struct Case {
        int vk;
        WPARAM ch;
    };
    // Left Shift stays down through the loop, so '1' gives '!'. The key itself is already up when
    // its press, m[0], is translated; the character depends on the Shift still being held.
    for (Case c : {Case{'A', 'A'}, Case{'1', '!'}, Case{VK_OEM_2, '?'}, Case{VK_SPACE, ' '}}) {
        qzPlatform_KeyEvent(c.vk, TRUE);
        qzPlatform_KeyEvent(c.vk, FALSE);
        m = Drain();
        ASSERT_EQ(m.size(), 2u);
        EXPECT_TRUE(TranslateMessage(&m[0]));
        std::vector<MSG> ch = Drain();
        ASSERT_EQ(ch.size(), 1u);
        EXPECT_EQ(ch[0].wParam, c.ch) << c.vk;
    }
    qzPlatform_KeyEvent(VK_LSHIFT, FALSE);
    qzPlatform_KeyEvent(VK_F5, TRUE);
    // Two messages wait: m[0] is the release of Shift and m[1] the press of F5.
    m = Drain();
    ASSERT_EQ(m.size(), 2u);
    // Every key message counts as translated; only character keys post a character.
    EXPECT_TRUE(TranslateMessage(&m[1]));
    EXPECT_TRUE(Drain().empty()) << "F5 gives no character";
    EXPECT_TRUE(TranslateMessage(&m[0])) << "key up";
    EXPECT_TRUE(Drain().empty());
    const MSG notKey{window, WM_MOUSEMOVE, 0, 0, 0, {0, 0}};
    EXPECT_FALSE(TranslateMessage(&notKey));
    qzPlatform_KeyEvent(VK_RETURN, TRUE);
    m = Drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(TranslateMessage(&m[0]));
    m = Drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].wParam, WPARAM('\r'));
    // Keys left down would outlive this test, and ScanCodeSnapshotFollowsTheKeys counts on exactly
    // one key being down.
    qzPlatform_KeyEvent(VK_RETURN, FALSE);
    qzPlatform_KeyEvent(VK_F5, FALSE);
}

// Which message a key gives: Alt combinations and F10 are system keys, Ctrl+Alt (AltGr) is not.
TEST_F(Input, SystemKeysAndTheirCharacters) {
    struct Case {
        std::vector<int> held;
        int vk;
        UINT down, up;
        // Expected bit 29 of lParam. F10 is a system key without Alt and expects 0, while
        // Ctrl+Alt+Q is an ordinary key message that still expects 1.
        LPARAM altBit;
        // Zero marks a key that must give no character.
        UINT charMessage;
        // With Ctrl held a letter becomes its control code: 'Q' is 0x51, and 0x51 - 0x40 = 0x11.
        WPARAM ch;
    } cases[] = {
        {{VK_LMENU}, 'F', WM_SYSKEYDOWN, WM_SYSKEYUP, 1, WM_SYSCHAR, 'f'},
        {{VK_RMENU, VK_LSHIFT}, 'F', WM_SYSKEYDOWN, WM_SYSKEYUP, 1, WM_SYSCHAR, 'F'},
        {{}, VK_F10, WM_SYSKEYDOWN, WM_SYSKEYUP, 0, 0, 0},
        {{}, VK_LMENU, WM_SYSKEYDOWN, WM_SYSKEYUP, 1, 0, 0},
        {{VK_LCONTROL, VK_RMENU}, 'Q', WM_KEYDOWN, WM_KEYUP, 1, WM_CHAR, 0x11},
        {{VK_LSHIFT}, 'F', WM_KEYDOWN, WM_KEYUP, 0, WM_CHAR, 'F'},
    };
    for (const Case& c : cases) {
        for (int vk : c.held) qzPlatform_KeyEvent(vk, TRUE);
        // Discards the messages of the held keys, so the next drain returns the one press under
        // test.
        Drain();
        qzPlatform_KeyEvent(c.vk, TRUE);
        std::vector<MSG> m = Drain();
        ASSERT_EQ(m.size(), 1u) << c.vk;
        EXPECT_EQ(m[0].message, c.down) << c.vk;
        EXPECT_EQ((m[0].lParam >> 29) & 1, c.altBit) << c.vk;
        EXPECT_TRUE(TranslateMessage(&m[0]));
        std::vector<MSG> ch = Drain();
        if (c.charMessage) {
            ASSERT_EQ(ch.size(), 1u) << c.vk;
            EXPECT_EQ(ch[0].message, c.charMessage) << c.vk;
            EXPECT_EQ(ch[0].wParam, c.ch) << c.vk;
        } else {
            EXPECT_TRUE(ch.empty()) << c.vk;
        }
        for (int vk : c.held) qzPlatform_KeyEvent(vk, FALSE);
        qzPlatform_KeyEvent(c.vk, FALSE);
        Drain();
    }
}

// Polls read the key state without the lock while presses come in from another thread: each
// press is answered by exactly one poll, however many threads poll, for the key pressed and
// for the generic modifier a press of either side also presses.
TEST(AsyncKeys, EachPressIsTakenByExactlyOnePoll) {
    constexpr int kPresses = 2000;
    const struct {
        int pressed, polled;
    } cases[] = {{'Q', 'Q'}, {VK_SHIFT, VK_SHIFT}, {VK_LSHIFT, VK_LSHIFT}, {VK_RCONTROL, VK_CONTROL}};
    for (const auto& c : cases) {
        for (int k = 1; k < 256; ++k) GetAsyncKeyState(k);  // the marks earlier presses left
        std::atomic<int> taken{0};
        std::atomic<bool> stop{false};
        // Bit 0 says the key was pressed since the last query, and the read that returns it also
        // clears it. If reading and clearing were separate steps, both threads could see the same
        // press and count it twice.
        auto poll = [&] {
            while (!stop.load())
                if (GetAsyncKeyState(c.polled) & 1) taken.fetch_add(1);
        };
        std::thread a(poll), b(poll);
        // Press i is held until the count passes i, so a new press cannot merge with one not yet
        // answered. A press counted twice puts taken ahead and ends the loop early: a count of 2
        // after press 0 stops it at i = 1, and the total misses kPresses.
        for (int i = 0; i < kPresses && taken.load() <= i; ++i) {
            qzPlatform_SetKeyState(c.pressed, TRUE);
            while (taken.load() <= i) std::this_thread::yield();
            qzPlatform_SetKeyState(c.pressed, FALSE);
        }
        // Both threads are joined before the total is read, so no poll is still adding to it.
        stop = true;
        a.join();
        b.join();
        EXPECT_EQ(taken.load(), kPresses) << "key " << c.pressed << " polled as " << c.polled;
        EXPECT_EQ(GetAsyncKeyState(c.polled), 0);
    }
}

TEST_F(Input, AsyncStateAndThePauseRule) {
    EXPECT_EQ(GetAsyncKeyState('W'), 0);
    qzPlatform_SetKeyState('W', TRUE);
    EXPECT_TRUE(Drain().empty()) << "state only, no messages";
    // The result is a signed 16-bit value, negative while the key is down, hence the cast. This
    // read uses up bit 0, so the next one gives 0x8000.
    EXPECT_EQ(uint16_t(GetAsyncKeyState('W')), 0x8001) << "down, and pressed since the last query";
    EXPECT_EQ(uint16_t(GetAsyncKeyState('W')), 0x8000);
    qzPlatform_SetKeyState('W', FALSE);
    EXPECT_EQ(GetAsyncKeyState('W'), 0);

    // Pause pressed and released between two polls answers exactly 1.
    qzPlatform_KeyEvent(VK_PAUSE, TRUE);
    qzPlatform_KeyEvent(VK_PAUSE, FALSE);
    EXPECT_EQ(GetAsyncKeyState(VK_PAUSE), 1);
    EXPECT_EQ(GetAsyncKeyState(VK_PAUSE), 0);

    qzPlatform_SetKeyState(VK_RCONTROL, TRUE);
    EXPECT_NE(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0) << "the generic key follows either side";
    qzPlatform_SetKeyState(VK_RCONTROL, FALSE);
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);

    // A tap of one side between two polls is a press of that side and of the generic key,
    // not of the other side.
    for (int side : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU}) {
        const int generic = side <= VK_RSHIFT ? VK_SHIFT : side <= VK_RCONTROL ? VK_CONTROL : VK_MENU;
        // Left codes are even and right codes odd: VK_LCONTROL, 0xA2, goes to 0xA3, and 0xA3 goes
        // back to 0xA2.
        const int other = (side & 1) ? side - 1 : side + 1;
        // These two reads discard old press marks. VK_RCONTROL still carries one from the check
        // above, which would otherwise make the other side answer 1 when VK_LCONTROL is tapped.
        GetAsyncKeyState(generic);
        GetAsyncKeyState(other);
        qzPlatform_KeyEvent(side, TRUE);
        qzPlatform_KeyEvent(side, FALSE);
        EXPECT_EQ(GetAsyncKeyState(side), 1) << side;
        EXPECT_EQ(GetAsyncKeyState(generic), 1) << side;
        EXPECT_EQ(GetAsyncKeyState(other), 0) << side;
    }
    Drain();
}

TEST_F(Input, ScanCodeSnapshotFollowsTheKeys) {
    struct Case {
        int vk;
        int dik;
    };
    const Case cases[] = {{VK_F12, DIK_F12},         {VK_PAUSE, DIK_PAUSE},     {VK_UP, DIK_UP},
                          {VK_LEFT, DIK_LEFT},       {VK_PRIOR, DIK_PRIOR},     {VK_HOME, DIK_HOME},
                          {VK_NUMPAD7, DIK_NUMPAD7}, {VK_DIVIDE, DIK_DIVIDE},   {VK_RCONTROL, DIK_RCONTROL},
                          {VK_OEM_3, DIK_GRAVE},     {VK_SPACE, DIK_SPACE},     {'Q', DIK_Q},
                          {'0', DIK_0},              {VK_ESCAPE, DIK_ESCAPE},   {VK_SHIFT, DIK_LSHIFT}};
    for (const Case& c : cases) {
        BYTE state[256];
        qzPlatform_SetKeyState(c.vk, TRUE);
        qzPlatform_GetScanCodeState(state);
        EXPECT_EQ(state[c.dik], 0x80) << "vk " << c.vk;
        int down = 0;
        // Counting the set bytes shows that one key fills one slot: VK_SHIFT must appear as left
        // Shift without also setting the right one.
        for (int i = 0; i < 256; ++i) down += state[i] != 0;
        EXPECT_EQ(down, 1) << "vk " << c.vk;
        qzPlatform_SetKeyState(c.vk, FALSE);
        qzPlatform_GetScanCodeState(state);
        EXPECT_EQ(state[c.dik], 0);
    }
    // A table built from MapVirtualKey reads the snapshot at the right byte for every key
    // that has one; Pause is left to the asynchronous state.
    EXPECT_EQ(MapVirtualKey(VK_PAUSE, MAPVK_VK_TO_VSC), 0u);
    EXPECT_EQ(MapVirtualKey(VK_LBUTTON, MAPVK_VK_TO_VSC), 0u);
    for (int vk = 1; vk < 256; ++vk) {
        UINT scan = MapVirtualKey(UINT(vk), MAPVK_VK_TO_VSC);
        // Zero means the key has no scan code, so there is no byte to look at.
        if (!scan) continue;
        BYTE state[256];
        qzPlatform_SetKeyState(vk, TRUE);
        qzPlatform_GetScanCodeState(state);
        EXPECT_EQ(state[scan], 0x80) << "vk " << vk;
        qzPlatform_SetKeyState(vk, FALSE);
    }
    EXPECT_EQ(MapVirtualKey(DIK_GRAVE, MAPVK_VSC_TO_VK), UINT(VK_OEM_3));
    EXPECT_EQ(MapVirtualKey(DIK_RSHIFT, MAPVK_VSC_TO_VK), UINT(VK_SHIFT));
}

TEST_F(Input, MouseMessagesCarryClientCoordinatesAndButtons) {
    qzPlatform_MouseMove(110, 70);
    ASSERT_EQ(gSent.size(), 1u) << "WM_SETCURSOR is sent before the move";
    EXPECT_EQ(LOWORD(gSent[0].lParam), HTCLIENT);
    std::vector<MSG> m = Drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, UINT(WM_MOUSEMOVE));
    EXPECT_EQ(GET_X_LPARAM(m[0].lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(m[0].lParam), 20);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 110);
    EXPECT_EQ(p.y, 70);

    qzPlatform_MouseButton(0, TRUE);
    // Button 3 arrives as an X button, with XBUTTON1 in the high word of wParam and the held
    // buttons in the low word.
    qzPlatform_MouseButton(3, TRUE);
    qzPlatform_MouseButton(3, FALSE);
    qzPlatform_MouseButton(0, FALSE);
    m = Drain();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].message, UINT(WM_LBUTTONDOWN));
    EXPECT_EQ(m[0].wParam & MK_LBUTTON, WPARAM(MK_LBUTTON));
    EXPECT_EQ(m[1].message, UINT(WM_XBUTTONDOWN));
    EXPECT_EQ(GET_XBUTTON_WPARAM(m[1].wParam), XBUTTON1);
    EXPECT_EQ(GET_KEYSTATE_WPARAM(m[1].wParam), MK_LBUTTON | MK_XBUTTON1);
    EXPECT_EQ(m[2].message, UINT(WM_XBUTTONUP));
    EXPECT_EQ(m[3].message, UINT(WM_LBUTTONUP));
    // A release reports the state after it, so the button's own flag is gone, whereas a press
    // includes it.
    EXPECT_EQ(m[3].wParam & MK_LBUTTON, 0u);

    qzPlatform_MouseWheel(-WHEEL_DELTA);
    m = Drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, UINT(WM_MOUSEWHEEL));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m[0].wParam), -WHEEL_DELTA);
    // The wheel call is given no position; 110 is where the earlier move left the cursor.
    EXPECT_EQ(GET_X_LPARAM(m[0].lParam), 110) << "wheel positions are screen coordinates";

    // Outside the client area nothing is posted unless the window holds the capture.
    qzPlatform_MouseMove(5, 5);
    EXPECT_TRUE(Drain().empty());
    SetCapture(window);
    qzPlatform_MouseMove(5, 5);
    m = Drain();
    ASSERT_EQ(m.size(), 1u);
    // 5 - 100 = -95. GET_X_LPARAM reads the low word as signed, where LOWORD would give 65441.
    EXPECT_EQ(GET_X_LPARAM(m[0].lParam), -95) << "negative client coordinates survive the packing";
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Input, LosingTheCaptureIsAnnounced) {
    HWND other = CreateWindow("input", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    gSent.clear();
    EXPECT_EQ(SetCapture(window), nullptr);
    EXPECT_TRUE(gSent.empty()) << "nobody lost it";
    EXPECT_EQ(SetCapture(window), window);
    EXPECT_TRUE(gSent.empty()) << "taking it again changes nothing";
    // SetCapture returns the previous owner, and the notice goes to that window, not to the new
    // one.
    EXPECT_EQ(SetCapture(other), window);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].hwnd, window);
    EXPECT_EQ(gSent[0].message, UINT(WM_CAPTURECHANGED));
    EXPECT_EQ(gSent[0].lParam, (LPARAM)other) << "names the new owner";
    gSent.clear();
    ReleaseCapture();
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].hwnd, other);
    EXPECT_EQ(gSent[0].lParam, 0);
    DestroyWindow(other);
}

}  // namespace
