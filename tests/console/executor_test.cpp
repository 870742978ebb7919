#include "fixture.h"

using namespace qz::console;

namespace {

class ExecutorTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // rec takes 1 to 3 arguments; key is a key-state command; M:where reports its module.
        ASSERT_EQ(zarConsole_RegisterCommand("rec", 3, RecordingHandler, 7001, 2, 0), 0);
        ASSERT_EQ(zarConsole_RegisterCommand("key", 0, RecordingHandler, 7002, 0, 1), 0);
        ASSERT_EQ(zarConsole_RegisterCommand("M", "where", 0, RecordingHandler, 7003, 0, 0), 0);
        ASSERT_EQ(zarConsole_RegisterCommand("Kernel", "k", 0, RecordingHandler, 7004, 0, 0), 0);
    }
};

struct LineCase {
    const char* line;
    LONG result;
    const char* output;    // printed text, markers removed
    const char* calls;     // "id:argc:arg|arg;..." of the test handlers
};

std::string DescribeCalls() {
    std::string s;
    for (const Call& c : Calls()) {
        s += std::to_string(c.id) + ":" + std::to_string(c.argc);
        for (size_t i = 0; i < c.args.size(); ++i) s += (i ? "|" : ":") + c.args[i];
        s += ";";
    }
    return s;
}

TEST_F(ExecutorTest, LineRules) {
    const std::string long255 = "rec " + std::string(251, 'a');
    const std::string long256 = "rec " + std::string(252, 'a');
    const LineCase cases[] = {
        {"  // note", 0, "", ""},
        {"", -1, "", ""},
        {"rec a; // rec b; rec c", 7001, "", "7001:1:a;"},
        {"rec a //b", 7001, "", "7001:2:a|//b;"},  // a comment only starts a sub-command
        {"rec \"x y\" z", 7001, "", "7001:2:x y|z;"},
        {"rec \"\"", 7001, "", "7001:1:;"},
        {"rec \"a;b\";rec c", 0, "", "7001:1:a;b;7001:1:c;"},
        {"rec\ta", -1, "Unknown command: 'rec\ta'\n", ""},  // tabs do not separate words
        {"x;y", 0, "Unknown command: 'x'\nUnknown command: 'y'\n", ""},
        {"x", -1, "Unknown command: 'x'\n", ""},
        {"rec", -1, "Error: Command 'rec' has 3 Argument(s).\n", ""},
        {"rec 1 2 3 4", -1, "Error: Command 'rec' has 3 Argument(s).\n", ""},
        {"cvars:set", -1, "Error: Command 'set' has 2 Argument(s).\n", ""},
        {"rec 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", 0, "", ""},  // dropped silently
        {"Nomodule:x", -100, "No functions has been presented in module Nomodule.\n"
                              "No functions has been presented in module Nomodule.\n", ""},
        {"M:where", 7003, "", "7003:0;"},
        {"M: where", 7003, "", "7003:0;"},
        {"Kernel:rec q", 7001, "", "7001:1:q;"},  // global fallback under a prefix
        {"+key", 7002, "", "7002:1;"},
        {"-key", 7002, "", "7002:0;"},
        {"key", 7002, "", "7002:1;"},
        {"M:-where", 7003, "", "7003:0;"},
        {"Kernel:-key", 7002, "", "7002:0;"},
        {"-Kernel:key", 7002, "", "7002:1;"},  // the sign is read again after the prefix
        {"  rec a  ;  ; rec b", 0, "", "7001:1:a;7001:1:b;"},
        {long255.c_str(), 7001, "", nullptr},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        Calls().clear();
        Captured().clear();
        EXPECT_EQ(zarConsole_ExecuteString(c.line), c.result);
        EXPECT_EQ(Output(), c.output);
        if (c.calls) {
            EXPECT_EQ(DescribeCalls(), c.calls);
        }
        EXPECT_STREQ(CurrentModule(), "");
    }
    Captured().clear();
    EXPECT_EQ(zarConsole_ExecuteString(long256.c_str()), -1);
    EXPECT_EQ(Output(), "\n" + long256 + "\nThis command has more then 255 symbols\n");
}

// Lines without quotes take a scan of their own; with a quote anywhere the line goes the
// general way. Each line here must act the same both ways: once alone, once with a quoted
// sub-command after it, whose own call is then left out of the comparison.
TEST_F(ExecutorTest, LinesWithoutQuotesActAsQuotedLinesDo) {
    const std::string cut = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";  // 31: a module name's limit
    ASSERT_EQ(zarConsole_RegisterCommand(cut.c_str(), "w", 0, RecordingHandler, 7005, 0, 0), 0);
    const std::string longModule = cut + "XYZ:w", longUnknown = std::string(40, 'Q') + ":w";
    const char* const lines[] = {
        "rec a\t", "rec a \t", "rec \ta", "\t+key", "- key", "- M:where", "M\t:where", "m:WHERE",
        "M:a:b", ":rec a", "M:;where;:", "M:", "M:  ", "M:-", "M: -where", "M:-  where", "REC a //b",
        "rec a; //x", " ; ;", "rec a;;rec b;", "rec 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15",
        "rec 1 2 3 4 5 6 7 8 9 10 11 12 13 14", "Kernel:rec q r", "x:", "-", "+  ", "rec  a   b  c",
        longModule.c_str(), longUnknown.c_str(),
    };
    struct Seen {
        std::string output, calls, module;
    };
    auto run = [this](const std::string& line) {
        Calls().clear();
        Captured().clear();
        zarConsole_ExecuteString(line.c_str());
        if (!Calls().empty() && Calls().back().args == std::vector<std::string>{"q"}) Calls().pop_back();
        std::string calls;
        for (const Call& c : Calls()) calls += c.module + ">";  // the module each handler saw
        Seen seen{Output(), DescribeCalls() + calls, CurrentModule()};
        SetCurrentModule("");
        return seen;
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        Seen plain = run(line), quoted = run(std::string(line) + ";rec \"q\"");
        EXPECT_EQ(plain.output, quoted.output);
        EXPECT_EQ(plain.calls, quoted.calls);
        EXPECT_EQ(plain.module, quoted.module);
    }
    // A few of them by value, so that both ways cannot be wrong alike.
    EXPECT_EQ(run("rec a\t").calls, "7001:1:a;>");
    EXPECT_EQ(run("- key").calls, "7002:0;>");
    EXPECT_EQ(run("m:WHERE").calls, "7003:0;m>");
    EXPECT_EQ(run(longModule).calls, "7005:0;" + cut + ">");
    EXPECT_EQ(run("M:a:b").output, "Unknown command: 'a:b'\n");
    EXPECT_EQ(run("M:;where;:").calls, "7003:0;M>");
}

TEST_F(ExecutorTest, CurrentModule) {
    EXPECT_EQ(zarConsole_ExecuteString("Kernel:"), 0);
    EXPECT_STREQ(CurrentModule(), "Kernel");
    EXPECT_EQ(zarConsole_ExecuteString("k"), 7004);
    // A prefix sets the module only for the call; handlers see it.
    EXPECT_EQ(zarConsole_ExecuteString("M:where"), 7003);
    EXPECT_EQ(Calls().back().module, "M");
    EXPECT_STREQ(CurrentModule(), "Kernel");
    EXPECT_EQ(zarConsole_ExecuteString(":"), 0);
    EXPECT_STREQ(CurrentModule(), "");
    EXPECT_EQ(zarConsole_ExecuteString("k"), -1);
    zarConsole_ExecuteString("M:");
    zarConsole_ExecuteString("..");
    EXPECT_STREQ(CurrentModule(), "");
}

TEST_F(ExecutorTest, KeyUpFlagLetsOnlyKeyStateCommandsAliasesAndExecRun) {
    WriteBytes(data / "s.cfg", "rec fromscript\n");
    zarConsole_ExecuteString("Alias al \"rec inalias; +key\"");
    SetKeyUpFlag(1);
    EXPECT_EQ(zarConsole_ExecuteString("+key"), 7002);
    EXPECT_EQ(zarConsole_ExecuteString("rec a"), 0);
    zarConsole_ExecuteString("al");
    zarConsole_ExecuteString("Exec s");
    SetKeyUpFlag(0);
    // Inverted state for key-state commands; the script runs but its own lines stay blocked.
    EXPECT_EQ(DescribeCalls(), "7002:0;7002:0;");
}

TEST_F(ExecutorTest, AliasesSubstituteArguments) {
    ASSERT_EQ(zarConsole_ExecuteString("Alias sw \"Print %2 %1\""), 0);
    zarConsole_ExecuteString("sw a b");
    EXPECT_EQ(TakeOutput(), "b a \n");
    zarConsole_ExecuteString("sw a");
    EXPECT_EQ(TakeOutput(), " a \n");
    zarConsole_ExecuteString("sw");
    EXPECT_EQ(TakeOutput(), "%2 %1 \n");
    // Recorded errors are reported when the alias is defined, and skipped when it runs.
    zarConsole_ExecuteString("Alias two \"nothing; rec %1; +key\"");
    EXPECT_EQ(TakeOutput(), "Unknown command: 'nothing'\n");
    zarConsole_ExecuteString("two x");
    EXPECT_EQ(DescribeCalls(), "7001:1:x;7002:1;");
    zarConsole_ExecuteString("AliasesList");
    EXPECT_EQ(TakeOutput(), "sw\ntwo\n");
    zarConsole_ExecuteString("Alias list AliasesList");  // also names the one running it
    zarConsole_ExecuteString("list");
    EXPECT_EQ(TakeOutput(), "sw\ntwo\nlist\n");
}

TEST_F(ExecutorTest, AliasNamesIgnoreCaseAndKeepTheirSlots) {
    zarConsole_ExecuteString("Alias Go \"rec a\"");
    zarConsole_ExecuteString("Alias other \"rec o\"");
    zarConsole_ExecuteString("Alias GO \"rec b\"");  // replaces Go where it stands
    EXPECT_EQ(AliasCount(), 2);
    zarConsole_ExecuteString("gO; OTHER");
    EXPECT_EQ(DescribeCalls(), "7001:1:b;7001:1:o;");
    zarConsole_ExecuteString("AliasesList");
    EXPECT_EQ(TakeOutput(), "GO\nother\n");

    // After a restart the old names are gone, and new aliases take the freed slots.
    ASSERT_EQ(zarConsole_Finalize(), 0);
    ASSERT_EQ(zarConsole_Initialize(), 0);
    ASSERT_EQ(zarConsole_RegisterCommand("rec", 3, RecordingHandler, 7001, 2, 0), 0);
    zarConsole_SetOutput(CaptureHook);
    zarConsole_ExecuteString("Alias fresh \"rec f\"");
    Calls().clear();
    Captured().clear();
    zarConsole_ExecuteString("go; fresh");
    EXPECT_EQ(DescribeCalls(), "7001:1:f;");
    EXPECT_EQ(TakeOutput(), "Unknown command: 'go'\n");
}

TEST_F(ExecutorTest, AliasDefinitionErrors) {
    EXPECT_EQ(zarConsole_ExecuteString("Alias sixteencharacter rec"), -1);
    EXPECT_EQ(TakeOutput(), "Error: sixteencharacter\nFor Aliases use less then 16 symbols.\n");
    EXPECT_EQ(zarConsole_ExecuteString("Alias Print rec"), -1);
    EXPECT_EQ(TakeOutput(), "Error: The name 'Print' was registered for command name.\n");
    // A module's command does not block the name; the alias shadows it.
    EXPECT_EQ(zarConsole_ExecuteString("Alias k \"rec shadow\""), 0);
    zarConsole_ExecuteString("Kernel:k");
    EXPECT_EQ(DescribeCalls(), "7001:1:shadow;");
    zarConsole_ExecuteString("Alias m \"Kernel:\"");
    EXPECT_EQ(TakeOutput(), "You can't set module in alias or bind command.\n");
}

TEST_F(ExecutorTest, AliasesCannotRecurseAndMayRedefineThemselves) {
    zarConsole_ExecuteString("Alias r \"rec once; r\"");  // "r" is unknown while defining
    TakeOutput();
    zarConsole_ExecuteString("Alias r \"rec once; r\"");  // now "r" names the alias
    EXPECT_EQ(TakeOutput(), "");
    zarConsole_ExecuteString("r");
    EXPECT_EQ(DescribeCalls(), "7001:1:once;");

    // A toggle: each call redefines t, and the new definition takes effect at the next call.
    zarConsole_ExecuteString("Alias ta \"rec A; Alias t tb\"");
    zarConsole_ExecuteString("Alias tb \"rec B; Alias t ta\"");
    zarConsole_ExecuteString("Alias t ta");
    Calls().clear();
    for (int i = 0; i < 3; ++i) zarConsole_ExecuteString("t");
    EXPECT_EQ(DescribeCalls(), "7001:1:A;7001:1:B;7001:1:A;");
    EXPECT_EQ(AliasCount(), 4);
}

TEST_F(ExecutorTest, RemovedCommandsAreDroppedFromRecordedEntries) {
    ASSERT_EQ(zarConsole_RegisterCommand("gone", 0, RecordingHandler, 7005, 0, 0), 0);
    zarConsole_ExecuteString("Alias al \"gone; rec kept\"");
    ASSERT_EQ(zarConsole_UnregisterCommand("", "gone"), 0);
    zarConsole_ExecuteString("al");
    EXPECT_EQ(DescribeCalls(), "7001:1:kept;");
    // A command may remove itself while it runs.
    EXPECT_EQ(zarConsole_ExecuteString("UnregCommand UnregCommand"), 0);
    EXPECT_EQ(FindCommand("", "UnregCommand"), nullptr);
}

TEST_F(ExecutorTest, AliasChainsStopAt64Levels) {
    // a1 calls a2 ... calls aN, which calls rec: a chain of N nested replays.
    auto chain = [](int n) {
        zarConsole_ExecuteString(("Alias c" + std::to_string(n) + " \"rec " + std::to_string(n) + "\"").c_str());
        for (int i = n - 1; i >= 1; --i)
            zarConsole_ExecuteString(("Alias c" + std::to_string(i) + " c" + std::to_string(i + 1)).c_str());
    };
    chain(64);
    zarConsole_ExecuteString("c1");
    EXPECT_EQ(DescribeCalls(), "7001:1:64;");
    Calls().clear();
    chain(65);  // bounds the stack a long chain of aliases would take
    zarConsole_ExecuteString("c1");
    EXPECT_EQ(DescribeCalls(), "");
    zarConsole_ExecuteString("c2");
    EXPECT_EQ(DescribeCalls(), "7001:1:65;");
}

TEST_F(ExecutorTest, AnAliasDefinedWhileAnotherRunsIsAppended) {
    // The running alias keeps its definition; the new one gets a slot of its own.
    zarConsole_ExecuteString("Alias outer \"Alias inner key; rec o\"");
    zarConsole_ExecuteString("outer");
    ASSERT_EQ(AliasCount(), 2);
    EXPECT_STREQ(AliasName(0), "outer");
    EXPECT_STREQ(AliasName(1), "inner");
    zarConsole_ExecuteString("outer");
    zarConsole_ExecuteString("inner");
    EXPECT_EQ(DescribeCalls(), "7001:1:o;7001:1:o;7002:1;");
    EXPECT_EQ(AliasCount(), 2);
}

// A host's output hook that runs a line when the console reports an unknown command.
int RunOnUnknown(char* text) {
    static bool running = false;
    if (!running && std::strstr(text, "Unknown command")) {
        running = true;
        zarConsole_ExecuteString("rec fromhook");
        running = false;
    }
    return 1;
}

TEST_F(ExecutorTest, ALineExecutedWhileADefinitionIsCompiledRunsOnItsOwn) {
    // The definition reports "nothing" as unknown; the hook's line must run now and must
    // not be written into the alias's entries.
    zarConsole_SetOutput(RunOnUnknown);
    zarConsole_ExecuteString("Alias al \"nothing; rec kept\"");
    zarConsole_SetOutput(CaptureHook);
    EXPECT_EQ(DescribeCalls(), "7001:1:fromhook;");
    Calls().clear();
    zarConsole_ExecuteString("al");
    EXPECT_EQ(DescribeCalls(), "7001:1:kept;");
}

// A stand-in for the key binds: one list, for key code 65.
CommandList g_bindA{};
CommandList* BindListFor(int keyCode) { return keyCode == 65 ? &g_bindA : nullptr; }

TEST_F(ExecutorTest, BindTargetsRecordIntoTheBindOfTheirKeyCode) {
    const BindModule binds{BindListFor, nullptr, nullptr, nullptr, nullptr, nullptr};
    SetBindModule(&binds);
    zarConsole_ExecuteString("Alias first \"rec alias\"");
    ASSERT_EQ(AliasCount(), 1);

    // Key code 0 has no bind list: nothing is recorded, and alias slot 0 is not taken for it.
    CommandList none{};
    EXPECT_EQ(RecordInto(&none, "rec zero", RecordTarget{RecordTarget::Kind::kBind, 0}), 0);
    EXPECT_EQ(none.entries[0].command, nullptr);

    EXPECT_EQ(RecordInto(&g_bindA, "rec a 1; -key", RecordTarget{RecordTarget::Kind::kBind, 65}), 0);
    EXPECT_EQ(DescribeCalls(), "") << "recording runs nothing";
    ASSERT_EQ(g_bindA.entryCount, 2);
    for (int e = 0; e < g_bindA.entryCount; ++e) RunRecorded(&g_bindA.entries[e]);
    EXPECT_EQ(DescribeCalls(), "7001:2:a|1;7002:0;");  // the key-state command keeps its sign

    Calls().clear();
    zarConsole_ExecuteString("first");
    EXPECT_EQ(DescribeCalls(), "7001:1:alias;");
    SetBindModule(nullptr);
    delete[] none.entries;
    delete[] g_bindA.entries;
    g_bindA = CommandList{};
}

TEST_F(ExecutorTest, ExecuteStringEx) {
    EXPECT_EQ(zarConsole_ExecuteStringEx("Print %1", "x"), 0);
    EXPECT_EQ(TakeOutput(), "x \n");
    zarConsole_ExecuteStringEx("Print %12 %2", "1", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l");
    EXPECT_EQ(TakeOutput(), "12 b \n");
    zarConsole_ExecuteStringEx("Print [%1] %1", static_cast<const char*>(nullptr));
    EXPECT_EQ(TakeOutput(), "[] \n");
    EXPECT_EQ(zarConsole_ExecuteStringEx(""), -1);
}

TEST_F(ExecutorTest, ExecuteCommandCallsDirectly) {
    EXPECT_EQ(zarConsole_ExecuteCommand("rec", "a", "b", "c"), 7001);
    EXPECT_EQ(DescribeCalls(), "7001:3:a|b|c;");
    zarConsole_EnableCommand("", "rec", 0);
    EXPECT_EQ(zarConsole_ExecuteCommand("rec", "x", "y", "z"), 7001);  // the enabled flag is not consulted
    EXPECT_EQ(zarConsole_ExecuteCommand("M:"), 0);
    EXPECT_STREQ(CurrentModule(), "M");
    EXPECT_EQ(zarConsole_ExecuteCommand("where"), 7003);
    EXPECT_EQ(zarConsole_ExecuteCommand("-key"), 7002);
    EXPECT_EQ(Calls().back().argc, 0);
    EXPECT_EQ(zarConsole_ExecuteCommand("missing"), -1);

    char a[] = "rec one", b[] = "rec two";
    char* lines[] = {a, nullptr, b};
    zarConsole_EnableCommand("", "rec", 1);
    Calls().clear();
    EXPECT_EQ(zarConsole_ExecuteStrings(lines, 3), 0);
    EXPECT_EQ(DescribeCalls(), "7001:1:one;7001:1:two;");
}

}  // namespace
