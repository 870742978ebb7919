/*
 * Checks the console's variables from creation to reload: what zarConsole_GetVar makes or finds,
 * how callbacks refuse a value, what the cvars: commands print and which bytes are saved.
 * TakeOutput hands over the text printed since its last call, so leftover output has to be drained
 * before a comparison. Positions count from 0 in VarAt but from 1 in commands and listings. The
 * reload test saves its variables and runs this executable again with QZ_RELOAD_DIR set; the child
 * loads them and saves a copy, and the parent compares the two files.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "fixture.h"

extern char** environ;

using namespace qz::console;

namespace {

using VariablesTest = ConsoleTest;

// The log lasts as long as the process, and the callback test compares its whole content, so
// another test that uses these callbacks has to leave it empty.
std::vector<std::string>& Seen() {
    static std::vector<std::string> seen;
    return seen;
}
// Logs before it decides, so a refused value shows up in Seen() too. Returning 0 refuses the
// value.
int RefuseBad(char* name, char* value) {
    Seen().push_back(std::string(name) + "=" + value);
    return std::strcmp(value, "bad") != 0;
}
int AcceptAll(char* name, char* value) {
    Seen().push_back(std::string("second:") + name + "=" + value);
    return 1;
}

TEST_F(VariablesTest, GetVarCreatesOnceAndCountsUses) {
    zarVariable* a = zarConsole_GetVar("x", PARAM_INT, "5", nullptr);
    // A second request in another case, with another type and default, finds the same variable:
    // INT and 5 stay, and the use count goes to 2.
    zarVariable* b = zarConsole_GetVar("X", PARAM_FLOAT, "6", nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetType(), PARAM_INT);
    EXPECT_EQ(a->GetInt(), 5);
    EXPECT_EQ(a->useCount, 2);
    EXPECT_EQ(zarConsole_GetVar("bad", static_cast<PARAM_TYPE>(13), "1", nullptr), nullptr);
    EXPECT_EQ(FindVar("bad"), nullptr);
    zarVariable* f = zarConsole_GetVar("f4", PARAM_FLOAT4, "1 2 3 4", nullptr);
    ASSERT_NE(f->GetFloats(), nullptr);
    EXPECT_EQ(f->GetFloats()[3], 4.0f);
    EXPECT_EQ(f->size, 16);
}

TEST_F(VariablesTest, ManyVariablesAreFoundByNameInAnyCaseAndByPosition) {
    // The console may already hold variables of its own, so positions below are relative to this
    // count.
    const int first = VarCount();
    std::vector<zarVariable*> made;
    for (int i = 0; i < 300; ++i)
        made.push_back(zarConsole_GetVar(("Many_" + std::to_string(i)).c_str(), PARAM_INT, "1", nullptr));
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(FindVar(("MANY_" + std::to_string(i)).c_str()), made[i]) << i;
        EXPECT_EQ(VarAt(first + i), made[i]) << i;
    }
    EXPECT_EQ(FindVar("many_300"), nullptr);
    EXPECT_EQ(VarAt(first + 300), nullptr);
    EXPECT_EQ(VarAt(-1), nullptr);
    // The listing keeps creation order; "set" by position reaches the same variable.
    zarConsole_ExecuteString(("cvars:set " + std::to_string(first + 300) + " 9").c_str());
    // Position first + 300 in a command is VarAt(first + 299), which is the last variable made.
    EXPECT_EQ(made[299]->GetInt(), 9);
    TakeOutput();
    zarConsole_ExecuteString("cvars:printvars many_29");
    EXPECT_EQ(TakeOutput(), "\nVariables:" + [&] {
        std::string rows;
        // The filter matches the start of a name, so many_29 finds 29 and 290 to 299, eleven rows.
        // Names print in the case they were created with, and 299 shows the 9 set above.
        for (int i : {29, 290, 291, 292, 293, 294, 295, 296, 297, 298, 299}) {
            char row[64];
            std::snprintf(row, sizeof row, "\n%3d: Many_%d = %d", first + i + 1, i, i == 299 ? 9 : 1);
            rows += row;
        }
        return rows;
    }() + "\n11/" + std::to_string(first + 300) + " variabled total");
}

TEST_F(VariablesTest, CallbacksSeeTheValueAndRefuseSilently) {
    zarVariable* v = zarConsole_GetVar("cb", PARAM_INT, "5", RefuseBad);
    // Creation already passes the default through the callback.
    EXPECT_EQ(Seen(), std::vector<std::string>{"cb=5"});
    EXPECT_EQ(v->SetText("7"), 1);
    EXPECT_EQ(v->SetText("bad"), 0);
    EXPECT_EQ(v->GetInt(), 7);
    EXPECT_EQ(zarConsole_ExecuteString("cvars:set cb bad"), 0);
    // A refusal prints no error: the command shows the value still in force.
    EXPECT_EQ(TakeOutput(), "\ncb = 7");
    EXPECT_EQ(v->SetInt(9), 1);
    zarConsole_GetVar("cb", PARAM_INT, nullptr, AcceptAll);
    zarConsole_GetVar("cb", PARAM_INT, nullptr, AcceptAll);  // a third: the array grows
    Seen().clear();
    EXPECT_EQ(v->SetText("bad"), 0);  // the first refuses: the others are not asked
    EXPECT_EQ(Seen(), std::vector<std::string>{"cb=bad"});
    EXPECT_EQ(v->SetText("3"), 1);
    // One entry is left from the refused "bad", and the accepted "3" went through RefuseBad and
    // both registrations of AcceptAll: 1 + 3 = 4.
    EXPECT_EQ(Seen().size(), 4u);
    EXPECT_EQ(v->useCount, 3);
}

TEST_F(VariablesTest, SetAndRegCommands) {
    // Enters the cvars module, so the commands below work without the prefix.
    zarConsole_ExecuteString("cvars:");
    zarConsole_ExecuteString("set 1 7");  // _c_urgents is the first variable
    EXPECT_EQ(TakeOutput(), "\n_c_urgents = 7");
    zarConsole_ExecuteString("set 0 7");
    EXPECT_EQ(TakeOutput(), "\nVariable not found: '0'\n");
    zarConsole_ExecuteString("reg c COLOR \"255 0 0\"");
    ASSERT_NE(FindVar("c"), nullptr);
    EXPECT_EQ(FindVar("c")->GetColor(), 0xFFFF0000u);
    zarConsole_ExecuteString("reg c INT 3");  // an existing variable keeps its type
    EXPECT_EQ(FindVar("c")->GetType(), PARAM_COLOR);
    // Missing colour parts become 255: "3" gives red 3 and leaves green, blue and alpha at FF.
    EXPECT_EQ(FindVar("c")->GetColor(), 0xFF03FFFFu);
    zarConsole_ExecuteString("reg s string");
    EXPECT_EQ(std::string(FindVar("s")->GetString()), "");
    zarConsole_ExecuteString("reg q BOGUS 1");
    // The output since the previous check is this one message, so the successful reg commands
    // above printed nothing.
    EXPECT_EQ(TakeOutput(), "\nUnknown type: 'BOGUS'");
    zarConsole_ExecuteString("set nothing");
    EXPECT_EQ(TakeOutput(), "\nVariable not found: 'nothing'\n");
}

TEST_F(VariablesTest, ListingFiltersAndSubset) {
    for (const char* n : {"gamma_brightness", "ker_width", "gamma_contrast", "qsh_simpfog", "gamma_gamma", "other"})
        zarConsole_GetVar(n, PARAM_INT, "1", nullptr);
    zarConsole_ExecuteString("cvars:printvars @GAMMA");
    // The total of 7 is the six made here plus _c_urgents, which holds position 1, so
    // gamma_brightness is number 2.
    EXPECT_EQ(TakeOutput(), "\nVariables:\n  2: gamma_brightness = 1\n  4: gamma_contrast = 1\n"
                            "  6: gamma_gamma = 1\n3/7 variabled total");
    zarConsole_ExecuteString("cvars:printvars ker_,qsh_");
    EXPECT_EQ(TakeOutput(), "\nVariables:\n  3: ker_width = 1\n  5: qsh_simpfog = 1\n2/7 variabled total");
    // The subset is kept as typed, while names are compared in lower case.
    zarConsole_ExecuteString("cvars:subset KER_");
    EXPECT_EQ(TakeOutput(), "\nVariables:\nSUBSET ACTIVATED: 'KER_'\n0/7 variabled total");
    zarConsole_ExecuteString("cvars:subset ker_");
    TakeOutput();
    zarConsole_ExecuteString("cvars:set ker_width 5");  // with a subset, set lists it
    EXPECT_EQ(TakeOutput(), "\nVariables:\nSUBSET ACTIVATED: 'ker_'\n  3: ker_width = 5\n1/7 variabled total");
    zarConsole_ExecuteString("cvars:subset");
    EXPECT_EQ(TakeOutput(), "\nSubset deactivated\nUse @ to filter any entrance");

    EXPECT_TRUE(FilterMatch("anything", ""));
    EXPECT_TRUE(FilterMatch("abc", ",,x,ab"));
    // "b" occurs in "abc" but not at its start, and without @ only the start counts; "d" occurs
    // nowhere.
    EXPECT_FALSE(FilterMatch("abc", "b,@d"));
    EXPECT_TRUE(FilterMatch("abc", "@"));
}

// Rows are sorted by lower-cased name: the underscore comes before small letters but would come
// after capitals. Floats get two decimals, and a colour is written alpha first, so "255 0 0"
// becomes "255 255 0 0".
const char kExpectedFile[] =
    "//*** Environment variables ***\r\n"
    "cvars:\r\n"
    "reg _c_urgents INT \"1\"\r\n"
    "reg alpha FLOAT3 \"1.00 2.00 3.00\"\r\n"
    "reg Beta STRING \"two words\"\r\n"
    "reg col COLOR \"255 255 0 0\"\r\n"
    "reg Zeta INT \"3\"\r\n"
    ":\r\n";

// Created out of alphabetical order and with mixed separators, so the expected file shows both the
// sorting and the rewritten values.
void MakeFileVariables() {
    zarConsole_GetVar("Zeta", PARAM_INT, "3", nullptr);
    zarConsole_GetVar("alpha", PARAM_FLOAT3, "1, 2\t3", nullptr);
    zarConsole_GetVar("Beta", PARAM_STRING, "two words", nullptr);
    zarConsole_GetVar("col", PARAM_COLOR, "255 0 0", nullptr);
}

TEST_F(VariablesTest, TheFileByteForByte) {
    MakeFileVariables();
    zarConsole_ExecuteString("cvars:savevars");
    EXPECT_EQ(TakeOutput(), "Variables saved ok!\n");
    EXPECT_EQ(ReadBytes(data / "env_vars.cfg"), kExpectedFile);

    zarConsole_ExecuteString("cvars:savevars part.cfg Z,@ET");  // the filter is lower-cased, names are not
    EXPECT_EQ(ReadBytes(data / "part.cfg"),
              "//*** Environment variables ***\r\ncvars:\r\nreg Beta STRING \"two words\"\r\n"
              "reg Zeta INT \"3\"\r\n:\r\n");
    // Finalize writes the file too.
    fs::remove(data / "env_vars.cfg");
    ASSERT_EQ(zarConsole_Finalize(), 0);
    EXPECT_EQ(ReadBytes(data / "env_vars.cfg"), kExpectedFile);
}

TEST_F(VariablesTest, AFailedSaveLeavesTheOldFile) {
    MakeFileVariables();
    ASSERT_EQ(SaveVars(nullptr, nullptr), 1);
    const std::string old = ReadBytes(data / "env_vars.cfg");
    for (int i = 0; i < 40; ++i)
        zarConsole_GetVar(("pad" + std::to_string(i)).c_str(), PARAM_STRING, std::string(200, 'p').c_str(), nullptr);

    // The disk fills up part-way through the new file.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // The old size plus 500 bytes lets the new file begin, but the pads alone need 40 x 200 = 8000
    // characters. With SIGXFSZ ignored, a write past the limit fails instead of ending the
    // process.
    limited.rlim_cur = old.size() + 500;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int result = SaveVars(nullptr, nullptr);
    zarConsole_ExecuteString("cvars:savevars");
    // The limit holds for the whole process, so it is lifted before any expectation runs. An
    // ASSERT between the two setrlimit calls could return with it still in place.
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(TakeOutput(), "Variables saving failed!\n");
    EXPECT_EQ(ReadBytes(data / "env_vars.cfg"), old);
    // A failed save must not leave a partial or temporary file beside the old one.
    for (const auto& entry : fs::directory_iterator(data))
        EXPECT_EQ(entry.path().filename(), "env_vars.cfg");
    EXPECT_EQ(SaveVars(nullptr, nullptr), 1);
    EXPECT_GT(ReadBytes(data / "env_vars.cfg").size(), old.size() + 8000);
}

// The second half of the reload test, run by it in a fresh process.
TEST(VariablesReloadChild, ReloadsAndSavesAgain) {
    const char* dir = std::getenv("QZ_RELOAD_DIR");
    if (!dir) GTEST_SKIP() << "run by VariablesTest.ReloadIntoAFreshProcess";
    // Has to come before InitCommandRegistry, which loads the variables from this directory.
    setenv("QZ_DATA_DIR", dir, 1);
    InitCommandRegistry();
    // Repeats the names and types of the parent's table; change the two together.
    const std::pair<const char*, PARAM_TYPE> expected[] = {
        {"v_string", PARAM_STRING}, {"v_int", PARAM_INT},       {"v_float", PARAM_FLOAT},
        {"v_color", PARAM_COLOR},   {"v_float2", PARAM_FLOAT2}, {"v_float3", PARAM_FLOAT3},
        {"v_float4", PARAM_FLOAT4}, {"v_float5", PARAM_FLOAT5}, {"v_int2", PARAM_INT2},
        {"v_int3", PARAM_INT3},     {"v_int4", PARAM_INT4},     {"v_int5", PARAM_INT5},
        {"v spaced;name", PARAM_INT},
    };
    for (const auto& [name, type] : expected) {
        zarVariable* v = FindVar(name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->GetType(), type) << name;
    }
    ASSERT_EQ(SaveVars("again.cfg", nullptr), 1);
}

TEST_F(VariablesTest, ReloadIntoAFreshProcess) {
    const std::pair<const char*, PARAM_TYPE> made[] = {
        {"v_string", PARAM_STRING}, {"v_int", PARAM_INT},       {"v_float", PARAM_FLOAT},
        {"v_color", PARAM_COLOR},   {"v_float2", PARAM_FLOAT2}, {"v_float3", PARAM_FLOAT3},
        {"v_float4", PARAM_FLOAT4}, {"v_float5", PARAM_FLOAT5}, {"v_int2", PARAM_INT2},
        {"v_int3", PARAM_INT3},     {"v_int4", PARAM_INT4},     {"v_int5", PARAM_INT5},
        {"v spaced;name", PARAM_INT},
    };
    // Matched to made by index. The double space in the first value has to survive saving and
    // loading.
    const char* values[] = {"a b  c", "-12", "2.5", "1,2,3,4", "1.5 -2", "1 2 3", "0.25 0.5 0.75 1",
                            "9 8 7 6 5", "1 -1", "3 2 1", "4 3 2 1", "-5 -4 -3 -2 -1", "4"};
    for (size_t i = 0; i < std::size(made); ++i)
        ASSERT_NE(zarConsole_GetVar(made[i].first, made[i].second, values[i], nullptr), nullptr);
    ASSERT_EQ(SaveVars(nullptr, nullptr), 1);

    std::string filter = "--gtest_filter=VariablesReloadChild.*";
    char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back("QZ_RELOAD_DIR=" + data.string());
    std::vector<char*> envp;
    // The pointers are taken once env has stopped growing, because a push_back that reallocates
    // would leave earlier ones dangling.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A skipped test also exits with 0, so it is the comparison of again.cfg below that shows the
    // child did its work.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadBytes(data / "again.cfg"), ReadBytes(data / "env_vars.cfg"));
    EXPECT_NE(ReadBytes(data / "env_vars.cfg").find("reg v_string STRING \"a b  c\""), std::string::npos);
    // A name that would split is quoted, and sorted by the name itself.
    EXPECT_NE(ReadBytes(data / "env_vars.cfg").find("reg \"v spaced;name\" INT \"4\"\r\nreg v_color"),
              std::string::npos);
}

// Puts both files in place before the console starts. One uses CRLF and the other plain LF, and
// both are read.
class VariablesFilesTest : public ConsoleTest {
    void PrepareData() override {
        WriteBytes(data / "env_vars.cfg", "//*** Environment variables ***\r\ncvars:\r\nreg a INT \"1\"\r\nreg b INT \"1\"\r\n:\r\n");
        WriteBytes(data / "env_vars_local.cfg", "cvars:\nreg a INT \"2\"\n:\n");
    }
};

TEST_F(VariablesFilesTest, LocalFileOverridesAndSavedValuesBeatDefaults) {
    // The main file gives 1, the local file then 2, and the default 9 loses to both. For b only
    // the main file speaks, so it stays 1.
    EXPECT_EQ(zarConsole_GetVar("a", PARAM_INT, "9", nullptr)->GetInt(), 2);
    EXPECT_EQ(zarConsole_GetVar("b", PARAM_INT, "9", nullptr)->GetInt(), 1);
    ASSERT_NE(FindVar("_c_urgents"), nullptr);
    EXPECT_EQ(VarAt(0), FindVar("a"));
    // The files are loaded before _c_urgents is created, and the second reg of a reuses its entry,
    // so the three variables fill positions 0 to 2.
    EXPECT_EQ(VarAt(2), FindVar("_c_urgents"));
    EXPECT_EQ(VarAt(3), nullptr);
    EXPECT_EQ(VarAt(-1), nullptr);
    // The closing ":" in each file leaves the cvars module again.
    EXPECT_STREQ(CurrentModule(), "");
}

}  // namespace
