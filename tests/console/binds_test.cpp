// Key binds: key names both ways, the bind commands, presses and releases, the poll of the
// keyboard and the mouse states, and binds that change themselves while they run.
#include <cstring>
#include <string>
#include <vector>

#include "qz/platform/qzplatform.h"
#include "screen_fixture.h"

namespace {

using BindsTest = ScreenTest;

const char* Bound(int code) {
    const char* text = zarConsole_GetBind(code);
    return text ? text : "(none)";
}

TEST_F(BindsTest, KeyNamesBothWays) {
    struct Case {
        const char* name;
        int code;
    } names[] = {{"a", 65}, {"A", 65}, {"z", 90}, {"1", 49}, {"/", 191}, {"\\", 220}, {"=", 187},
                 {"pgup", 33}, {"PRIOR", 33}, {"WheelDn", 259}, {"button#5", 257}, {"\xC8", -1},
                 {"\xFF", -1}, {"Foo", -1}, {"", -1}};
    for (const Case& c : names) EXPECT_EQ(qz::console::KeyCodeFromName(c.name), c.code) << c.name;

    struct Back {
        int code;
        const char* name;
    } back[] = {{33, "PRIOR"}, {21, "KANA"}, {65, "A"}, {0, "<NA>"}, {260, "<NA>"}, {-5, "<NA>"},
                {259, "WHEELDN"}, {191, "/"}, {48, "0"}};
    for (const Back& c : back) {
        char out[16] = "";
        EXPECT_EQ(zarConsole_KeyToString(c.code, out), 0);
        EXPECT_STREQ(out, c.name) << c.code;
    }
}

TEST_F(BindsTest, BindCommands) {
    zarConsole_ExecuteString("Bind a x1; Bind A x2; Bind 1 \"Print one\"; Bind / x4; Bind pgup x5");
    EXPECT_STREQ(Bound(65), "x2");
    EXPECT_STREQ(Bound(49), "Print one");
    EXPECT_STREQ(Bound(191), "x4");
    EXPECT_STREQ(Bound(33), "x5");

    Clear();
    EXPECT_EQ(zarConsole_Bind("???", "x", 0), 0);
    EXPECT_LT(zarConsole_Bind("Foo", "x", 0), 0);
    EXPECT_NE(Text().find("Unknown key: Foo"), std::string::npos);
    EXPECT_LT(zarConsole_Bind(260, "x", 0), 0);
    EXPECT_LT(zarConsole_Bind(-1, "x", 0), 0);

    zarConsole_ExecuteString("Bind2 F2 x5");
    EXPECT_EQ(zarConsole_FindBind("x5"), 33);
    EXPECT_EQ(zarConsole_FindBind2("X5"), 113);
    zarConsole_ExecuteString("UnbindCmd x5");
    EXPECT_EQ(zarConsole_FindBind("x5"), -1);
    EXPECT_EQ(zarConsole_FindBind2("x5"), -1);

    zarConsole_ExecuteString("Unbind 1");
    EXPECT_STREQ(Bound(49), "(none)");
    EXPECT_EQ(zarConsole_Unbind(-1), 0);
    zarConsole_ExecuteString("Unbind all");
    EXPECT_STREQ(Bound(65), "(none)");
}

TEST_F(BindsTest, KeyStateCommandsActWhileTheKeyIsHeld) {
    zarConsole_Bind(VK_F2, "+Move", 0);
    zarConsole_Bind(VK_F3, "Print x", 0);
    Clear();
    zarConsole_OnKeyDown(VK_F2);
    EXPECT_EQ(Text(), "\nStop");
    zarConsole_OnKeyUp(VK_F2);
    EXPECT_EQ(Text(), "\nStop\nMove");

    Clear();
    zarConsole_OnKeyDown(VK_F3);
    zarConsole_OnKeyUp(VK_F3);
    EXPECT_EQ(Text(), "x \n");
    EXPECT_LT(zarConsole_OnKeyDown(260), 0);
    EXPECT_LT(zarConsole_OnKeyUp(-1), 0);
}

TEST_F(BindsTest, BindsThatChangeTheirOwnKey) {
    // Rebinding takes effect from the next press.
    zarConsole_Bind('K', "Print first; Bind K \"Print second\"", 0);
    Clear();
    zarConsole_OnKeyDown('K');
    EXPECT_EQ(Text(), "first \n");
    EXPECT_STREQ(Bound('K'), "Print second");
    zarConsole_OnKeyDown('K');
    EXPECT_EQ(Text(), "first \nsecond \n");

    // Unbinding its own key: gone after it ran, not put back.
    zarConsole_Bind('L', "Print once; Unbind L", 0);
    Clear();
    zarConsole_OnKeyDown('L');
    EXPECT_EQ(Text(), "once \n");
    EXPECT_STREQ(Bound('L'), "(none)");
    zarConsole_OnKeyDown('L');
    EXPECT_EQ(Text(), "once \n");
}

TEST_F(BindsTest, PollTurnsKeyChangesIntoPressesAndReleases) {
    zarConsole_Bind(VK_F2, "Print down", 0);
    Clear();
    qzPlatform_SetKeyState(VK_F2, TRUE);
    zarConsole_TestBindKeys();
    zarConsole_TestBindKeys();  // held: no second press
    EXPECT_EQ(Text(), "down \n");
    qzPlatform_SetKeyState(VK_F2, FALSE);
    zarConsole_TestBindKeys();

    // F12 is never down; disabled binds and another active window poll nothing.
    zarConsole_Bind(VK_F12, "Print f12", 0);
    qzPlatform_SetKeyState(VK_F12, TRUE);
    zarConsole_EnableBinds(0);
    qzPlatform_SetKeyState(VK_F2, TRUE);
    zarConsole_TestBindKeys();
    zarConsole_EnableBinds(1);
    zarConsole_TestBindKeys();
    EXPECT_EQ(Text(), "down \ndown \n");
    qzPlatform_SetKeyState(VK_F12, FALSE);
    qzPlatform_SetKeyState(VK_F2, FALSE);
}

TEST_F(BindsTest, WheelNotchPressesThenReleases) {
    zarConsole_Bind(258, "+Move", 0);
    Clear();
    // Through the kernel's window procedure, as the framework delivers it.
    qzPlatform_MouseWheel(120);
    Pump();
    zarConsole_TestBindKeys();
    EXPECT_EQ(Text(), "\nStop");
    zarConsole_TestBindKeys();
    EXPECT_EQ(Text(), "\nStop\nMove");
    zarConsole_TestBindKeys();
    EXPECT_EQ(Text(), "\nStop\nMove");

    // The extra buttons hold their state until released.
    zarConsole_Bind("Button#4", "+Move", 0);
    Clear();
    POINT inside = {10, 10};
    ClientToScreen(Window(), &inside);
    qzPlatform_MouseMove(inside.x, inside.y);
    qzPlatform_MouseButton(3, TRUE);
    Pump();
    zarConsole_TestBindKeys();
    zarConsole_TestBindKeys();
    EXPECT_EQ(Text(), "\nStop");
    qzPlatform_MouseButton(3, FALSE);
    Pump();
    zarConsole_TestBindKeys();
    EXPECT_EQ(Text(), "\nStop\nMove");
}

int g_captured = 0;
int Capture(int code, void* context) {
    g_captured = code;
    ++*static_cast<int*>(context);
    return 1;
}

TEST_F(BindsTest, KeyCaptureHookSwallowsTheFirstPress) {
    zarConsole_Bind(VK_F2, "Print fired", 0);
    int calls = 0;
    ASSERT_EQ(zarConsole_WaitForKey(Capture, &calls), 0);
    Clear();
    qzPlatform_SetKeyState(VK_F2, TRUE);
    zarConsole_TestBindKeys();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(g_captured, VK_F2);
    EXPECT_EQ(Text(), "");
    // Still down at the next poll: the bind fires now, the hook is gone.
    zarConsole_TestBindKeys();
    EXPECT_EQ(Text(), "fired \n");
    EXPECT_EQ(calls, 1);
    qzPlatform_SetKeyState(VK_F2, FALSE);
}

TEST_F(BindsTest, OpeningTheConsoleReleasesHeldKeysAndBindTestRoutesKeys) {
    zarConsole_Bind(VK_F2, "+Move", 0);
    qzPlatform_SetKeyState(VK_F2, TRUE);
    zarConsole_TestBindKeys();
    Clear();
    ASSERT_EQ(zarConsole_Show(), 0);
    EXPECT_EQ(Text(), "\nMove");
    qzPlatform_SetKeyState(VK_F2, FALSE);
    // While shown the poll fires nothing.
    zarConsole_Bind(VK_F3, "Print polled", 0);
    qzPlatform_SetKeyState(VK_F3, TRUE);
    zarConsole_TestBindKeys();
    qzPlatform_SetKeyState(VK_F3, FALSE);
    EXPECT_EQ(Text().find("polled"), std::string::npos);

    // "hi": keys reach the binds with the console open.
    zarConsole_ExecuteString("hi");
    Clear();
    Key(VK_F3);
    KeyUp(VK_F3);
    EXPECT_EQ(Text(), "polled \n");
    EXPECT_EQ(Line(), "");
    zarConsole_ExecuteString("hi");
}


// A key event that changes nothing (key 255 is no key and stays up) still moves the
// platform's count, so that the poll asks every key as it would without kept answers.
void ForceAsking() { qzPlatform_SetKeyState(0xFF, FALSE); }

struct Offer {
    int poll, code;
    bool operator==(const Offer& o) const { return poll == o.poll && code == o.code; }
};
struct Offers {
    int poll = 0, offersOfA = 0;
    std::vector<Offer> seen;
};
// Keeps waiting (answers 0); the third time 'A' is offered, it presses F16, a key asked
// after 'A' in the same poll.
int PressF16OnTheThirdA(int code, void* context) {
    Offers& offers = *static_cast<Offers*>(context);
    offers.seen.push_back({offers.poll, code});
    if (code == 'A' && ++offers.offersOfA == 3) qzPlatform_SetKeyState(VK_F16, TRUE);
    return 0;
}

TEST_F(BindsTest, KeptKeyAnswersFireWhatAskingEveryKeyFires) {
    // Keys on both sides of the poll's eight-byte steps, from the snapshot and asynchronous.
    constexpr int kOemClear = 254;  // asynchronous, in the last eight-byte step
    const int keys[] = {VK_LBUTTON, VK_BACK, VK_PAUSE, VK_UP, 'A', VK_F16, kOemClear};
    for (int key : keys) {
        char text[32];
        std::snprintf(text, sizeof text, "Print k%d", key);
        zarConsole_Bind(key, text, 0);
    }
    struct Step {
        int key;
        bool down;
    };
    const std::vector<std::vector<Step>> frames = {
        {}, {{VK_UP, true}}, {}, {{'A', true}, {VK_BACK, true}}, {}, {{VK_UP, false}},
        {{VK_PAUSE, true}, {VK_PAUSE, false}}, {}, {{VK_LBUTTON, true}, {VK_LBUTTON, false}},
        {{VK_F16, true}}, {}, {{kOemClear, true}, {'A', false}}, {},
        {{VK_BACK, false}, {VK_F16, false}, {kOemClear, false}}, {},
    };
    auto play = [&](bool forceAsking) {
        std::vector<std::string> fired;
        for (const auto& frame : frames) {
            for (const Step& step : frame) qzPlatform_SetKeyState(step.key, step.down);
            GetAsyncKeyState(VK_UP);  // the host asks too: it takes presses, nothing else
            if (forceAsking) ForceAsking();
            Clear();
            zarConsole_TestBindKeys();
            fired.push_back(Text());
        }
        return fired;
    };
    const std::vector<std::string> asked = play(true);
    EXPECT_EQ(play(false), asked);
    EXPECT_EQ(asked[6], "k19 \n") << "the tapped Pause fires once";

    // Held keys are offered to the capture hook at every poll, also from the kept answers.
    // The hook causes a key event in the middle of such a poll: the keys after it are asked,
    // and F16 is offered in that same poll.
    const int held[] = {VK_LBUTTON, VK_BACK, 'A', kOemClear};
    auto capture = [&](bool forceAsking) {
        Offers offers;
        EXPECT_EQ(zarConsole_WaitForKey(PressF16OnTheThirdA, &offers), 0);
        for (int key : held) qzPlatform_SetKeyState(key, TRUE);
        for (offers.poll = 0; offers.poll < 5; ++offers.poll) {
            if (forceAsking) ForceAsking();
            zarConsole_TestBindKeys();
        }
        zarConsole_WaitForKey(nullptr, nullptr);
        for (int key : held) qzPlatform_SetKeyState(key, FALSE);
        qzPlatform_SetKeyState(VK_F16, FALSE);
        zarConsole_TestBindKeys();
        return offers.seen;
    };
    const std::vector<Offer> offered = capture(true);
    EXPECT_EQ(capture(false), offered);
    std::vector<Offer> expected;
    for (int poll = 0; poll < 5; ++poll) {
        for (int key : {VK_LBUTTON, VK_BACK, int('A')}) expected.push_back({poll, key});
        if (poll >= 2) expected.push_back({poll, VK_F16});
        expected.push_back({poll, kOemClear});
    }
    EXPECT_EQ(offered, expected);
}

}  // namespace
