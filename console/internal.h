#pragma once
// What other kernel modules (and the console's own parts) may call in the console; a host
// may not.
#include "qz/zarConsole.h"

// One registered command. Owned by the command table; records are on the ordinary heap.
struct ConsoleCommand {
    char module[32];          // "" is the global module
    char name[64];            // cut to 63 characters
    int maxArgs;
    ZARCONSOLE_COMMAND handler;  // never null
    ULONG id;
    int optionalArgs;         // accepted: maxArgs - optionalArgs .. maxArgs arguments
    int enabled;
    int keyState;             // key-state command: called with the state and a null array
};

// The argument array every handler receives has this many slots.
constexpr int kConsoleArgSlots = 16;

// ---- registry
// The one-time registry initialisation (the kernel calls it before zarConsole_Initialize);
// also loads the variables files.
void InitCommandRegistry();
bool IsRegistryReady();
bool IsConsoleInitialized();
// Module first, then the global module.
ConsoleCommand* FindCommand(const char* module, const char* name);
ConsoleCommand* FindCommandByPrefix(const char* module, const char* prefix);
// The module name of the first command whose module begins with the prefix; null when none.
const char* FindModuleByPrefix(const char* prefix);
// Up to 32 distinct module names in order of first appearance.
LONG ListModules(char names[32][32], int* count);
LONG CallCommand(ConsoleCommand* command, int argc, char** argv);
// Set by CallCommand whenever a key-state command ran; the binds read and clear it.
int KeyStateCommandRan();
void SetKeyStateCommandRan(int ran);
// The current module ("" = global).
const char* CurrentModule();
void SetCurrentModule(const char* module);

// ---- executor
struct RecordedCommand {
    ConsoleCommand* command;  // null: nothing recorded; the alias invoker for alias calls
    char text[256];           // tokenised copy of the sub-command
    int argc;                 // for key-state commands the recorded state
    char* argv[kConsoleArgSlots];  // into text; unused slots point to ""
};

// An alias or a bind.
struct CommandList {
    char name[16];            // alias name; for binds the "last press ran a key-state command" flag
    RecordedCommand* entries;
    int entryCount;
    char* text;               // binds only: the bind's command text
    int secondBind;           // binds only
};

// Recording targets: -1 none, an alias index, or -10 - keyCode for a bind.
constexpr int kNotRecording = -1;
inline int BindRecordingTarget(int keyCode) { return -10 - keyCode; }
// The key binds plug in here: the executor records into their lists, the console clears
// them at start and stop and hands them the bind commands. Without them the bind commands
// do nothing.
struct BindModule {
    CommandList* (*list)(int keyCode);  // the bind being recorded
    void (*reset)();                    // registry initialisation
    void (*removeAll)();                // console shut-down
    LONG (*command)(ULONG id, int argc, char** argv);  // "Bind", "Bind2", "Unbind", "UnbindCmd"
    void (*keyUp)(int keyCode);         // a key held when the console opens is released
    // A command record is about to be freed: entries recorded with it must drop it.
    void (*forgetCommand)(const ConsoleCommand* command);
};
void SetBindModule(const BindModule* binds);
CommandList* BindList(int keyCode);
void ResetBinds();
void RemoveAllBinds();
LONG RunBindCommand(ULONG id, int argc, char** argv);
void ReleaseBoundKey(int keyCode);

LONG DefineAlias(const char* name, const char* text);
// Compiles text into list (allocating its entries) while the recording target is `target`.
LONG RecordInto(CommandList* list, const char* text, int target);
LONG RunRecorded(RecordedCommand* entry);
void FreeCommandList(CommandList* list);
// Clears every recorded entry (aliases, running aliases, binds) that calls the command.
void ForgetCommand(const ConsoleCommand* command);
// Set while a key's release is handled: only key-state commands, aliases and "Exec" run.
void SetKeyUpFlag(int up);
int KeyUpFlag();
// Frees every alias (console shut-down).
void FreeAliases();
int AliasCount();
const char* AliasName(int index);  // null for a slot whose alias is running
void SetupAliasInvoker(ZARCONSOLE_COMMAND handler);
ConsoleCommand* AliasInvoker();
// The alias invoker's body (the console's handler, identifier 5399, forwards here).
LONG InvokeAlias(int argc, char** argv);
void ListAliases();

// ---- scripts
// "LoadScript", "ReloadScript", "UnloadScript".
LONG RunScriptCommand(ULONG id, const char* argument);

// ---- variables
zarVariable* FindVar(const char* name);
zarVariable* VarAt(int index);
int VarCount();
// 1 on success, 0 when the file cannot be written. fileName null: "env_vars.cfg". The
// filter (may be null) is lower-cased in place.
int SaveVars(const char* fileName, char* filter);
bool FilterMatch(const char* name, const char* filter);
// Registers the "cvars" commands, loads the variables files and creates _c_urgents.
void InitVariables();
void RegisterVariableCommands();

// ---- console state shared by its parts
constexpr DWORD kDefaultTextColor = 0xFFC0C000;
int BindTestMode();
int ConsoleKeyAccepted();
HWND ConsoleWindow();
// The console's own "Exec" (which still runs while a key is released).
bool IsConsoleExec(const ConsoleCommand* command);
bool ModuleHasCommands(const char* module);
// The input line plugs in here: it takes the window's messages while the console is open
// and provides the wait for a key of the paged "?" listing. Without it the console opens
// without taking the keyboard and the listing does not pause.
struct InputLineModule {
    void (*attach)(HWND window);  // zarConsole_Show
    void (*detach)();             // zarConsole_Hide
    void (*waitForKey)();
};
void SetInputLineModule(const InputLineModule* inputLine);
void WaitForAnyKey();
// The kernel tells the console whether it was started with ZARKERNEL_CONSOLE; without it
// zarConsole_Show does nothing.
void SetShowAllowed(int allowed);

// ---- output
// Console area and font cell in pixels (0 before the display knows them).
struct ConsoleMetrics {
    int areaWidth, areaHeight, cellWidth, lineHeight;
};
ConsoleMetrics GetConsoleMetrics();
// Destroys the font texture the console owns.
void ReleaseFont();
// Ends display and urgent display (console shut-down).
void StopDisplay();
// Writes the text after the last log mark to the log (and moves the mark).
LONG FlushLog();
// Empties the text buffer apart from the log mark; the "Clear" command.
void ClearText();
void CloseLog();
void FreeUrgentText();
// Resets the output state at registry initialisation.
void ResetOutput();
void SetDefaultConsoleColors();
// Marks the prompt line (current module and edit line) as changed, for the display.
void RedrawPrompt();
int TakePromptChanged();
// The text buffer (with colour markers and the log mark), for tests and the display.
const char* ConsoleText();
const char* UrgentText();
int UrgentDisplay();
