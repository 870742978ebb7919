// The top of the console: its start and stop, its own commands and the "?" listing. The
// only file that wires the others together (it hands the executor the console's handler
// and the registry the removal hook).
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/local.h"
#include "input/internal.h"

namespace qz::console {

namespace {

constexpr LONG kFail = E_FAIL;

// Identifiers of the console's own commands (Exec and the alias invoker are in local.h).
enum : ULONG {
    kIdList = 5381,
    kIdTime = 5384,
    kIdVisibleOutput = 5385,
    kIdEnableCommand = 5386,
    kIdUnregCommand = 5387,
    kIdHide = 5388,
    kIdSetLogFile = 5389,
    kIdBindTest = 5390,
    kIdEcho = 5391,
    kIdShow = 5393,
    kIdClearModule = 5394,
    // The bind numbers, here and below, are repeated in console/binds.cpp, where Command switches
    // on them. Change both together.
    kIdBind = 5395,
    kIdUnbind = 5396,
    kIdAlias = 5397,
    kIdAliasesList = 5398,
    kIdLoadScript = 5400,
    kIdReloadScript = 5401,
    kIdUnloadScript = 5402,
    kIdPrint = 5403,
    kIdUrgentPrint = 5404,
    kIdClear = 5405,
    kIdMove = 5406,
    kIdBind2 = 5407,
    kIdUnbindCmd = 5408,
};

bool SameText(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// ---- the "?" listing

// Layout of the console area in characters; the area and the font come from the display.
void ListingGeometry(int* columns, int* linesPerPage) {
    ConsoleMetrics m = GetConsoleMetrics();
    // A cell width of 5 or less would give no advance to divide by; the listing then falls back to
    // one column. With a cell of 13 and an area 640 wide, the advance is 8, a line holds 80
    // characters and there are 5 columns of 16.
    int advance = m.cellWidth - 5;
    int widthChars = advance > 0 ? m.areaWidth / advance : 0;
    *columns = widthChars / 16 < 1 ? 1 : widthChars / 16;
    // Two lines are held back from the page: a height of 480 with a line height of 13 gives 480 /
    // 16 - 2 = 28.
    int lines = m.areaHeight / (m.lineHeight + 3) - 2;
    *linesPerPage = lines < 1 ? 1 : lines;
}

// Lists the current module, or all that ListModules reports when none is current. "/p" makes it
// stop after each full page.
void ListCommands(const char* argument) {
    bool paging = argument && SameText(argument, "/p");
    int columns, perPage;
    ListingGeometry(&columns, &perPage);

    char modules[32][32];
    int moduleCount = 0;
    if (CurrentModule()[0]) {
        std::snprintf(modules[0], sizeof modules[0], "%s", CurrentModule());
        moduleCount = 1;
    } else if (ListModules(modules, &moduleCount) < 0) {
        return;
    }

    int lines = 0;
    // Called after each finished line. The count restarts after a pause; without "/p" it just runs
    // on and nothing waits.
    auto countLine = [&] {
        if (++lines >= perPage && paging) {
            zarConsole_Print("Press any Key.");
            WaitForAnyKey();
            zarConsole_Print("\n");
            lines = 0;
        }
    };
    for (int m = 0; m < moduleCount; ++m) {
        zarConsole_SetFontColor(kDefaultTextColor);
        zarConsole_Print("%s:\n", modules[m]);
        countLine();
        zarConsole_SetFontColor(0xFF00A000);
        int column = 0;
        for (int i = 0; i < CommandCount(); ++i) {
            const ConsoleCommand* c = CommandAt(i);
            if (!SameText(c->module, modules[m])) continue;
            size_t length = std::strlen(c->name);
            // A name of 16 characters or more spills over its column and is counted as two. With 5
            // columns, four short names are followed by tabs and the fifth ends the line.
            column += length >= 16 ? 2 : 1;
            if (column >= columns) {
                zarConsole_Print("%s\n", c->name);
                column = 0;
                countLine();
            } else {
                // With tab stops every eight characters, a name below 8 needs two tabs to reach
                // column 16 and one of 8 to 15 needs one. Longer names get two, to fill their
                // second column.
                zarConsole_Print("%s%s", c->name, length >= 8 && length < 16 ? "\t" : "\t\t");
            }
        }
        zarConsole_SetFontColor(kDefaultTextColor);
        // A column of 0 means the last row has already ended, or the module had no commands to
        // show.
        if (column > 0) {
            zarConsole_Print("\n");
            countLine();
        }
    }
}

// ---- the console's own handler

LONG CommandFailedUnless(LONG result) {
    // The message stands in for the error code: the caller gets 0 whatever the result was.
    if (result < 0) zarConsole_Print("Command failed.");
    return 0;
}

// One handler serves all rows of kOwnCommands, told apart by id. The argument limit is checked
// before the id, so it holds whatever maximum a row declares.
LONG ConsoleHandler(ULONG id, int argc, char** argv) {
    if (argc > 14) return -100;
    // Missing arguments read as empty text, so the cases below can use a0 and a1 unchecked; atoi
    // then yields 0.
    const char* a0 = argv && argc > 0 ? argv[0] : "";
    const char* a1 = argv && argc > 1 ? argv[1] : "";
    switch (id) {
        case kIdClearModule:
            SetCurrentModule("");
            RedrawPrompt();
            return 0;
        case kIdList:
            ListCommands(argc > 0 ? a0 : nullptr);
            return 0;
        case kIdEnableCommand:
            // Works on the current module, so the same name can mean another command after a
            // module change.
            return CommandFailedUnless(zarConsole_EnableCommand(CurrentModule(), a0, std::atoi(a1)));
        case kIdBindTest:
            SetBindTestMode(!BindTestMode());
            zarConsole_UrgentPrint(BindTestMode() ? "Test Bind on" : "Test Bind off");
            return 0;
        case kIdEcho:
            // Anything except "off", including no argument, turns echo on.
            zarConsole_Echo(!(argc > 0 && SameText(a0, "off")));
            return 0;
        case kIdExec: {
            LONG r = zarConsole_ExecuteFile(a0);
            // Just -2 gets a message here; other failures go back to the caller as the bare code.
            if (r == -2) zarConsole_Print("Can't find file: %s\n", a0);
            return r;
        }
        case kIdAlias:
            return DefineAlias(a0, a1);
        case kIdAliasesList:
            ListAliases();
            return 0;
        case kIdBind:
        case kIdBind2:
        case kIdUnbind:
        case kIdUnbindCmd:
            return RunBindCommand(id, argc, argv);
        case kIdUnregCommand:
            return CommandFailedUnless(zarConsole_UnregisterCommand(CurrentModule(), a0));
        case kIdLoadScript:
        case kIdReloadScript:
        case kIdUnloadScript:
            return RunScriptCommand(id, a0);
        case kIdPrint:
            // The text goes through "%s" and never serves as the format, so a percent sign typed
            // by the user prints as it is.
            for (int i = 0; i < argc; ++i) zarConsole_Print("%s ", argv[i]);
            zarConsole_Print("\n");
            return 0;
        case kIdUrgentPrint:
            zarConsole_UrgentPrint("%s", a0);
            return 0;
        case kIdClear:
            ClearText();
            return 0;
        case kIdMove:
            // A key-state command: argc is the key state.
            zarConsole_UrgentPrint(argc == 1 ? "Stop" : "Move");
            return 0;
        case kIdTime:
            return zarConsole_SetAnimationTime(static_cast<ULONG>(std::atoi(a0)));
        case kIdVisibleOutput:
            return zarConsole_EnableInvisibleOutput(std::atoi(a0));
        case kIdShow:
            return zarConsole_Show();
        case kIdHide:
            return zarConsole_Hide();
        case kIdSetLogFile:
            return CommandFailedUnless(zarConsole_EnableLog(a0));
        case kIdAliasInvoker:
            return InvokeAlias(argc, argv);
        default:
            return 0;
    }
}

// The members are not in the order of zarConsole_RegisterCommand, which takes the handler and the
// id between the two argument counts. keyState is 1 for Move, whose case reads argc as the key's
// state.
struct OwnCommand {
    const char* module;
    const char* name;
    int maxArgs, optionalArgs;
    ULONG id;
    int keyState;
};
// A new row needs an id of its own and a case in ConsoleHandler; without the case the command does
// nothing and returns 0.
constexpr OwnCommand kOwnCommands[] = {
    {"", "..", 0, 0, kIdClearModule, 0},
    {"", "?", 1, 1, kIdList, 0},
    {"", "EnableCommand", 2, 0, kIdEnableCommand, 0},
    {"", "hi", 0, 0, kIdBindTest, 0},
    {"", "echo", 1, 1, kIdEcho, 0},
    {"", "Exec", 1, 0, kIdExec, 0},
    {"", "Alias", 2, 0, kIdAlias, 0},
    {"", "AliasesList", 0, 0, kIdAliasesList, 0},
    {"", "Bind", 2, 0, kIdBind, 0},
    {"", "Bind2", 2, 0, kIdBind2, 0},
    {"", "Unbind", 1, 0, kIdUnbind, 0},
    {"", "UnbindCmd", 1, 0, kIdUnbindCmd, 0},
    {"", "UnregCommand", 1, 0, kIdUnregCommand, 0},
    {"", "LoadScript", 1, 0, kIdLoadScript, 0},
    {"", "ReloadScript", 1, 0, kIdReloadScript, 0},
    {"", "UnloadScript", 1, 0, kIdUnloadScript, 0},
    {"", "Print", 100, 100, kIdPrint, 0},
    {"", "UrgentPrint", 100, 99, kIdUrgentPrint, 0},
    {"", "Clear", 0, 0, kIdClear, 0},
    {"", "Move", 0, 0, kIdMove, 1},
    {"console", "Time", 1, 0, kIdTime, 0},
    {"console", "VisibleOutput", 1, 0, kIdVisibleOutput, 0},
    {"console", "Show", 0, 0, kIdShow, 0},
    {"console", "Hide", 0, 0, kIdHide, 0},
    {"console", "SetLogFile", 1, 0, kIdSetLogFile, 0},
};

}  // namespace

// Does its work once. When the flag is already set nothing is repeated, hence the separate check
// for "cvars" in zarConsole_Initialize.
void InitCommandRegistry() {
    if (IsRegistryReady()) return;
    // Has to precede ResetBinds, since it supplies the module whose Reset clears the key table.
    InstallBinds();
    InstallInputLine();
    ResetOutput();
    SetCurrentModule("");
    ResetBinds();
    // Compiled aliases and binds keep pointers to command records.
    SetCommandRemovedHook(ForgetCommand);
    // Set before the calls below, so that one of them coming back to InitCommandRegistry returns
    // at once instead of starting over.
    MarkRegistryReady();
    RegisterVariableCommands();
    // Loaded before the urgent switch is looked up, so that a value from the files can be in place
    // before the default "1" is offered.
    LoadVariablesFiles();
    SetUrgentSwitch(zarConsole_GetVar("_c_urgents", PARAM_INT, "1", nullptr));
}

}  // namespace qz::console

using namespace qz::console;

// Refuses a second start. Keyboard, registry and commands come first, because the start script at
// the end may use any of them.
LONG zarConsole_Initialize() {
    if (IsConsoleInitialized() || zarConsole_IsVisible()) return kFail;
    qz::input::InitKeyboard(KernelWindow());
    InitCommandRegistry();
    // Must be set before the "console" script runs: zarConsole_Bind fails while the console is not
    // initialised, so the script's binds would be lost.
    SetConsoleInitialized(true);
    SetConsoleWindow(KernelWindow());
    SetConsoleKeyAccepted(1);
    SetDefaultConsoleColors();
    for (const OwnCommand& c : kOwnCommands)
        zarConsole_RegisterCommand(c.module, c.name, c.maxArgs, ConsoleHandler, c.id, c.optionalArgs, c.keyState);
    // The variables commands were freed by the last shut-down; without them a restarted
    // console could neither change nor save its settings.
    if (!ModuleHasCommands("cvars")) RegisterVariableCommands();
    SetConsoleHandler(ConsoleHandler);
    zarConsole_Print("~\xFF\xFF\xFF\xFF  Console:\n");
    // The result is ignored, so a missing or failing script does not stop the start.
    zarConsole_ExecuteFile("console");
    return 0;
}

// Takes the console down in dependency order and fails if it was not started.
LONG zarConsole_Finalize() {
    if (!IsConsoleInitialized()) return kFail;
    qz::input::ReleaseKeyboard();
    FlushLog();
    zarConsole_Hide();
    // Compiled binds and aliases point at command records, so both go before FreeCommands. A bind
    // that is itself running this shut-down is out of its slot and gets marked; RunDetached frees
    // it when it ends.
    RemoveAllBinds();
    zarConsole_UnloadScript("ALL");
    FreeAliases();
    CloseLog();
    FreeUrgentText();
    FreeCommands();
    ReleaseFont();
    StopDisplay();
    SetConsoleWindow(nullptr);
    // From here on zarConsole_Bind and zarConsole_WaitForKey fail, and the key poll returns
    // without reading the keyboard.
    SetConsoleInitialized(false);
    // A direct call, so it still works although the commands are already freed.
    SaveVars(nullptr, nullptr);
    return 0;
}
