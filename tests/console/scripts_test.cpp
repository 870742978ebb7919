/*
 * Runs console scripts from files in a temporary data folder and checks their printed output and
 * the calls they make. A script is either read from disk on each run or, once loaded, taken from a
 * cache that keeps its text until it is reloaded or unloaded. The tests write a file, run it
 * through a console command or a direct call, then compare TakeOutput or Calls.
 */
#include "fixture.h"

using namespace qz::console;

namespace {

class ScriptsTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // Scripts use "x" as a probe: each run of it adds an entry to Calls, so execution can be
        // checked without printed text.
        ASSERT_EQ(zarConsole_RegisterCommand("x", 0, RecordingHandler, 7100, 0, 0), 0);
    }
};

// The name may be given with or without ".cfg"; both forms find their file.
TEST_F(ScriptsTest, FoundInTheDataFolderAndItsScriptsSubfolder) {
    WriteBytes(data / "autoexec.cfg", "Print top\r\n");
    WriteBytes(data / "Scripts" / "sub.cfg", "Print sub\r\n");
    EXPECT_EQ(zarConsole_ExecuteString("Exec autoexec"), 0);
    EXPECT_EQ(zarConsole_ExecuteString("Exec sub.cfg"), 0);
    EXPECT_EQ(TakeOutput(), "top \nsub \n");
    // Run from disk, they leave nothing behind in the cache.
    EXPECT_LT(zarConsole_UnloadScript("autoexec"), 0);
    // A missing file gives -2 and an empty name gives -1, so callers can tell the two apart.
    EXPECT_EQ(zarConsole_ExecuteString("Exec nothere"), -2);
    EXPECT_EQ(TakeOutput(), "Script not found: 'nothere'Can't find file: nothere\n");
    EXPECT_EQ(zarConsole_ExecuteFile(""), -1);
}

TEST_F(ScriptsTest, CommentsEndAtAnyLineEnd) {
    // The same script with CR LF, LF and CR line ends. The block comment spans a line end without
    // splitting its command, so "b" and "c" reach one Print, and the last line runs without a line
    // end.
    const char* texts[] = {
        "Print a // one\r\nPrint b /* two\r\n still */ c\r\n// three\r\nPrint d",
        "Print a // one\nPrint b /* two\n still */ c\n// three\nPrint d",
        "Print a // one\rPrint b /* two\r still */ c\r// three\rPrint d",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        WriteBytes(data / "c.cfg", text);
        EXPECT_EQ(zarConsole_ExecuteFile("c"), 0);
        EXPECT_EQ(TakeOutput(), "a \nb c \nd \n");
    }
}

TEST_F(ScriptsTest, LinesAndFileEdges) {
    WriteBytes(data / "one.cfg", "Print a\n\n\nx");  // a single-character last line without line end
    WriteBytes(data / "empty.cfg", "");
    // The line has 300 characters. The first 254 are kept, 6 of them "Print ", which leaves 248 of
    // the 294 letters; the rest is dropped and does not run as another line.
    WriteBytes(data / "long.cfg", "Print " + std::string(294, 'z') + "\n");
    EXPECT_EQ(zarConsole_ExecuteFile("one"), 0);
    EXPECT_EQ(TakeOutput(), "a \n");
    EXPECT_EQ(Calls().size(), 1u);
    // An empty file is a valid script: it loads, runs and prints nothing.
    EXPECT_EQ(zarConsole_LoadScript("empty"), 0);
    EXPECT_EQ(zarConsole_ExecuteFile("empty"), 0);
    EXPECT_EQ(TakeOutput(), "");
    EXPECT_EQ(zarConsole_ExecuteFile("long"), 0);
    EXPECT_EQ(TakeOutput(), std::string(248, 'z') + " \n");  // 254 characters of the line
}

TEST_F(ScriptsTest, DepthLimitLetsOuterLevelsFinish) {
    WriteBytes(data / "self.cfg", "Print in\nExec self\nPrint out\n");
    EXPECT_EQ(zarConsole_ExecuteFile("self"), 0);
    std::string expected;
    for (int i = 0; i < 5; ++i) expected += "in \n";
    // Five levels run and the sixth Exec is refused. The message has no line end, so the first
    // "out" follows it directly, and each of the five levels still runs its last line.
    expected += "Too many execs in one time.";
    for (int i = 0; i < 5; ++i) expected += "out \n";
    EXPECT_EQ(TakeOutput(), expected);
    // The depth came back down: the next run goes just as deep.
    EXPECT_EQ(zarConsole_ExecuteFile("self"), 0);
    EXPECT_EQ(TakeOutput(), expected);
}

TEST_F(ScriptsTest, CacheKeepsTheLoadedTextUntilReload) {
    WriteBytes(data / "a.cfg", "Print old\n");
    EXPECT_EQ(zarConsole_ExecuteString("LoadScript a"), 0);
    zarConsole_ExecuteString("LoadScript a");
    EXPECT_EQ(TakeOutput(), "Script a is existing. Loading was skipped.\n");
    // "a" and "a.cfg" name the same cache entry, so loading under the longer name is refused as
    // well.
    EXPECT_EQ(zarConsole_LoadScript("a.cfg"), static_cast<LONG>(0x80004004));

    WriteBytes(data / "a.cfg", "Print new\n");
    zarConsole_ExecuteString("Exec a");
    // The file on disk has changed, but Exec takes the cached text.
    EXPECT_EQ(TakeOutput(), "old \n");
    zarConsole_ExecuteString("ReloadScript a");
    zarConsole_ExecuteString("Exec a");
    EXPECT_EQ(TakeOutput(), "new \n");

    zarConsole_ExecuteString("UnloadScript a");
    zarConsole_ExecuteString("UnloadScript b");
    EXPECT_EQ(TakeOutput(), "Script b hadn't been loaded.");
    zarConsole_ExecuteString("LoadScript nothere");
    EXPECT_EQ(TakeOutput(), "\nScript not found: 'nothere'Can't find script nothere.\n");
}

TEST_F(ScriptsTest, ExecCompiledIntoAnAliasNeedsNoFileWhenReplayed) {
    WriteBytes(data / "s.cfg", "x\n");
    zarConsole_ExecuteString("Alias run \"Exec s\"");
    // The file goes before the first run, so both runs depend on text read when the alias was
    // defined.
    fs::remove(data / "s.cfg");
    zarConsole_ExecuteString("run");
    zarConsole_ExecuteString("run");
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_EQ(zarConsole_UnloadScript("ALL"), 0);
    EXPECT_EQ(zarConsole_ExecuteString("run"), 0);
    // Unloading every script takes that text away: "run" still returns 0, but "x" is not called a
    // third time.
    EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(ScriptsTest, ConsoleScriptRunsAtStart) {
    ASSERT_EQ(zarConsole_Finalize(), 0);
    WriteBytes(data / "console.cfg", "x\n");
    ASSERT_EQ(zarConsole_Initialize(), 0);
    EXPECT_EQ(Calls().size(), 0u);  // "x" was removed with the other commands at shut-down
    ASSERT_EQ(zarConsole_Finalize(), 0);
    // The script runs inside Initialize, so "x" must be registered before that call for the script
    // to find it.
    ASSERT_EQ(zarConsole_RegisterCommand("x", 0, RecordingHandler, 7100, 0, 0), 0);
    ASSERT_EQ(zarConsole_Initialize(), 0);
    EXPECT_EQ(Calls().size(), 1u);
}

}  // namespace
