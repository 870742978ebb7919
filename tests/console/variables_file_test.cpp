// The variables file as an input: whatever is set either reads back exactly or is refused
// when it is set; the file is read from and written to the data folder only.
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"

using namespace qz::console;

namespace {

using VariablesFileTest = ConsoleTest;

// Saves, disturbs the variable and runs the saved file, as the next start would.
std::string Reloaded(zarVariable* v) {
    EXPECT_EQ(SaveVars(nullptr, nullptr), 1);
    v->SetText("");
    zarConsole_ExecuteFile((std::string(VariablesFilePath(nullptr))).c_str());
    char text[256];
    v->PrintValue(text);
    return text;
}

TEST_F(VariablesFileTest, AValueReadsBackExactlyOrIsRefused) {
    struct Case {
        std::string value;
        bool kept;
    } cases[] = {
        {"x\"; reg pwned int \"1\"; Print \"INJECTED", false},
        {"a//b", false},
        {"a/*b", false},
        {"two\nlines", false},
        {"cr\rhere", false},
        {"a b; c", true},  // ";" and spaces are safe inside the quotes
        {"*/ %s %n ~ \\ :", true},
        {"", true},
        // "reg str STRING \"...\"" is 17 characters around the value; the reader keeps 254.
        {std::string(237, 'v'), true},
        {std::string(238, 'v'), false},
    };
    zarVariable* v = zarConsole_GetVar("str", PARAM_STRING, "start", nullptr);
    ASSERT_NE(v, nullptr);
    const int count = VarCount();
    for (const Case& c : cases) {
        v->SetText("before");
        Captured().clear();
        EXPECT_EQ(v->SetText(c.value.c_str()), c.kept ? 1 : 0) << c.value;
        if (!c.kept) {
            EXPECT_STREQ(v->GetString(), "before") << c.value;
            EXPECT_NE(Output().find("Value refused for str"), std::string::npos) << c.value;
        }
        EXPECT_EQ(Reloaded(v), c.kept ? c.value : "before") << c.value;
        EXPECT_EQ(FindVar("pwned"), nullptr);
        EXPECT_EQ(Output().find("INJECTED"), std::string::npos);
        EXPECT_EQ(VarCount(), count);
    }
    // The commands refuse the same way.
    Captured().clear();
    zarConsole_ExecuteString("cvars:set str \"a//b\"");
    EXPECT_NE(Output().find("Value refused for str"), std::string::npos);
    EXPECT_STREQ(v->GetString(), "before");
}

TEST_F(VariablesFileTest, NumbersWhoseLineWouldBeCutAreRefused) {
    // 63 characters of name and five wide floats pass the reader's line.
    const std::string name(63, 'n');
    zarVariable* v = zarConsole_GetVar(name.c_str(), PARAM_FLOAT5, "1 2 3 4 5", nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->SetText("3e38 3e38 3e38 3e38 3e38"), 0);
    EXPECT_EQ(v->GetFloats()[0], 1.0f);
    EXPECT_EQ(v->SetText("-1.5 2 3 4 1e6"), 1);
    EXPECT_EQ(Reloaded(v), "-1.50 2.00 3.00 4.00 1000000.00");
}

TEST_F(VariablesFileTest, NamesThatCannotBeSavedAreRefused) {
    for (const char* name : {"we\"ird", "a//b", "a/*b", "new\nline", ""}) {
        Captured().clear();
        EXPECT_EQ(zarConsole_GetVar(name, PARAM_INT, "1", nullptr), nullptr) << name;
        EXPECT_NE(Output().find("Variable name refused"), std::string::npos) << name;
    }
    zarConsole_ExecuteString("cvars:reg \"q\"\"x\" INT 1");
    EXPECT_EQ(FindVar("q\"x"), nullptr);
    // A default that cannot be saved leaves the value empty.
    zarVariable* v = zarConsole_GetVar("dflt", PARAM_STRING, "x\"y", nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->GetString(), "");
}

TEST_F(VariablesFileTest, WritesStayInsideTheDataFolder) {
    const fs::path outside = data.parent_path() / (data.filename().string() + "_outside.cfg");
    fs::create_directories(data / "sub");
    fs::create_symlink(data.parent_path(), data / "link");
    struct Case {
        std::string name;
        bool written;
    } cases[] = {
        {"..\\" + outside.filename().string(), false},
        {"sub\\..\\..\\" + outside.filename().string(), false},
        {outside.string(), false},
        {"link\\" + outside.filename().string(), false},
        {"sub\\..\\inside.cfg", true},
        {(data / "sub" / "abs.cfg").string(), true},
    };
    for (const Case& c : cases) {
        Captured().clear();
        zarConsole_ExecuteString(("cvars:savevars \"" + c.name + "\"").c_str());
        EXPECT_EQ(Output(), c.written ? "Variables saved ok!\n" : "Variables saving failed!\n") << c.name;
    }
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(data / "inside.cfg"));
    EXPECT_TRUE(fs::exists(data / "sub" / "abs.cfg"));
}

// A stale copy in the working folder, and a temporary left by a save that was cut short.
class VariablesStartTest : public ConsoleTest {
protected:
    fs::path work;
    fs::path previous = fs::current_path();
    void PrepareData() override {
        work = data / "work";
        WriteBytes(work / "env_vars.cfg", "cvars:\r\nreg w INT \"5\"\r\n:\r\n");
        WriteBytes(work / "env_vars_local.cfg", "cvars:\r\nreg wl INT \"5\"\r\n:\r\n");
        WriteBytes(data / "env_vars.cfg", "cvars:\r\nreg w INT \"7\"\r\n:\r\n");
        WriteBytes(data / "env_vars.cfg.new", "cvars:\r\nreg w INT \"half");
        fs::current_path(work);
    }
    void TearDown() override {
        fs::current_path(previous);
        ConsoleTest::TearDown();
    }
};

TEST_F(VariablesStartTest, LoadsTheDataFolderFilesOnly) {
    ASSERT_NE(FindVar("w"), nullptr);
    EXPECT_EQ(FindVar("w")->GetInt(), 7);
    EXPECT_EQ(FindVar("wl"), nullptr);
    EXPECT_FALSE(fs::exists(data / "env_vars.cfg.new"));
    // A saved change is what the next start reads.
    FindVar("w")->SetInt(8);
    ASSERT_EQ(SaveVars(nullptr, nullptr), 1);
    EXPECT_NE(ReadBytes(data / "env_vars.cfg").find("reg w INT \"8\""), std::string::npos);
    EXPECT_EQ(ReadBytes(work / "env_vars.cfg"), "cvars:\r\nreg w INT \"5\"\r\n:\r\n");
}

}  // namespace

namespace {

TEST_F(VariablesFileTest, AFifoNamedAsAScriptFailsAtOnce) {
    alarm(20);  // the fault is a hang
    const fs::path fifo = data / "pipe.cfg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_LT(zarConsole_ExecuteFile(fifo.c_str()), 0);
    alarm(0);
}

}  // namespace
