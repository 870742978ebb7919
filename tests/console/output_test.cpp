#include <cstring>
#include <random>

#include "console/output_state.h"
#include "fixture.h"
#include "qz/platform/qzplatform.h"

using namespace qz::console;

namespace {

using OutputTest = ConsoleTest;

// The text buffer from its log mark on, markers removed.
std::string Buffer() {
    std::string text = ConsoleText();
    size_t mark = text.find('\x9C');
    return Plain(mark == std::string::npos ? text : text.substr(mark + 1));
}

TEST_F(OutputTest, Formatter) {
    zarConsole_SetOutput(nullptr);
    zarConsole_ExecuteString("Clear");
    EXPECT_EQ(zarConsole_Print("100%%"), 0);
    // Formats from data, as the commands pass them: the compiler cannot check these.
    const char* trailing = "broken %";
    const char* noLetter = "%5.2";
    const char* longInt = "|%ld|";
    EXPECT_LT(zarConsole_Print(trailing), 0);
    EXPECT_LT(zarConsole_Print(noLetter), 0);
    EXPECT_LT(zarConsole_Print(nullptr), 0);
    EXPECT_EQ(zarConsole_Print("|%d|%5.1f|%s|%x|%c|%*d", -3, 2.25, "s", 255u, 'q', 4, 9), 0);
    EXPECT_EQ(zarConsole_Print(longInt, static_cast<LONG>(7)), 0);  // integers are 32 bits
    EXPECT_EQ(zarConsole_Print("ab\bc"), 0);
    EXPECT_EQ(Buffer(), "100%|-3|  2.2|s|ff|q|   9|7|ac");

    // A conversion holds at most 64 characters, "%" and letter included.
    zarConsole_ExecuteString("Clear");
    const std::string longest = "%" + std::string(62, '-') + "d";
    const std::string tooLong = "%" + std::string(63, '-') + "d";
    EXPECT_EQ(zarConsole_Print(longest.c_str(), 5), 0);
    EXPECT_LT(zarConsole_Print(tooLong.c_str(), 5), 0);
    // %n writes nothing; %C and %S take narrow arguments.
    int count = 77;
    const char* withCount = "ab%n|%C|%S";
    EXPECT_EQ(zarConsole_Print(withCount, &count, 'Z', "w"), 0);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(Buffer(), "5ab|Z|w");
}

TEST_F(OutputTest, OldLinesLeaveWhole) {
    zarConsole_SetOutput(nullptr);
    zarConsole_ExecuteString("Clear");
    std::string line(99, 'l');
    for (int i = 0; i < 60; ++i) zarConsole_Print("%02d%s\n", i, line.c_str());
    std::string text = ConsoleText();
    EXPECT_LE(text.size(), 5119u);
    EXPECT_GT(text.size(), 5119u - 102);
    // What is left starts at a line boundary and ends with the newest line.
    std::string plain;
    for (char c : Plain(text))
        if (c != '\x9C') plain += c;
    EXPECT_EQ(plain.substr(plain.size() - 102), "59" + line + "\n");
    if (plain[0] == '\n') plain.erase(0, 1);
    EXPECT_EQ(plain.size() % 102, 0u) << plain.size();

    // Without a newline to cut at, new text is dropped.
    zarConsole_ExecuteString("Clear");
    std::string big(2047, 'b');
    for (int i = 0; i < 3; ++i) zarConsole_Print("%s", big.c_str());
    size_t before = std::strlen(ConsoleText());
    EXPECT_EQ(zarConsole_Print("%s", big.c_str()), 0);
    EXPECT_EQ(std::strlen(ConsoleText()), before);
}

int SwallowHook(char*) { return 0; }

// The missing "console.cfg" left an urgent line on screen; let it run out.
void EndUrgentDisplay() {
    qzPlatform_SetManualClock(TRUE);
    for (int i = 0; i < 10 && UrgentDisplay(); ++i) {
        qzPlatform_AdvanceClock(2001e3);
        zarConsole_Render();
    }
    qzPlatform_SetManualClock(FALSE);
}

TEST_F(OutputTest, HookAndInvisibleOutputKeepTextOut) {
    zarConsole_ExecuteString("Clear");
    zarConsole_SetOutput(SwallowHook);
    zarConsole_Print("hidden");
    EXPECT_EQ(Buffer(), "");
    zarConsole_SetOutput(nullptr);
    EndUrgentDisplay();
    zarConsole_EnableInvisibleOutput(0);
    EXPECT_EQ(zarConsole_Print("also hidden"), 0);
    EXPECT_EQ(Buffer(), "");
    zarConsole_EnableInvisibleOutput(1);
    zarConsole_Print("shown");
    EXPECT_EQ(Buffer(), "shown");
}

TEST_F(OutputTest, ColourMarkers) {
    zarConsole_SetOutput(nullptr);
    zarConsole_ExecuteString("Clear");
    std::string before = ConsoleText();
    zarConsole_SetFontColor(0xFF00FF00);
    zarConsole_SetFontColor(0x0A08000A);
    std::string added = std::string(ConsoleText()).substr(before.size());
    EXPECT_EQ(added, "~\x01\xFF\x01\xFF~\x0B\x01\x09\x0B");
}

TEST_F(OutputTest, UrgentTextLinesShowTwoSecondsEach) {
    EndUrgentDisplay();
    qzPlatform_SetManualClock(TRUE);
    zarConsole_UrgentPrint("one");
    zarConsole_UrgentPrint("two\n");
    zarConsole_UrgentPrint("three %d", 3);
    EXPECT_EQ(Output(), "\none\ntwo\n" "three 3");
    EXPECT_TRUE(UrgentDisplay());
    // The urgent text restores the colour that was current before it.
    std::string urgent = UrgentText();
    EXPECT_EQ(urgent.substr(0, 8), "~\x01\xFF\xFF\xFFone");
    for (const char* expected : {"two", "three 3"}) {
        qzPlatform_AdvanceClock(2001e3);
        zarConsole_Render();
        EXPECT_EQ(Plain(UrgentText()).substr(0, std::strlen(expected)), expected);
    }
    qzPlatform_AdvanceClock(2001e3);
    zarConsole_Render();
    EXPECT_FALSE(UrgentDisplay());
    EXPECT_STREQ(UrgentText(), "");
    qzPlatform_SetManualClock(FALSE);

    zarConsole_ExecuteString("cvars:set _c_urgents 0");
    Captured().clear();
    EXPECT_EQ(zarConsole_UrgentPrint("nothing"), 0);
    EXPECT_EQ(Output(), "");
    EXPECT_FALSE(UrgentDisplay());
}

TEST_F(OutputTest, LogReceivesTextWithoutMarkers) {
    const fs::path log = data / "console.log";
    zarConsole_ExecuteString("Clear");  // what was printed before the log started stays out of it
    ASSERT_EQ(zarConsole_ExecuteString(("console:SetLogFile " + log.string()).c_str()), 0);
    zarConsole_SetFontColor(0xFF112233);
    zarConsole_Print("first\n");
    EXPECT_EQ(ReadBytes(log), "");  // written in chunks
    zarConsole_ExecuteString("Clear");
    EXPECT_EQ(ReadBytes(log), "first\n");
    // Past 3787 pending characters, 2453 of them go to the log at once.
    std::string line(99, 'x');
    for (int i = 0; i < 40; ++i) zarConsole_Print("%s\n", line.c_str());
    EXPECT_EQ(ReadBytes(log).size(), 6u + 2453u - 5u);  // the chunk starts with Clear's colour marker
    EXPECT_EQ(zarConsole_EnableLog(nullptr), 0);
    EXPECT_EQ(ReadBytes(log).size(), 6u + 4000u);
    zarConsole_Print("after\n");
    zarConsole_ExecuteString("Clear");
    EXPECT_EQ(ReadBytes(log).size(), 6u + 4000u);

    zarConsole_ExecuteString("console:SetLogFile /nonexistent/dir/x.log");
    EXPECT_NE(Output().find("Console EnableLog: Invalid Handle Value"), std::string::npos);
    EXPECT_NE(Output().find("Command failed."), std::string::npos);
    Captured().clear();
    zarConsole_ExecuteString("Clear");
    EXPECT_NE(Output().find("SaveLogFile: Invalid handle value."), std::string::npos);
}

// Log marks in the buffer, read marker by marker.
int LogMarks() {
    int marks = 0;
    for (const char* p = ConsoleText(); *p; ++p) {
        if (*p == '~') {
            for (int i = 0; i < 4 && p[1]; ++i) ++p;
        } else if (*p == '\x9C') {
            ++marks;
        }
    }
    return marks;
}

TEST_F(OutputTest, ABrokenLogLeavesTheBufferWhole) {
    zarConsole_SetOutput(nullptr);
    zarConsole_ExecuteString("Clear");
    // The write fails and reports it with a print of its own while the chunk is handed over.
    zarConsole_EnableLog("/nonexistent/dir/x.log");
    std::string line(97, 'x');
    for (int i = 0; i < 40; ++i) zarConsole_Print("%02d%s\n", i, line.c_str());
    EXPECT_EQ(LogMarks(), 1);
    std::string plain;
    for (char c : Plain(ConsoleText()))
        if (c != '\x9C') plain += c;
    for (int i = 0; i < 40; ++i) {
        char expected[8];
        std::snprintf(expected, sizeof expected, "%02d", i);
        EXPECT_NE(plain.find(expected + line + "\n"), std::string::npos) << i;
    }
    EXPECT_NE(plain.find("SaveLogFile: Invalid handle value."), std::string::npos);
    zarConsole_EnableLog(nullptr);
}

TEST_F(OutputTest, ColourBytesAreNeverTakenForMarksOrMarkers) {
    const fs::path first = data / "first.log", second = data / "second.log";
    zarConsole_SetOutput(nullptr);
    zarConsole_ExecuteString("Clear");
    ASSERT_EQ(zarConsole_EnableLog(first.c_str()), 0);
    // Bytes 9C 7E 9C 7E: the log mark's value and "~".
    zarConsole_SetFontColor(0x7E9C7E9C);
    zarConsole_Print("one\n");
    // The urgent text restores that colour, found as a whole marker.
    zarConsole_UrgentPrint("u");
    std::string text = ConsoleText();
    EXPECT_EQ(text.substr(text.size() - 5), "~\x9C\x7E\x9C\x7E");
    zarConsole_EnableLog(second.c_str());
    zarConsole_Print("two\n");
    zarConsole_EnableLog(nullptr);
    EXPECT_EQ(ReadBytes(first), "one\nu");
    EXPECT_EQ(ReadBytes(second), "two\n");
    EXPECT_EQ(LogMarks(), 1);
}

TEST_F(OutputTest, TheKeptLogMarkIsWhereASearchFindsIt) {
    const fs::path log = data / "kept.log";
    zarConsole_SetOutput(nullptr);
    ASSERT_EQ(zarConsole_EnableLog(log.c_str()), 0);
    // Pieces that move the mark, cut the buffer's front (inside markers too), reach back over
    // the mark with backspaces, and bring stray mark bytes and "~" without a whole marker.
    const std::string pieces[] = {"text ", "line\n", "~", "~ab\n", "\x9C", "a\x9C\n", "\b", "\b\b\b\b\b\b\b",
                                  "\n~\n\n\n", std::string(700, 'w'), std::string(1500, 'z') + "\n"};
    auto check = [](int step) {
        size_t kept = KeptLogMark();
        EXPECT_TRUE(kept == std::string::npos || kept == SearchedLogMark()) << step;
    };
    // Switching the log writes what is pending and puts the mark at the end; one backspace
    // then takes the mark itself.
    zarConsole_Print("abc");
    ASSERT_EQ(zarConsole_EnableLog(log.c_str()), 0);
    check(-1);
    zarConsole_Print("\b");
    check(-2);
    EXPECT_EQ(LogMarks(), 1);

    std::mt19937 random(11);
    int known = 0;
    const int steps = 4000;
    for (int step = 0; step < steps; ++step) {
        switch (random() % 16) {
            case 0:
                zarConsole_SetFontColor(static_cast<ULONG>(random()));
                break;
            case 1:
                if (random() % 8 == 0) zarConsole_ExecuteString("Clear");
                break;
            case 2:
                zarConsole_EnableLog(log.c_str());
                break;
            default:
                zarConsole_Print("%s", pieces[random() % std::size(pieces)].c_str());
        }
        size_t kept = KeptLogMark();
        if (kept == std::string::npos) continue;  // unknown: the next print searches
        ++known;
        ASSERT_EQ(kept, SearchedLogMark()) << step;
    }
    EXPECT_GT(known, steps / 2);  // the kept position is what prints use, most of the time
    zarConsole_EnableLog(nullptr);
}

TEST_F(OutputTest, ALogChunkDoesNotCutAColourMarker) {
    const fs::path log = data / "chunk.log";
    zarConsole_SetOutput(nullptr);
    zarConsole_ExecuteString("Clear");  // the mark, then the default colour's marker
    ASSERT_EQ(zarConsole_EnableLog(log.c_str()), 0);
    // A marker at pending characters 2451 to 2455 straddles the 2453-character chunk.
    std::string a(1223, 'a');
    zarConsole_Print("%s", a.c_str());
    zarConsole_Print("%s", a.c_str());
    zarConsole_SetFontColor(0xFF112233);
    zarConsole_Print("%s", std::string(1400, 'b').c_str());
    EXPECT_EQ(ReadBytes(log), std::string(2446, 'a'));
    zarConsole_EnableLog(nullptr);
    EXPECT_EQ(ReadBytes(log), std::string(2446, 'a') + std::string(1400, 'b'));
    EXPECT_EQ(LogMarks(), 1);
}

std::vector<int>& Released() {
    static std::vector<int> keys;
    return keys;
}
void RecordKeyUp(int key) { Released().push_back(key); }
int attached = 0, detached = 0;
void Attach(HWND) { ++attached; }
void Detach() { ++detached; }

TEST_F(OutputTest, ShowAndHide) {
    EXPECT_EQ(zarConsole_Show(), 0);  // not started with the console flag
    EXPECT_FALSE(zarConsole_IsVisible());

    const BindModule binds{nullptr, nullptr, nullptr, nullptr, RecordKeyUp, nullptr};
    const InputLineModule inputLine{Attach, Detach, nullptr, nullptr, nullptr};
    SetBindModule(&binds);
    SetInputLineModule(&inputLine);
    SetShowAllowed(1);
    qzPlatform_SetKeyState('W', TRUE);
    ASSERT_EQ(zarConsole_Show(), 0);
    qzPlatform_SetKeyState('W', FALSE);
    EXPECT_EQ(Released(), std::vector<int>{'W'});
    EXPECT_EQ(attached, 1);
    EXPECT_TRUE(zarConsole_IsVisible());
    EXPECT_FALSE(UrgentDisplay());
    int shown = 0;
    EXPECT_EQ(zarConsole_IsShow(shown), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_LT(zarConsole_Show(), 0);

    // While visible, printing needs no invisible output.
    zarConsole_EnableInvisibleOutput(0);
    Captured().clear();
    zarConsole_Print("seen");
    EXPECT_EQ(Output(), "seen");

    EXPECT_EQ(zarConsole_ExecuteString("console:Hide"), 0);
    EXPECT_EQ(detached, 1);
    EXPECT_TRUE(zarConsole_IsVisible());  // until the next frame
    zarConsole_Render();
    EXPECT_FALSE(zarConsole_IsVisible());
    EXPECT_LT(zarConsole_Hide(), 0);
    SetBindModule(nullptr);
    SetInputLineModule(nullptr);
}

TEST_F(OutputTest, PrintFailsWithoutTheConsole) {
    ASSERT_EQ(zarConsole_Finalize(), 0);
    EXPECT_LT(zarConsole_Print("x"), 0);
    int shown = 5;
    EXPECT_LT(zarConsole_IsShow(shown), 0);
    EXPECT_EQ(shown, 0);
}

}  // namespace
