// The command table, its lookups, and the console's start and stop.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "console/internal.h"
#include "console/links.h"
#include "input/internal.h"

using qz::input::InitKeyboard;
using qz::input::ReleaseKeyboard;

namespace {

constexpr int kMaxCommands = 2048;
constexpr ULONG kFirstExplicitId = 2048;
constexpr LONG kFail = E_FAIL;

// Identifiers of the console's own commands.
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
    kIdExec = 5392,
    kIdShow = 5393,
    kIdClearModule = 5394,
    kIdBind = 5395,
    kIdUnbind = 5396,
    kIdAlias = 5397,
    kIdAliasesList = 5398,
    kIdAliasInvoker = 5399,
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

struct Registry {
    ConsoleCommand** table = nullptr;  // registration order; grows by ten, never shrinks
    int count = 0;
    bool ready = false;                // set once, never cleared
    bool initialized = false;          // between zarConsole_Initialize and _Finalize
    int keyStateRan = 0;
    char currentModule[32] = "";
    int bindTest = 0;
    int keyAccepted = 0;
    HWND window = nullptr;
} reg;

bool SameText(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void CopyCut(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text); }

bool HasModule(const char* module) {
    for (int i = 0; i < reg.count; ++i)
        if (SameText(reg.table[i]->module, module)) return true;
    return false;
}

ConsoleCommand* FindExact(const char* module, const char* name) {
    for (int i = 0; i < reg.count; ++i)
        if (SameText(reg.table[i]->module, module) && SameText(reg.table[i]->name, name))
            return reg.table[i];
    return nullptr;
}

void RemoveAt(int index) {
    ForgetCommand(reg.table[index]);
    delete reg.table[index];
    std::memmove(reg.table + index, reg.table + index + 1,
                 sizeof(ConsoleCommand*) * static_cast<size_t>(reg.count - index - 1));
    --reg.count;
}

void FreeCommands() {
    for (int i = 0; i < reg.count; ++i) delete reg.table[i];
    delete[] reg.table;
    reg.table = nullptr;
    reg.count = 0;
}

// ---- the "?" listing

// Layout of the console area in characters; the area and the font come from the display.
void ListingGeometry(int* columns, int* linesPerPage) {
    ConsoleMetrics m = GetConsoleMetrics();
    int advance = m.cellWidth - 5;
    int widthChars = advance > 0 ? m.areaWidth / advance : 0;
    *columns = widthChars / 16 < 1 ? 1 : widthChars / 16;
    int lines = m.areaHeight / (m.lineHeight + 3) - 2;
    *linesPerPage = lines < 1 ? 1 : lines;
}

void ListCommands(const char* argument) {
    bool paging = argument && SameText(argument, "/p");
    int columns, perPage;
    ListingGeometry(&columns, &perPage);

    char modules[32][32];
    int moduleCount = 0;
    if (reg.currentModule[0]) {
        CopyCut(modules[0], sizeof modules[0], reg.currentModule);
        moduleCount = 1;
    } else if (ListModules(modules, &moduleCount) < 0) {
        return;
    }

    int lines = 0;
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
        for (int i = 0; i < reg.count; ++i) {
            const ConsoleCommand* c = reg.table[i];
            if (!SameText(c->module, modules[m])) continue;
            size_t length = std::strlen(c->name);
            column += length >= 16 ? 2 : 1;
            if (column >= columns) {
                zarConsole_Print("%s\n", c->name);
                column = 0;
                countLine();
            } else {
                zarConsole_Print("%s%s", c->name, length >= 8 && length < 16 ? "\t" : "\t\t");
            }
        }
        zarConsole_SetFontColor(kDefaultTextColor);
        if (column > 0) {
            zarConsole_Print("\n");
            countLine();
        }
    }
}

// ---- the console's own handler

LONG CommandFailedUnless(LONG result) {
    if (result < 0) zarConsole_Print("Command failed.");
    return 0;
}

LONG ConsoleHandler(ULONG id, int argc, char** argv) {
    if (argc > 14) return -100;
    const char* a0 = argv && argc > 0 ? argv[0] : "";
    const char* a1 = argv && argc > 1 ? argv[1] : "";
    switch (id) {
        case kIdClearModule:
            reg.currentModule[0] = 0;
            RedrawPrompt();
            return 0;
        case kIdList:
            ListCommands(argc > 0 ? a0 : nullptr);
            return 0;
        case kIdEnableCommand:
            return CommandFailedUnless(
                zarConsole_EnableCommand(reg.currentModule, a0, std::atoi(a1)));
        case kIdBindTest:
            reg.bindTest = !reg.bindTest;
            zarConsole_UrgentPrint(reg.bindTest ? "Test Bind on" : "Test Bind off");
            return 0;
        case kIdEcho:
            zarConsole_Echo(!(argc > 0 && SameText(a0, "off")));
            return 0;
        case kIdExec: {
            LONG r = zarConsole_ExecuteFile(a0);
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
            return CommandFailedUnless(zarConsole_UnregisterCommand(reg.currentModule, a0));
        case kIdLoadScript:
        case kIdReloadScript:
        case kIdUnloadScript:
            return RunScriptCommand(id, a0);
        case kIdPrint:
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

struct OwnCommand {
    const char* module;
    const char* name;
    int maxArgs, optionalArgs;
    ULONG id;
    int keyState;
};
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

// ---- internal operations

bool IsRegistryReady() { return reg.ready; }
bool IsConsoleInitialized() { return reg.initialized; }
int KeyStateCommandRan() { return reg.keyStateRan; }
void SetKeyStateCommandRan(int ran) { reg.keyStateRan = ran; }
const char* CurrentModule() { return reg.currentModule; }
void SetCurrentModule(const char* module) { CopyCut(reg.currentModule, sizeof reg.currentModule, module); }
int BindTestMode() { return reg.bindTest; }
int ConsoleKeyAccepted() { return reg.keyAccepted; }
HWND ConsoleWindow() { return reg.window; }
bool IsConsoleExec(const ConsoleCommand* command) {
    return command && command->handler == ConsoleHandler && command->id == kIdExec;
}
bool ModuleHasCommands(const char* module) { return HasModule(module); }

ConsoleCommand* FindCommand(const char* module, const char* name) {
    if (!module || !name) return nullptr;
    if (ConsoleCommand* c = FindExact(module, name)) return c;
    return module[0] ? FindExact("", name) : nullptr;
}

ConsoleCommand* FindCommandByPrefix(const char* module, const char* prefix) {
    if (!module || !prefix) return nullptr;
    size_t length = std::strlen(prefix);
    for (const char* m : {module, ""}) {
        for (int i = 0; i < reg.count; ++i)
            if (SameText(reg.table[i]->module, m) && strncasecmp(reg.table[i]->name, prefix, length) == 0)
                return reg.table[i];
        if (!module[0]) break;
    }
    return nullptr;
}

const char* FindModuleByPrefix(const char* prefix) {
    if (!prefix) return nullptr;
    size_t length = std::strlen(prefix);
    for (int i = 0; i < reg.count; ++i)
        if (strncasecmp(reg.table[i]->module, prefix, length) == 0) return reg.table[i]->module;
    return nullptr;
}

LONG ListModules(char names[32][32], int* count) {
    if (!reg.initialized || !names || !count) return kFail;
    *count = 0;
    for (int i = 0; i < reg.count && *count < 32; ++i) {
        bool seen = false;
        for (int k = 0; k < *count && !seen; ++k) seen = SameText(names[k], reg.table[i]->module);
        if (!seen) CopyCut(names[(*count)++], 32, reg.table[i]->module);
    }
    return 0;
}

LONG CallCommand(ConsoleCommand* command, int argc, char** argv) {
    // Read first: the handler may unregister its own command ("UnregCommand UnregCommand").
    bool keyState = command->keyState != 0;
    LONG result = command->handler(command->id, argc, argv);
    if (keyState) reg.keyStateRan = 1;
    return result;
}

void InitCommandRegistry() {
    if (reg.ready) return;
    ResetOutput();
    reg.currentModule[0] = 0;
    ResetBinds();
    reg.ready = true;
    InitVariables();
}

// ---- exported

LONG zarConsole_RegisterCommand(const char* module, const char* name, int maxArgs,
                                ZARCONSOLE_COMMAND handler, ULONG id, int optionalArgs, int keyState) {
    if (!reg.ready || reg.count >= kMaxCommands || !handler || !module || !name) return kFail;
    if (id == 0) {
        ULONG highest = 0;
        for (int i = 0; i < reg.count; ++i)
            if (reg.table[i]->id < kFirstExplicitId && reg.table[i]->id > highest) highest = reg.table[i]->id;
        id = highest + 1;
    } else if (id < kFirstExplicitId) {
        return kFail;
    }
    ConsoleCommand record{};
    CopyCut(record.module, sizeof record.module, module);
    CopyCut(record.name, sizeof record.name, name);
    for (int i = 0; i < reg.count; ++i) {
        const ConsoleCommand* c = reg.table[i];
        if (SameText(c->module, record.module) && (SameText(c->name, record.name) || c->id == id))
            return kFail;
    }
    if (reg.count % 10 == 0) {
        auto* grown = new (std::nothrow) ConsoleCommand*[reg.count + 10];
        if (!grown) return kFail;
        if (reg.count) std::memcpy(grown, reg.table, sizeof(ConsoleCommand*) * static_cast<size_t>(reg.count));
        delete[] reg.table;
        reg.table = grown;
    }
    auto* added = new (std::nothrow) ConsoleCommand(record);
    if (!added) return kFail;
    added->maxArgs = maxArgs;
    added->handler = handler;
    added->id = id;
    added->optionalArgs = optionalArgs;
    added->enabled = 1;
    added->keyState = keyState;
    reg.table[reg.count++] = added;
    return 0;
}

LONG zarConsole_RegisterCommand(const char* name, int maxArgs, ZARCONSOLE_COMMAND handler, ULONG id,
                                int optionalArgs, int keyState) {
    return zarConsole_RegisterCommand("", name, maxArgs, handler, id, optionalArgs, keyState);
}

LONG zarConsole_UnregisterCommand(const char* module, const char* name) {
    if (!reg.initialized || !module || !name || reg.count == 0) return kFail;
    for (int i = 0; i < reg.count; ++i) {
        if (SameText(reg.table[i]->module, module) && SameText(reg.table[i]->name, name)) {
            RemoveAt(i);
            return 0;
        }
    }
    return kFail;
}

LONG zarConsole_UnregisterCommand(const char* module) {
    if (!reg.initialized || !module) return kFail;
    for (int i = reg.count - 1; i >= 0; --i)
        if (SameText(reg.table[i]->module, module)) RemoveAt(i);
    return 0;
}

LONG zarConsole_GetCommandID(const char* module, const char* name, ULONG* id) {
    if (!module || !name || !id) return kFail;
    *id = 0xFFFFFFFF;
    if (!reg.initialized) return kFail;
    if (const ConsoleCommand* c = FindExact(module, name)) *id = c->id;
    return 0;
}

LONG zarConsole_EnableCommand(const char* module, const char* name, int enable) {
    if (!reg.initialized || !module || !name) return kFail;
    ConsoleCommand* c = FindExact(module, name);
    if (!c) return kFail;
    c->enabled = enable;
    return 0;
}

LONG zarConsole_Initialize() {
    if (reg.initialized || zarConsole_IsVisible()) return kFail;
    InitKeyboard(console_links::KernelWindow());
    InitCommandRegistry();
    reg.initialized = true;
    reg.window = console_links::KernelWindow();
    reg.keyAccepted = 1;
    SetDefaultConsoleColors();
    for (const OwnCommand& c : kOwnCommands)
        zarConsole_RegisterCommand(c.module, c.name, c.maxArgs, ConsoleHandler, c.id, c.optionalArgs, c.keyState);
    // The variables commands were freed by the last shut-down; without them a restarted
    // console could neither change nor save its settings.
    if (!HasModule("cvars")) RegisterVariableCommands();
    SetupAliasInvoker(ConsoleHandler);
    zarConsole_Print("~\xFF\xFF\xFF\xFF  Console:\n");
    zarConsole_ExecuteFile("console");
    return 0;
}

LONG zarConsole_Finalize() {
    if (!reg.initialized) return kFail;
    ReleaseKeyboard();
    FlushLog();
    zarConsole_Hide();
    RemoveAllBinds();
    zarConsole_UnloadScript("ALL");
    FreeAliases();
    CloseLog();
    FreeUrgentText();
    FreeCommands();
    ReleaseFont();
    StopDisplay();
    reg.window = nullptr;
    reg.initialized = false;
    SaveVars(nullptr, nullptr);
    return 0;
}
