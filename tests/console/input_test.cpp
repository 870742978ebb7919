// The input line while the console is shown: editing, the refused characters, the history,
// completion, submission and the "Press any Key." pause.
#include <string>

#include "qz/platform/qzplatform.h"
#include "screen_fixture.h"

namespace {

class InputTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_EQ(zarConsole_Show(), 0);
    }
    static void Submit(const std::string& line) {
        Type(line);
        Type("\r");
    }
};

TEST_F(InputTest, RefusedCharactersAndTheFullLine) {
    Type("a~|`{}\x7F\xC8\tb");
    EXPECT_EQ(Line(), "ab");
    Key(VK_ESCAPE);
    const std::string full(126, 'x');
    Type(full + "yz");
    EXPECT_EQ(Line(), full);
}

TEST_F(InputTest, CursorKeysEditAtTheCursor) {
    Type("abcd");
    Key(VK_HOME);
    Key(VK_RIGHT);
    Key(VK_DELETE);
    EXPECT_EQ(Line(), "acd");
    Key(VK_END);
    Key(VK_BACK);
    Key(VK_LEFT);
    Type("X");
    EXPECT_EQ(Line(), "aXc");
    EXPECT_EQ(qz::console::EditCursor(), 2);
    Key(VK_HOME);
    Key(VK_LEFT);
    Key(VK_BACK);  // nothing before the cursor
    Key(VK_END);
    Key(VK_RIGHT);
    Key(VK_DELETE);  // nothing at the cursor
    EXPECT_EQ(Line(), "aXc");
    EXPECT_EQ(qz::console::EditCursor(), 3);
    Key(VK_ESCAPE);
    EXPECT_EQ(Line(), "");
}

TEST_F(InputTest, SubmissionRunsTheTrimmedLineAndEchoes) {
    zarConsole_Echo(1);
    Clear();
    Submit("  Print  hello  ");
    EXPECT_EQ(Line(), "");
    EXPECT_EQ(Text(), "\n>  Print  hello  \nhello \n");
    // The line is data, never a format.
    Clear();
    Submit("Print %s%n%d");
    EXPECT_EQ(Text(), "\n>Print %s%n%d\n%s%n%d \n");
}

TEST_F(InputTest, HistoryRecallOrderAfterTwentyLines) {
    for (int i = 1; i <= 20; ++i) Submit("//" + std::to_string(i));
    std::string recalled;
    for (int i = 0; i < 17; ++i) {
        Key(VK_UP);
        recalled += Line() + ",";
    }
    EXPECT_EQ(recalled, "//20,//19,//18,//17,//16,//15,//14,//13,//12,//11,//10,//9,//8,//7,//6,,//20,");
    Key(VK_DOWN);
    EXPECT_EQ(Line(), "");
    Key(VK_DOWN);
    EXPECT_EQ(Line(), "//6");
}

TEST_F(InputTest, HistoryKeepsARepeatOnceAndAnEmptyLineAfterAnother) {
    Submit("//a");
    Submit("//a");
    Submit("");
    Submit("");
    Key(VK_UP);
    EXPECT_EQ(Line(), "");
    Key(VK_UP);
    EXPECT_EQ(Line(), "//a");
    Key(VK_UP);
    EXPECT_EQ(Line(), "");  // the slot for the next line: the count wrapped round
    EXPECT_EQ(qz::console::EditCursor(), 0);
}

LONG Nothing(ULONG, int, char**) { return 0; }

TEST_F(InputTest, TabCompletesCommandsAndModules) {
    zarConsole_RegisterCommand("Kernel", "ZZonly", 0, Nothing, 0, 0, 0);
    zarConsole_ExecuteString("console:");
    Type("Sh");
    Key(VK_TAB);
    EXPECT_EQ(Line(), "Show ");
    Key(VK_ESCAPE);
    zarConsole_ExecuteString("..");
    Type("Ker");
    Key(VK_TAB);
    EXPECT_EQ(Line(), "Kernel:");
    Type("zz");
    Key(VK_TAB);
    EXPECT_EQ(Line(), "Kernel:ZZonly ");
    // A sign stays in front; a complete name is left alone; nothing matches nothing.
    Key(VK_ESCAPE);
    Type("+Mov");
    Key(VK_TAB);
    EXPECT_EQ(Line(), "+Move ");
    Key(VK_TAB);
    EXPECT_EQ(Line(), "+Move ");
    Key(VK_ESCAPE);
    Type("Qqq");
    Key(VK_TAB);
    EXPECT_EQ(Line(), "Qqq");
}

TEST_F(InputTest, CompletionNeverOutgrowsTheLine) {
    const std::string name = "Long" + std::string(59, 'n');  // 63 characters, the most a name has
    zarConsole_RegisterCommand(name.c_str(), 0, Nothing, 0, 0, 0);
    // A typed module part far beyond a module name's 31 characters.
    const std::string module(40, 'm');
    Type(module + ":Lon");
    Key(VK_TAB);
    EXPECT_EQ(Line(), module + ":" + name + " ");
    Key(VK_ESCAPE);
    const std::string longer(70, 'm');
    Type(longer + ":Lon");
    Key(VK_TAB);
    EXPECT_EQ(Line(), longer + ":Lon");  // 135 characters would not fit
}

// The paged "?" listing, with enough commands for several pages.
class PauseTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        for (int i = 0; i < 120; ++i)
            zarConsole_RegisterCommand("zz", ("cmd" + std::to_string(i)).c_str(), 0, Nothing, 0, 0, 0);
        frames = 0;
        // A pause that does not end would render for ever: quit after a bound.
        zarKernel_SetRenderRoutine([](int) {
            if (++frames == 500) PostQuitMessage(0);
        });
    }
    static int Pauses() {
        int count = 0;
        const std::string text = Text();
        for (size_t at = text.find("Press any Key."); at != std::string::npos; at = text.find("Press any Key.", at + 1))
            ++count;
        return count;
    }
    static inline int frames = 0;
};

TEST_F(PauseTest, CloseEndsThePauseOnly) {
    zarConsole_ExecuteString("zz:");
    Clear();
    for (int i = 0; i < 40; ++i) PostMessage(Window(), WM_CLOSE, 0, 0);
    zarConsole_ExecuteString("? /p");
    EXPECT_GE(Pauses(), 2);
    EXPECT_LT(frames, 500);
    Pump();  // the rest of the closes reach the kernel, which keeps its window
    EXPECT_TRUE(IsWindow(Window()));
    EXPECT_EQ(zarConsole_IsVisible(), 1);
    // Characters end a pause too; keys are swallowed while it waits.
    Clear();
    for (int i = 0; i < 40; ++i) {
        PostMessage(Window(), WM_KEYDOWN, VK_F2, 0);
        PostMessage(Window(), WM_CHAR, 'a', 0);
    }
    zarConsole_ExecuteString("? /p");
    Pump();
    EXPECT_GE(Pauses(), 2);
    EXPECT_EQ(Line(), std::string(size_t(40 - Pauses()), 'a'));
}

TEST_F(PauseTest, NoPauseWhileHiddenAndHidingEndsIt) {
    zarConsole_ExecuteString("zz:");
    zarConsole_Hide();
    zarConsole_Render();
    Clear();
    zarConsole_ExecuteString("? /p");
    EXPECT_EQ(frames, 0);

    ASSERT_EQ(zarConsole_Show(), 0);
    zarKernel_SetRenderRoutine([](int) {
        if (++frames == 3) zarConsole_Hide();
    });
    zarConsole_ExecuteString("? /p");
    // The listing goes on to its end without waiting again.
    EXPECT_EQ(frames, 3);
    EXPECT_GE(Pauses(), 2);
}

}  // namespace
