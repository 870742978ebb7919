// Compiled lines must not change what a line does. Random sessions (registrations, removals,
// enable switches, aliases that redefine themselves or others mid-line, module changes,
// prefixes, quotes, ";", comments, errors, over-long lines) run once with the cache and once
// without; every handler call, every printed text, every result and the final state must match.
#include <cstdio>
#include <map>
#include <random>

#include "tests/console/fixture.h"

namespace {

using qz::console::LineCacheCountsSoFar;
using qz::console::SetLineCacheEnabled;

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// Handlers that change what later sub-commands of the same line resolve to.
enum : ULONG {
    kPlain = 3000,
    kRegister = 3001,    // registers "late"
    kUnregister = 3002,  // removes the command its argument names
    kRedefine = 3003,    // redefines "flip" (itself, when "flip" runs it) and "go"
    kModule = 3004,      // makes "Kernel" current
    kToggle = 3005,      // switches "look" on and off
    kNested = 3006,      // runs another line
    kScribble = 3007,    // writes into its argument
    kLate = 3008,
};

int nestedDepth = 0;

// The changing handlers act on every second call only, so that a line is kept on one run
// and the change happens mid-line on a later run served from the cache.
std::map<ULONG, int>& CallsOf() {
    static std::map<ULONG, int> calls;
    return calls;
}
bool Acts(ULONG id) { return CallsOf()[id]++ % 2 == 1; }

LONG SessionHandler(ULONG id, int argc, char** argv) {
    std::string entry = std::to_string(id) + "|" + qz::console::CurrentModule() + "|" + std::to_string(argc);
    if (argv)
        for (int i = 0; i < argc; ++i) entry += std::string("|") + argv[i];
    else
        entry += "|null";
    Log().push_back(entry);
    if (id >= kRegister && id <= kToggle && !Acts(id)) return static_cast<LONG>(id % 7);
    switch (id) {
        case kRegister:
            zarConsole_RegisterCommand("late", 1, SessionHandler, kLate, 1, 0);
            break;
        case kUnregister:
            if (argc > 0) zarConsole_UnregisterCommand(argc > 1 ? argv[1] : "", argv[0]);
            break;
        case kRedefine:
            zarConsole_ExecuteString("Alias flip \"walk flipped; Kernel:pause\"");
            zarConsole_ExecuteString("Alias go \"look %1 %1\"");
            break;
        case kModule:
            zarConsole_ExecuteString("Kernel:");
            break;
        case kToggle:
            zarConsole_EnableCommand("", "look", CallsOf()[id] % 4 == 2 ? 0 : 1);
            break;
        case kNested:
            if (nestedDepth < 2) {
                ++nestedDepth;
                Log().push_back("nested=" + std::to_string(zarConsole_ExecuteString("walk n; go 7; flip")));
                --nestedDepth;
            }
            break;
        case kScribble:
            if (argc > 0 && argv[0][0]) argv[0][0] = '#';
            break;
        default:
            break;
    }
    return static_cast<LONG>(id % 7);
}

struct Command {
    const char* module;
    const char* name;
    int maxArgs;
    ULONG id;
    int optional;
    int keyState;
};

const Command kCommands[] = {
    {"", "walk", 2, kPlain, 2, 0},        {"", "look", 3, kPlain + 10, 1, 0},
    {"Kernel", "pause", 0, kPlain + 20, 0, 0}, {"Kernel", "walk", 1, kPlain + 30, 1, 0},
    {"", "reg", 0, kRegister, 0, 0},      {"", "unreg", 2, kUnregister, 1, 0},
    {"", "redef", 0, kRedefine, 0, 0},    {"", "mod", 0, kModule, 0, 0},
    {"", "toggle", 0, kToggle, 0, 0},     {"", "nest", 0, kNested, 0, 0},
    {"", "scribble", 1, kScribble, 0, 0}, {"", "jump", 0, kPlain + 40, 0, 1},
    {"Game", "fire", 1, kPlain + 50, 1, 0},
};

const char* const kAliases[] = {
    "Alias go \"walk %1; Kernel:pause\"",
    "Alias flip \"redef; walk %2 %1\"",
    "Alias both \"go %1; flip a b; look z\"",
    "Alias sneaky \"reg; late 1\"",
};

const char* const kNames[] = {"walk",  "WALK", "look",  "pause",    "go",   "flip", "both",  "late",
                              "reg",   "unreg", "redef", "mod",     "toggle", "nest", "scribble",
                              "jump",  "fire", "nothing", "sneaky", "//",   ""};
const char* const kPrefixes[] = {"", "", "", "Kernel:", "kernel:", "Game:", "Nomod:", ":", "Kernel: ", ""};
const char* const kArgs[] = {"a", "5", "%1", "\"x y\"", "\"\"", "walk", "Kernel", "b;c"};

// Sub-commands that resolve, for most of a line (only lines without errors are kept).
const char* const kSound[] = {"walk",        "walk a",        "walk %1 5", "look a b",  "look \"x y\" 2 3",
                              "Kernel:pause", "kernel:walk 1", "go 5",      "go",        "flip a b",
                              "both q",      "reg",           "unreg late", "redef",    "mod",
                              "toggle",      "nest",          "scribble abc", "+jump",  "-jump",
                              "Game:fire",   "Kernel:",       ":",          "",         "// c",
                              "late 3",      "look \"a;b\" \"\""};

std::string RandomSub(std::mt19937& rng) {
    auto pick = [&rng](auto& table) { return std::string(table[rng() % std::size(table)]); };
    if (rng() % 4 != 0) return pick(kSound);
    std::string sub;
    if (rng() % 6 == 0) sub += rng() % 2 ? "+" : "-";
    sub += pick(kPrefixes);
    if (rng() % 8 == 0) return sub;  // a prefix alone
    sub += pick(kNames);
    int args = rng() % 12 == 0 ? 15 : static_cast<int>(rng() % 4);
    for (int i = 0; i < args; ++i) sub += " " + pick(kArgs);
    return sub;
}

std::string RandomLine(std::mt19937& rng) {
    std::string line = rng() % 5 == 0 ? "  " : "";
    int subs = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < subs; ++i) {
        if (i) line += rng() % 2 ? ";" : " ; ";
        line += RandomSub(rng);
    }
    if (rng() % 40 == 0) line += std::string(260, 'x');  // over-long
    return line;
}

// One session: the same seed gives the same operations.
std::vector<std::string> RunSession(unsigned seed, bool cached) {
    SetLineCacheEnabled(cached);
    Log().clear();
    CallsOf().clear();
    Captured().clear();
    std::mt19937 rng(seed);
    for (const Command& c : kCommands)
        zarConsole_RegisterCommand(c.module, c.name, c.maxArgs, SessionHandler, c.id, c.optional, c.keyState);
    // A small pool of lines, so that lines come back (and are served from the cache).
    std::vector<std::string> pool;
    for (int i = 0; i < 40; ++i) pool.push_back(RandomLine(rng));
    for (int step = 0; step < 600; ++step) {
        unsigned op = rng() % 100;
        if (op < 4) {
            const Command& c = kCommands[rng() % std::size(kCommands)];
            Log().push_back("reg=" + std::to_string(zarConsole_RegisterCommand(c.module, c.name, c.maxArgs,
                                                                                SessionHandler, c.id, c.optional,
                                                                                c.keyState)));
        } else if (op < 8) {
            const Command& c = kCommands[rng() % std::size(kCommands)];
            Log().push_back("unreg=" + std::to_string(zarConsole_UnregisterCommand(c.module, c.name)));
        } else if (op < 10) {
            zarConsole_EnableCommand("", rng() % 2 ? "walk" : "look", static_cast<int>(rng() % 2));
        } else if (op < 14) {
            Log().push_back("alias=" + std::to_string(zarConsole_ExecuteString(kAliases[rng() % std::size(kAliases)])));
        } else if (op < 16) {
            zarConsole_ExecuteString(rng() % 2 ? ".." : "Game:");
        } else {
            const std::string& line = pool[rng() % pool.size()];
            Log().push_back("line=" + std::to_string(zarConsole_ExecuteString(line.c_str())));
        }
        Log().push_back("out=" + Plain(Captured()));
        Captured().clear();
    }
    zarConsole_ExecuteString("AliasesList");
    Log().push_back(std::string("module=") + qz::console::CurrentModule() + " commands=" +
                    std::to_string(qz::console::CommandCount()) + " aliases=" + Plain(Captured()));
    SetLineCacheEnabled(true);
    return Log();
}

class LineCacheTest : public ConsoleTest {
protected:
    void TearDown() override {
        zarConsole_Finalize();
        ConsoleTest::TearDown();
    }
    // A fresh console for each session.
    void Restart() {
        zarConsole_Finalize();
        qz::console::SetCurrentModule("");
        ASSERT_EQ(zarConsole_Initialize(), 0);
        zarConsole_SetOutput(CaptureHook);
    }
};

TEST_F(LineCacheTest, RandomSessionsBehaveAsWithoutTheCache) {
    qz::console::LineCacheCounts before = LineCacheCountsSoFar();
    for (unsigned seed = 1; seed <= 24; ++seed) {
        Restart();
        std::vector<std::string> plain = RunSession(seed, false);
        Restart();
        std::vector<std::string> cached = RunSession(seed, true);
        ASSERT_EQ(plain.size(), cached.size()) << "seed " << seed;
        for (size_t i = 0; i < plain.size(); ++i)
            ASSERT_EQ(plain[i], cached[i]) << "seed " << seed << ", event " << i;
    }
    // The sessions went through the cache, and through its mid-line fallback.
    qz::console::LineCacheCounts after = LineCacheCountsSoFar();
    EXPECT_GT(after.served - before.served, 300u);
    EXPECT_GT(after.resumed - before.resumed, 10u);
    std::printf("kept %llu, served %llu, resumed %llu\n", static_cast<unsigned long long>(after.kept - before.kept),
                static_cast<unsigned long long>(after.served - before.served),
                static_cast<unsigned long long>(after.resumed - before.resumed));
}

// A line kept on a run where its first handler changed nothing, served on the next run,
// where that handler changes what the rest of the line resolves to.
TEST_F(LineCacheTest, ChangesMadeMidLineByAHandlerReachTheRestOfACachedLine) {
    struct Case {
        const char* line;
        std::vector<std::string> first;  // the handler changes nothing
        std::vector<std::string> second;  // it does, mid-line
        const char* secondOutput;
    };
    const Case cases[] = {
        {"unreg walk; walk 2", {"3002||1|walk", "3000||1|2"}, {"3002||1|walk"}, "Unknown command: 'walk'\n"},
        {"mod; walk 1", {"3004||0", "3000||1|1"}, {"3004||0", "3030|Kernel|1|1"}, ""},
        {"redef; go 5", {"3003||0", "3000||1|5", "3020||0"}, {"3003||0", "3010||2|5|5"}, ""},
        {"toggle; look a b", {"3005||0", "3010||2|a|b"}, {"3005||0"}, "Command 'look' unable.\n"},
    };
    for (const Case& c : cases) {
        Restart();
        CallsOf().clear();
        for (const Command& command : kCommands)
            zarConsole_RegisterCommand(command.module, command.name, command.maxArgs, SessionHandler, command.id,
                                       command.optional, command.keyState);
        zarConsole_ExecuteString(kAliases[0]);
        TakeOutput();
        qz::console::LineCacheCounts before = LineCacheCountsSoFar();
        Log().clear();
        zarConsole_ExecuteString(c.line);
        EXPECT_EQ(Log(), c.first) << c.line;
        EXPECT_EQ(TakeOutput(), "") << c.line;
        Log().clear();
        zarConsole_ExecuteString(c.line);
        EXPECT_EQ(Log(), c.second) << c.line;
        EXPECT_EQ(TakeOutput(), c.secondOutput) << c.line;
        qz::console::LineCacheCounts after = LineCacheCountsSoFar();
        EXPECT_EQ(after.served - before.served, 1u) << c.line;
        EXPECT_EQ(after.resumed - before.resumed, 1u) << c.line;
    }
}

TEST_F(LineCacheTest, ArgumentsAHandlerWroteIntoAreFreshNextTime) {
    ASSERT_EQ(zarConsole_RegisterCommand("scribble", 1, SessionHandler, kScribble, 0, 0), 0);
    for (int run = 0; run < 3; ++run) {
        Log().clear();
        zarConsole_ExecuteString("scribble abc");
        EXPECT_EQ(Log(), (std::vector<std::string>{"3007||1|abc"})) << "run " << run;
    }
}

}  // namespace
