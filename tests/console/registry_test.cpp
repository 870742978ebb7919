/*
 * Registers, finds, lists, disables and removes console commands, and checks the shared table
 * behind them through the public calls and the internal lookups. The tests add commands with
 * RecordingHandler, then read the effect back from an identifier, a lookup or the captured "?"
 * listing. A listing shows the current module, so a test first selects one with "M:" and discards
 * that output with TakeOutput. The console's own commands sit in the same table, so capacity and
 * module counts include them.
 */
#include "fixture.h"

using namespace qz::console;

namespace {

using RegistryTest = ConsoleTest;

// Passing 0 asks for an automatic identifier. It is one more than the highest in use below 2048,
// counted over all modules together.
TEST_F(RegistryTest, AutomaticIdentifiersFollowTheHighestBelow2048) {
    // The console's own commands all have identifiers of 2048 and more.
    ASSERT_EQ(zarConsole_RegisterCommand("A", "first", 0, RecordingHandler, 0, 0, 0), 0);
    ASSERT_EQ(zarConsole_RegisterCommand("A", "five", 0, RecordingHandler, 0, 0, 0), 0);
    ULONG id = 0;
    zarConsole_GetCommandID("A", "first", &id);
    EXPECT_EQ(id, 1u);
    zarConsole_GetCommandID("A", "five", &id);
    EXPECT_EQ(id, 2u);

    // 2047 falls in the automatic range and is refused as an explicit identifier, while 2048 is
    // accepted. This keeps explicit choices from colliding with automatic ones.
    EXPECT_LT(zarConsole_RegisterCommand("A", "low", 0, RecordingHandler, 2047, 0, 0), 0);
    EXPECT_EQ(zarConsole_RegisterCommand("A", "high", 0, RecordingHandler, 2048, 0, 0), 0);
    EXPECT_EQ(zarConsole_RegisterCommand("B", "big", 0, RecordingHandler, 6000, 0, 0), 0);
    // 2048 and 6000 do not count towards the automatic range, so the highest there is still 2 and
    // this command gets 3, although its module is new.
    ASSERT_EQ(zarConsole_RegisterCommand("C", "next", 0, RecordingHandler, 0, 0, 0), 0);
    zarConsole_GetCommandID("C", "next", &id);
    EXPECT_EQ(id, 3u);
}

TEST_F(RegistryTest, DuplicatesAreRefusedWithinAModuleOnly) {
    ASSERT_EQ(zarConsole_RegisterCommand("A", "cmd", 0, RecordingHandler, 7000, 0, 0), 0);
    // Names compare without regard to case. This call repeats only the name and the next only the
    // identifier, so each check is proved on its own.
    EXPECT_LT(zarConsole_RegisterCommand("a", "CMD", 0, RecordingHandler, 7001, 0, 0), 0);    // same name
    EXPECT_LT(zarConsole_RegisterCommand("A", "other", 0, RecordingHandler, 7000, 0, 0), 0);  // same id
    EXPECT_EQ(zarConsole_RegisterCommand("B", "cmd", 0, RecordingHandler, 7000, 0, 0), 0);
    // Name and identifier are both new here, so the null handler alone causes the refusal.
    EXPECT_LT(zarConsole_RegisterCommand("A", "nohandler", 0, nullptr, 7002, 0, 0), 0);
}

TEST_F(RegistryTest, LongNamesAreCutTo63Characters) {
    // The last call passes 71 characters that share their first 63 with this name. Both are cut to
    // the same text, so it counts as a duplicate even with a new identifier.
    std::string name(70, 'n');
    ASSERT_EQ(zarConsole_RegisterCommand("A", name.c_str(), 0, RecordingHandler, 7000, 0, 0), 0);
    ConsoleCommand* c = FindCommand("A", name.substr(0, 63).c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(c->name), name.substr(0, 63));
    // The cut name is the command's name: the full one no longer matches a second time.
    EXPECT_LT(zarConsole_RegisterCommand("A", (name + "x").c_str(), 0, RecordingHandler, 7001, 0, 0), 0);
}

TEST_F(RegistryTest, RemovalKeepsTableOrder) {
    for (const char* n : {"x1", "x2", "x3", "x4", "x5"})
        ASSERT_EQ(zarConsole_RegisterCommand("M", n, 0, RecordingHandler, 0, 0, 0), 0);
    ASSERT_EQ(zarConsole_UnregisterCommand("m", "X3"), 0);
    // Removing a single command that is already gone fails, unlike removing a module that is
    // already empty.
    EXPECT_LT(zarConsole_UnregisterCommand("M", "x3"), 0);
    zarConsole_ExecuteString("M:");
    TakeOutput();
    zarConsole_ExecuteString("?");
    EXPECT_EQ(Output(), "M:\nx1\nx2\nx4\nx5\n");  // no console area yet: one column
    // All four remaining names match the prefix; the search returns the first one in table order.
    EXPECT_EQ(FindCommandByPrefix("M", "x")->name, std::string("x1"));
    // Removing a whole module succeeds also when nothing is left to remove.
    EXPECT_EQ(zarConsole_UnregisterCommand("M"), 0);
    EXPECT_EQ(zarConsole_UnregisterCommand("M"), 0);
    EXPECT_EQ(FindCommand("M", "x1"), nullptr);
}

TEST_F(RegistryTest, RemovalFreesNamesIdentifiersAndModules) {
    ULONG id = 0;
    ASSERT_EQ(zarConsole_RegisterCommand("A", "a1", 0, RecordingHandler, 0, 0, 0), 0);    // 1
    ASSERT_EQ(zarConsole_RegisterCommand("B", "b1", 0, RecordingHandler, 0, 0, 0), 0);    // 2
    ASSERT_EQ(zarConsole_RegisterCommand("A", "a2", 0, RecordingHandler, 0, 0, 0), 0);    // 3
    ASSERT_EQ(zarConsole_RegisterCommand("A", "a3", 0, RecordingHandler, 7000, 0, 0), 0);
    // Removing the highest automatic identifier gives it out again; the name is free again.
    ASSERT_EQ(zarConsole_UnregisterCommand("A", "A2"), 0);
    ASSERT_EQ(zarConsole_RegisterCommand("A", "a2", 0, RecordingHandler, 0, 0, 0), 0);
    zarConsole_GetCommandID("A", "a2", &id);
    EXPECT_EQ(id, 3u);
    // A whole module goes with its identifiers; other modules keep their order.
    ASSERT_EQ(zarConsole_RegisterCommand("B", "b2", 0, RecordingHandler, 0, 0, 0), 0);  // 4
    ASSERT_EQ(zarConsole_UnregisterCommand("a"), 0);
    EXPECT_FALSE(ModuleHasCommands("A"));
    EXPECT_EQ(FindCommand("A", "a1"), nullptr);
    // "a3" held 7000 in this module until the module was removed, so success here shows that
    // explicit identifiers are freed too.
    EXPECT_EQ(zarConsole_RegisterCommand("A", "again", 0, RecordingHandler, 7000, 0, 0), 0);
    // Removing "A" freed 1 and 3, but gaps are not filled: the next identifier comes from the
    // highest one left.
    ASSERT_EQ(zarConsole_RegisterCommand("C", "c1", 0, RecordingHandler, 0, 0, 0), 0);
    zarConsole_GetCommandID("C", "c1", &id);
    EXPECT_EQ(id, 5u);  // b2 (4) still holds the highest
    zarConsole_ExecuteString("B:");
    TakeOutput();
    zarConsole_ExecuteString("?");
    EXPECT_EQ(Output(), "B:\nb1\nb2\n");
}

// CountWait gets no argument to count into, so the counter lives at namespace scope.
int waits = 0;
void CountWait() { ++waits; }

TEST_F(RegistryTest, PagedListingWaitsForAKeyEachPage) {
    for (const char* n : {"x1", "x2", "x3", "x4", "x5"})
        ASSERT_EQ(zarConsole_RegisterCommand("M", n, 0, RecordingHandler, 0, 0, 0), 0);
    const InputLineModule inputLine{nullptr, nullptr, CountWait, nullptr, nullptr};
    SetInputLineModule(&inputLine);
    // A 15-pixel console area without a font: 15 / 3 - 2 = 3 lines per page, one column.
    zarConsole_DisplayModeChanged(640, 30);
    zarConsole_ExecuteString("M:");
    TakeOutput();
    zarConsole_ExecuteString("? /P");
    // The module heading uses a line of the page: "M:", x1 and x2 fill the first three lines, x3
    // to x5 the second. The prompt also follows a last page that is exactly full, so six lines
    // give two waits.
    EXPECT_EQ(Output(), "M:\nx1\nx2\nPress any Key.\nx3\nx4\nx5\nPress any Key.\n");
    EXPECT_EQ(waits, 2);
    TakeOutput();
    zarConsole_ExecuteString("?");
    // Without /P the same six lines come out in one piece, and the wait count stays at 2.
    EXPECT_EQ(Output(), "M:\nx1\nx2\nx3\nx4\nx5\n");
    EXPECT_EQ(waits, 2);
    // The module structure is local to this test, so it is withdrawn before it goes out of scope.
    SetInputLineModule(nullptr);
}

TEST_F(RegistryTest, TableHolds2048Commands) {
    int added = 0;
    char name[16];
    // The bound lies well above the capacity, so the loop has to end through a refused
    // registration. The longest name it could build, "c2999", fits the buffer.
    for (int i = 0; i < 3000; ++i) {
        std::snprintf(name, sizeof name, "c%d", i);
        if (zarConsole_RegisterCommand("Fill", name, 0, RecordingHandler, 0, 0, 0) < 0) break;
        ++added;
    }
    EXPECT_EQ(added, 2048 - 30);  // 25 console commands and 5 "cvars" commands were there
    // The limit is for the whole table: an unused module, name and identifier do not help once it
    // is full. Removing one command makes room for exactly this registration.
    EXPECT_LT(zarConsole_RegisterCommand("Other", "one", 0, RecordingHandler, 9000, 0, 0), 0);
    ASSERT_EQ(zarConsole_UnregisterCommand("Fill", "c10"), 0);
    EXPECT_EQ(zarConsole_RegisterCommand("Other", "one", 0, RecordingHandler, 9000, 0, 0), 0);
}

TEST_F(RegistryTest, LookupFallsBackToTheGlobalModuleOnly) {
    ASSERT_EQ(zarConsole_RegisterCommand("Kernel", "Pause", 0, RecordingHandler, 6001, 0, 0), 0);
    // "echo" is not in "Kernel", so the lookup goes on to the global module, whose name is empty.
    // The fallback runs one way: a search in the global module does not see "Pause".
    ConsoleCommand* echo = FindCommand("Kernel", "echo");
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(std::string(echo->module), "");
    EXPECT_EQ(FindCommand("", "Pause"), nullptr);
    EXPECT_EQ(FindCommandByPrefix("Kernel", "Pau")->id, 6001u);
    EXPECT_EQ(FindCommandByPrefix("Kernel", "Ali")->id, 5397u);  // "Alias", global
    EXPECT_EQ(std::string(FindModuleByPrefix("ker")), "Kernel");
    EXPECT_EQ(FindModuleByPrefix("zzz"), nullptr);

    char modules[32][32];
    int count = 0;
    ASSERT_EQ(ListModules(modules, &count), 0);
    // The global module is listed as well, under its empty name, and one registered command is
    // enough to add "Kernel".
    ASSERT_EQ(count, 4);
    EXPECT_STREQ(modules[0], "cvars");
    EXPECT_STREQ(modules[1], "");
    EXPECT_STREQ(modules[2], "console");
    EXPECT_STREQ(modules[3], "Kernel");
}

TEST_F(RegistryTest, IdentifierLookupAndEnabling) {
    ULONG id = 0;
    // An unknown command is not an error for this call: it returns 0 and sets the identifier to
    // 0xFFFFFFFF. Callers must test the identifier, not just the result.
    EXPECT_EQ(zarConsole_GetCommandID("", "nothing", &id), 0);
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_EQ(zarConsole_GetCommandID("console", "Show", &id), 0);
    EXPECT_EQ(id, 5393u);
    EXPECT_LT(zarConsole_GetCommandID(nullptr, "Show", &id), 0);
    // Only the module named: no fallback to the global module here.
    EXPECT_EQ(zarConsole_GetCommandID("console", "Print", &id), 0);
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_LT(zarConsole_EnableCommand("console", "Print", 0), 0);
    EXPECT_LT(zarConsole_UnregisterCommand("console", "Print"), 0);
    // The failed removal named the wrong module and must leave the global command in place.
    EXPECT_NE(FindCommand("", "Print"), nullptr);

    // This overload takes no module and registers in the global one, which is why the next call
    // finds "t" under "".
    ASSERT_EQ(zarConsole_RegisterCommand("t", 0, RecordingHandler, 7000, 0, 0), 0);
    EXPECT_EQ(zarConsole_EnableCommand("", "t", 0), 0);
    EXPECT_EQ(zarConsole_ExecuteString("t"), -1);
    EXPECT_EQ(Output(), "Command 't' unable.\n");
    // A disabled command is still found and reported, but its handler is not run.
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(zarConsole_ExecuteString("EnableCommand t 1"), 0);
    EXPECT_EQ(zarConsole_ExecuteString("t"), 7000);
    EXPECT_LT(zarConsole_EnableCommand("", "missing", 1), 0);
}

TEST_F(RegistryTest, ConsoleHandlerRefusesMoreThan14Arguments) {
    ConsoleCommand* print = FindCommand("", "Print");
    ASSERT_NE(print, nullptr);
    char a[] = "a";
    char* argv[16];
    for (char*& p : argv) p = a;
    // The refusal comes before anything is printed. Fourteen is the largest count accepted, and
    // Print then puts a space after each argument, the last included.
    EXPECT_EQ(CallCommand(print, 15, argv), -100);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(CallCommand(print, 14, argv), 0);
    EXPECT_EQ(Output(), "a a a a a a a a a a a a a a \n");
}

TEST_F(RegistryTest, CommandsThatNeedTheConsoleFailAfterFinalize) {
    ASSERT_EQ(zarConsole_Finalize(), 0);
    EXPECT_LT(zarConsole_Finalize(), 0);
    // Starting from 0 shows that the failing call itself writes 0xFFFFFFFF.
    ULONG id = 0;
    EXPECT_LT(zarConsole_GetCommandID("", "Print", &id), 0);
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_LT(zarConsole_UnregisterCommand("cvars"), 0);
    // Registration needs only the registry.
    EXPECT_EQ(zarConsole_RegisterCommand("A", "a", 0, RecordingHandler, 0, 0, 0), 0);
    // A restart registers the console's commands again, and the variables commands with them.
    ASSERT_EQ(zarConsole_Initialize(), 0);
    zarConsole_SetOutput(CaptureHook);
    EXPECT_NE(FindCommand("", "Print"), nullptr);
    EXPECT_NE(FindCommand("cvars", "set"), nullptr);
    // "A" was registered while the console was down; starting the console adds its own commands
    // and keeps those already in the table.
    EXPECT_NE(FindCommand("A", "a"), nullptr);
}

}  // namespace
