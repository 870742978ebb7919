// The command table and its lookups, with the console's flags and the current module that
// every other console file reads.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <unordered_set>

#include "console/local.h"

namespace qz::console {

namespace {

constexpr int kMaxCommands = 2048;
// Identifiers below this are handed out by the registry and callers may not ask for them. It is
// also the size of automaticIds, so an identifier that tests lower is a valid index there.
constexpr ULONG kFirstExplicitId = 2048;
constexpr LONG kFail = E_FAIL;

// What the registry knows of a module, for the checks at registration.
struct ModuleInfo {
    int commands = 0;
    std::unordered_set<ULONG> ids;  // unique within a module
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
    HWND window = nullptr;             // the kernel's, remembered at zarConsole_Initialize
    void (*removed)(const ConsoleCommand*) = nullptr;
    // Indexes over the table, so that lookups do not walk it.
    NameIndex<ConsoleCommand*> byName;  // (module, name)
    NameIndex<ModuleInfo> modules;
    int automaticIds[kFirstExplicitId] = {};  // commands holding each automatic identifier
    // Zero while no automatic identifier is held. Otherwise automaticIds is nonzero at this
    // position, which Index and Unindex keep true.
    ULONG highestAutomatic = 0;
} reg;

}  // namespace

// Sits between the two unnamed namespaces because it needs external linkage.
LineCacheClock lineCacheClock;

namespace {

bool SameText(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Looks in the named module alone, without the second lookup FindCommand makes, so registering,
// removing or enabling a command cannot land on a record of another module.
ConsoleCommand* FindExact(const char* module, const char* name) {
    ConsoleCommand** found = reg.byName.Find(module, name);
    return found ? *found : nullptr;
}

// Enters a command into all the indexes. Registration calls it once the record is complete, since
// the module, name and identifier are read here and must not change until Unindex reads them
// again.
void Index(ConsoleCommand* c) {
    BumpResolution();
    reg.byName(c->module, c->name) = c;
    ModuleInfo& m = reg.modules(c->module);
    ++m.commands;
    m.ids.insert(c->id);
    if (c->id < kFirstExplicitId) {
        ++reg.automaticIds[c->id];
        if (c->id > reg.highestAutomatic) reg.highestAutomatic = c->id;
    }
}

// Undoes Index field by field, so the record must still be alive and unchanged.
void Unindex(const ConsoleCommand* c) {
    BumpResolution();
    reg.byName.Erase(c->module, c->name);
    if (ModuleInfo* m = reg.modules.Find(c->module)) {
        m->ids.erase(c->id);
        // Dropping the entry with its last command is what lets ModuleHasCommands be a plain
        // lookup. The identifier has to be erased first, because m is gone after this.
        if (--m->commands == 0) reg.modules.Erase(c->module);
    }
    // Only losing the top identifier lowers the mark, and it then slides past gaps left earlier.
    // With 1, 2 and 3 held, removing 2 leaves the mark at 3; removing 3 next takes it down to 1,
    // and the next automatic identifier is 2.
    if (c->id < kFirstExplicitId && --reg.automaticIds[c->id] == 0 && c->id == reg.highestAutomatic)
        while (reg.highestAutomatic > 0 && reg.automaticIds[reg.highestAutomatic] == 0) --reg.highestAutomatic;
}

// Frees the record (the removal hook sees it first); the caller closes the gap in the table.
void Release(ConsoleCommand* c) {
    // At this point the command is still in its table slot and in the indexes, so the hook can
    // read the record and look it up.
    if (reg.removed) reg.removed(c);
    Unindex(c);
    delete c;
}

void RemoveAt(int index) {
    Release(reg.table[index]);
    // Closes the gap while keeping registration order, which the prefix searches depend on. With
    // five commands and index 1, three pointers move down and the count becomes 4.
    std::memmove(reg.table + index, reg.table + index + 1,
                 sizeof(ConsoleCommand*) * static_cast<size_t>(reg.count - index - 1));
    --reg.count;
}

}  // namespace

bool IsRegistryReady() { return reg.ready; }
void MarkRegistryReady() { reg.ready = true; }
bool IsConsoleInitialized() { return reg.initialized; }
void SetConsoleInitialized(bool initialized) { reg.initialized = initialized; }
int KeyStateCommandRan() { return reg.keyStateRan; }
void SetKeyStateCommandRan(int ran) { reg.keyStateRan = ran; }
const char* CurrentModule() { return reg.currentModule; }
void SetCurrentModule(const char* module) {
    CopyCut(reg.currentModule, sizeof reg.currentModule, module);
    ++lineCacheClock.moduleChanges;
}
void SwapCurrentModule(char (&module)[32]) {
    // The parameter is a reference to an array, so sizeof gives the full 32 bytes and not the size
    // of a pointer. The three copies below rely on both buffers being equally long.
    static_assert(sizeof module == sizeof reg.currentModule);
    char held[sizeof module];
    std::memcpy(held, reg.currentModule, sizeof held);
    std::memcpy(reg.currentModule, module, sizeof held);
    std::memcpy(module, held, sizeof held);
}
int BindTestMode() { return reg.bindTest; }
void SetBindTestMode(int on) { reg.bindTest = on; }
int ConsoleKeyAccepted() { return reg.keyAccepted; }
void SetConsoleKeyAccepted(int accepted) { reg.keyAccepted = accepted; }
HWND ConsoleWindow() { return reg.window; }
void SetConsoleWindow(HWND window) { reg.window = window; }
void SetCommandRemovedHook(void (*removed)(const ConsoleCommand*)) { reg.removed = removed; }
int CommandCount() { return reg.count; }
// An index is good only until the next removal, which shifts later commands down. The pointer
// lasts until that command itself is released.
const ConsoleCommand* CommandAt(int index) { return index >= 0 && index < reg.count ? reg.table[index] : nullptr; }

bool ModuleHasCommands(const char* module) { return module && reg.modules.Find(module) != nullptr; }
bool ModuleHasCommands(const FoldedName& module) { return reg.modules.Find(module) != nullptr; }

ConsoleCommand* FindCommandInModule(const FoldedName& module, const FoldedName& name) {
    ConsoleCommand** c = reg.byName.Find(module, name);
    return c ? *c : nullptr;
}

// The module's own command hides one of the same name registered without a module. When the module
// is empty, there is no second place to look.
ConsoleCommand* FindCommand(const FoldedName& module, const FoldedName& name) {
    if (ConsoleCommand** c = reg.byName.Find(module, name)) return *c;
    if (module.Length() == 0) return nullptr;
    ConsoleCommand** c = reg.byName.Find(name);
    return c ? *c : nullptr;
}

ConsoleCommand* FindCommand(const char* module, const char* name) {
    if (!module || !name) return nullptr;
    return FindCommand(FoldedName(module), FoldedName(name));
}

// The earliest registered match wins, even if a later name equals the prefix exactly. Commands of
// the given module are all tried before those with no module, and an empty prefix matches the
// first command found.
ConsoleCommand* FindCommandByPrefix(const char* module, const char* prefix) {
    if (!module || !prefix) return nullptr;
    size_t length = std::strlen(prefix);
    for (const char* m : {module, ""}) {
        for (int i = 0; i < reg.count; ++i)
            if (SameText(reg.table[i]->module, m) && strncasecmp(reg.table[i]->name, prefix, length) == 0)
                return reg.table[i];
        // The given module was already the empty one, so a second pass would walk the same
        // commands again.
        if (!module[0]) break;
    }
    return nullptr;
}

// The result points into a command's record and dies with that command, so copy it if commands may
// be removed meanwhile.
const char* FindModuleByPrefix(const char* prefix) {
    if (!prefix) return nullptr;
    size_t length = std::strlen(prefix);
    for (int i = 0; i < reg.count; ++i)
        if (strncasecmp(reg.table[i]->module, prefix, length) == 0) return reg.table[i]->module;
    return nullptr;
}

// Modules come out in the order of their first command in the table, each once regardless of case.
// Beyond 32 the rest are left out and the call still succeeds.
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
    // Set after the handler returns, so a handler that clears the flag does not win. Other
    // commands leave it as it was; clearing is up to SetKeyStateCommandRan.
    if (keyState) reg.keyStateRan = 1;
    return result;
}

// Drops every command at once without calling the removal hook. The null table and zero count are
// a valid starting state, because the next registration allocates at count 0.
void FreeCommands() {
    for (int i = 0; i < reg.count; ++i) delete reg.table[i];
    delete[] reg.table;
    reg.table = nullptr;
    reg.count = 0;
    reg.byName.Clear();
    reg.modules.Clear();
    BumpResolution();
    std::memset(reg.automaticIds, 0, sizeof reg.automaticIds);
    reg.highestAutomatic = 0;
}

}  // namespace qz::console

using namespace qz::console;

// ---- exported

LONG zarConsole_RegisterCommand(const char* module, const char* name, int maxArgs,
                                ZARCONSOLE_COMMAND handler, ULONG id, int optionalArgs, int keyState) {
    // Needs only the ready flag, so commands can be registered before the console is initialized;
    // removal and enabling need the initialized flag.
    if (!reg.ready || reg.count >= kMaxCommands || !handler || !module || !name) return kFail;
    if (id == 0) {
        // One above the highest held, so gaps lower down are not refilled: with 1 and 3 held, the
        // new one is 4.
        id = reg.highestAutomatic + 1;
    } else if (id < kFirstExplicitId) {
        return kFail;
    }
    ConsoleCommand record{};
    CopyCut(record.module, sizeof record.module, module);
    CopyCut(record.name, sizeof record.name, name);
    // Both checks use the record's copies and not the arguments, because the stored text is what
    // Index files the command under.
    if (FindExact(record.module, record.name)) return kFail;
    // Identifiers must differ only within a module, so two modules may both use 3000.
    if (const ModuleInfo* m = reg.modules.Find(record.module); m && m->ids.count(id)) return kFail;
    // Room is added at each multiple of ten: at count 20 a table of 30 replaces the old one,
    // enough until the count reaches 30. If a later step fails, the larger table simply stays and
    // the count is unchanged.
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
    Index(added);
    return 0;
}

LONG zarConsole_RegisterCommand(const char* name, int maxArgs, ZARCONSOLE_COMMAND handler, ULONG id,
                                int optionalArgs, int keyState) {
    return zarConsole_RegisterCommand("", name, maxArgs, handler, id, optionalArgs, keyState);
}

LONG zarConsole_UnregisterCommand(const char* module, const char* name) {
    if (!reg.initialized || !module || !name || reg.count == 0) return kFail;
    const ConsoleCommand* c = FindExact(module, name);
    if (!c) return kFail;
    // The index yields the record but not its position, so the table is searched for the pointer.
    for (int i = 0; i < reg.count; ++i)
        if (reg.table[i] == c) {
            RemoveAt(i);
            return 0;
        }
    return kFail;
}

// A module without commands counts as success, unlike a single missing command in the overload
// above.
LONG zarConsole_UnregisterCommand(const char* module) {
    if (!reg.initialized || !module) return kFail;
    if (!ModuleHasCommands(module)) return 0;
    // Last to first, as one by one removals would; the table closes up in one pass after.
    for (int i = reg.count - 1; i >= 0; --i)
        if (SameText(reg.table[i]->module, module)) {
            Release(reg.table[i]);
            // Marks the slot for the pass below and keeps a freed pointer out of the table.
            reg.table[i] = nullptr;
        }
    int kept = 0;
    for (int i = 0; i < reg.count; ++i)
        if (reg.table[i]) reg.table[kept++] = reg.table[i];
    reg.count = kept;
    return 0;
}

// A missing command still returns 0, so callers must check for 0xFFFFFFFF in the identifier to
// notice it.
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
    // Called here as well as when commands come and go, since enabling changes the outcome for a
    // name though the indexes stay the same.
    BumpResolution();
    return 0;
}
