#pragma once
// Private to the console's files. They stand on each other in the order of the sections
// below: a file calls only into the sections before its own. Where an earlier one needs a
// later one (a removed command must leave the recorded aliases; the display releases the
// binds of held keys), the later one hands it in as a callback or a table.
//
//   hooks.cpp          what the kernel and the console's later parts hand in
//   registry.cpp       the command table, the console's flags, the current module
//   output.cpp         printing, the text buffer, the log, urgent text, the display state
//   display.cpp        the same floor's screen half: layout, drawing, opening and closing
//                      (output_state.h: the record both halves share)
//   variables.cpp      console variables, the "cvars" commands, the variables file
//   scripts.cpp        the script cache: loading, unloading, the script commands
//   executor.cpp       command lines, aliases, recording
//   script_runner.cpp  running a script's lines
//   binds.cpp          key binds, key names, the per-frame poll
//   input.cpp          the input line: the window procedure while the console is shown
//   console.cpp        start and stop, the console's own commands, the "?" listing
#include <cstdint>
#include <cstring>
#include <string>

#include "console/internal.h"
#include "console/name_index.h"

namespace qz::console {

// Copies text into a fixed field, cut to fit; a plain sized copy (these run on every command).
inline void CopyCut(char* out, size_t size, const char* text) {
    size_t length = strnlen(text, size - 1);
    std::memcpy(out, text, length);
    out[length] = 0;
}

// One registered command. Owned by the command table; records are on the ordinary heap.
struct ConsoleCommand {
    char module[32];             // "" is the global module
    char name[64];               // cut to 63 characters
    int maxArgs;
    ZARCONSOLE_COMMAND handler;  // never null
    ULONG id;
    int optionalArgs;            // accepted: maxArgs - optionalArgs .. maxArgs arguments
    int enabled;
    int keyState;                // key-state command: called with the state and a null array
};

// The argument array every handler receives has this many slots.
constexpr int kArgSlots = 16;
constexpr DWORD kDefaultTextColor = 0xFFC0C000;

// Identifiers of the console's own commands that the executor tells apart.
constexpr ULONG kIdExec = 5392;
constexpr ULONG kIdAliasInvoker = 5399;

// One compiled sub-command of an alias or a bind.
struct RecordedCommand {
    ConsoleCommand* command;  // null: nothing recorded; the alias invoker for alias calls
    char text[256];           // tokenised copy of the sub-command
    int argc;                 // for key-state commands the recorded state
    char* argv[kArgSlots];    // into text; unused slots point to ""
};

// An alias or a bind.
struct CommandList {
    char name[16];  // alias name; for binds the "last press ran a key-state command" flag
    RecordedCommand* entries;
    int entryCount;
    char* text;     // binds only: the bind's command text
    int secondBind;  // binds only
};

// What a definition is being compiled into: the alias in a slot of the alias table, or the
// bind of a key code. Named again at every sub-command, so that a list replaced meanwhile
// is never written through a stale pointer.
struct RecordTarget {
    enum class Kind { kNone, kAlias, kBind };
    Kind kind = Kind::kNone;
    int index = -1;  // alias slot or key code
};

// ---- hooks.cpp

// The key binds plug in here: the executor records into their lists, the console clears
// them at start and stop and hands them the bind commands, the display releases held keys.
// Without them the bind commands do nothing.
struct BindModule {
    CommandList* (*list)(int keyCode);                 // the bind being recorded
    void (*reset)();                                   // registry initialisation
    void (*removeAll)();                               // console shut-down
    LONG (*command)(ULONG id, int argc, char** argv);  // "Bind", "Bind2", "Unbind", "UnbindCmd"
    void (*keyUp)(int keyCode);                        // a key held when the console opens
    // A command record is about to be freed: entries recorded with it must drop it.
    void (*forgetCommand)(const ConsoleCommand* command);
};
void SetBindModule(const BindModule* binds);
CommandList* BindList(int keyCode);
void ResetBinds();
void RemoveAllBinds();
LONG RunBindCommand(ULONG id, int argc, char** argv);
void ReleaseBoundKey(int keyCode);
void ForgetBoundCommand(const ConsoleCommand* command);

// The input line plugs in here: it takes the window's messages while the console is open
// and provides the wait for a key of the paged "?" listing. Without it the console opens
// without taking the keyboard and the listing does not pause.
struct InputLineModule {
    void (*attach)(HWND window);  // zarConsole_Show
    void (*detach)();             // zarConsole_Hide
    void (*waitForKey)();
    const char* (*editLine)();    // for the prompt
    int (*cursor)();              // clamped to the line
};
void SetInputLineModule(const InputLineModule* inputLine);
void AttachInputLine(HWND window);
void DetachInputLine();
void WaitForAnyKey();
const char* EditLine();  // "" without an input line
int EditCursor();

// What the kernel handed in (internal.h); each answers as if there were no kernel until then.
HWND KernelWindow();
void LaunchDirectory(char* out);  // out holds 256 bytes
// One frame; a failure when there is no kernel.
LONG RenderFrame();
// A failure shown as the D3DX error box; nothing without a kernel.
void ReportError(LONG result);

// ---- registry.cpp
// Compiled lines are kept while these stand still: `generation` moves with every change that
// can alter how a name resolves (commands, their enable switches, modules, aliases, start and
// stop), `moduleChanges` with every change of the current module.
struct LineCacheClock {
    uint64_t generation = 0;
    uint64_t moduleChanges = 0;
};
extern LineCacheClock lineCacheClock;
inline void BumpResolution() { ++lineCacheClock.generation; }

bool IsRegistryReady();
void MarkRegistryReady();  // once; never cleared
bool IsConsoleInitialized();
void SetConsoleInitialized(bool initialized);
// Module first, then the global module.
ConsoleCommand* FindCommand(const char* module, const char* name);
ConsoleCommand* FindCommand(const FoldedName& module, const FoldedName& name);
// Only in that module: no fallback to the global one.
ConsoleCommand* FindCommandInModule(const FoldedName& module, const FoldedName& name);
ConsoleCommand* FindCommandByPrefix(const char* module, const char* prefix);
// The module name of the first command whose module begins with the prefix; null when none.
const char* FindModuleByPrefix(const char* prefix);
bool ModuleHasCommands(const char* module);
bool ModuleHasCommands(const FoldedName& module);
// Up to 32 distinct module names in order of first appearance.
LONG ListModules(char names[32][32], int* count);
// The table in registration order, for the listing.
int CommandCount();
const ConsoleCommand* CommandAt(int index);
LONG CallCommand(ConsoleCommand* command, int argc, char** argv);
// Set by CallCommand whenever a key-state command ran; the binds read and clear it.
int KeyStateCommandRan();
void SetKeyStateCommandRan(int ran);
// The current module ("" = global).
const char* CurrentModule();
void SetCurrentModule(const char* module);
// Exchanges the current module with `module` (a module name in its whole field), so that a
// command can run in the module its line names and the previous one come back after.
void SwapCurrentModule(char (&module)[32]);
// The bind-test mode ("hi"), the input line's key-accepted flag and the window the console
// took at start.
int BindTestMode();
void SetBindTestMode(int on);
int ConsoleKeyAccepted();
void SetConsoleKeyAccepted(int accepted);
HWND ConsoleWindow();
void SetConsoleWindow(HWND window);
// Called with every record just before it is freed by a removal (not at shut-down).
void SetCommandRemovedHook(void (*removed)(const ConsoleCommand* command));
// Frees every record and the table (console shut-down).
void FreeCommands();

// ---- output.cpp

// The variable that switches urgent text on (_c_urgents); none: urgent text is off.
void SetUrgentSwitch(const zarVariable* enabled);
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

// ---- variables.cpp

zarVariable* FindVar(const char* name);
zarVariable* VarAt(int index);
int VarCount();
// 1 on success, 0 when the file cannot be written. fileName null: "env_vars.cfg". The
// filter (may be null) is lower-cased in place.
int SaveVars(const char* fileName, char* filter);
// The full path of a variables file in the data folder; "" when there is none. Loading and
// saving both go there, never to a file of the same name elsewhere.
std::string VariablesFilePath(const char* fileName);
// Both variables files, in order, from the data folder (registry initialisation); a
// temporary left by an interrupted save is removed first.
void LoadVariablesFiles();
bool FilterMatch(const char* name, const char* filter);
void RegisterVariableCommands();

// ---- scripts.cpp

// The cache's name for a script path: its file name, ".cfg" added when it has no ".".
std::string ScriptKey(const char* path);
// The comment-free text of a loaded script; null when it is not loaded.
const char* LoadedScript(const std::string& key);
// "LoadScript", "ReloadScript", "UnloadScript".
LONG RunScriptCommand(ULONG id, const char* argument);

// ---- executor.cpp

LONG DefineAlias(const char* name, const char* text);
// Lines run from the cache of compiled lines (on by default); off, every line is parsed and
// resolved afresh. The results are the same either way.
void SetLineCacheEnabled(bool on);
// Lines kept, lines run from the cache, and of those the ones that had to resolve their rest
// afresh because something changed mid-line.
struct LineCacheCounts {
    uint64_t kept = 0;
    uint64_t served = 0;
    uint64_t resumed = 0;
};
LineCacheCounts LineCacheCountsSoFar();
// Compiles text into list (allocating its entries); nothing runs.
LONG RecordInto(CommandList* list, const char* text, RecordTarget target);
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
// The console's own handler: it serves the alias invoker (a record outside the table), and
// tells the console's own "Exec" from a host's command of that name.
void SetConsoleHandler(ZARCONSOLE_COMMAND handler);
ConsoleCommand* AliasInvoker();
// The alias invoker's body (the console's handler, identifier 5399, forwards here).
LONG InvokeAlias(int argc, char** argv);
void ListAliases();

// ---- binds.cpp

// Plugs the binds into the hooks (console.cpp, before the registry starts).
void InstallBinds();
// A key name to its code (-1 when it names no key).
int KeyCodeFromName(const char* name);

// ---- input.cpp

// Plugs the input line into the hooks (console.cpp, before the registry starts).
void InstallInputLine();

}  // namespace qz::console
