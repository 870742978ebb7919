// The command table and its lookups, with the console's flags and the current module that
// every other console file reads.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "console/local.h"

namespace qz::console {

namespace {

constexpr int kMaxCommands = 2048;
constexpr ULONG kFirstExplicitId = 2048;
constexpr LONG kFail = E_FAIL;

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
} reg;

bool SameText(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void CopyCut(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text); }

ConsoleCommand* FindExact(const char* module, const char* name) {
    for (int i = 0; i < reg.count; ++i)
        if (SameText(reg.table[i]->module, module) && SameText(reg.table[i]->name, name))
            return reg.table[i];
    return nullptr;
}

void RemoveAt(int index) {
    if (reg.removed) reg.removed(reg.table[index]);
    delete reg.table[index];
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
void SetCurrentModule(const char* module) { CopyCut(reg.currentModule, sizeof reg.currentModule, module); }
int BindTestMode() { return reg.bindTest; }
void SetBindTestMode(int on) { reg.bindTest = on; }
int ConsoleKeyAccepted() { return reg.keyAccepted; }
void SetConsoleKeyAccepted(int accepted) { reg.keyAccepted = accepted; }
HWND ConsoleWindow() { return reg.window; }
void SetConsoleWindow(HWND window) { reg.window = window; }
void SetCommandRemovedHook(void (*removed)(const ConsoleCommand*)) { reg.removed = removed; }
int CommandCount() { return reg.count; }
const ConsoleCommand* CommandAt(int index) { return index >= 0 && index < reg.count ? reg.table[index] : nullptr; }

bool ModuleHasCommands(const char* module) {
    for (int i = 0; i < reg.count; ++i)
        if (SameText(reg.table[i]->module, module)) return true;
    return false;
}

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

void FreeCommands() {
    for (int i = 0; i < reg.count; ++i) delete reg.table[i];
    delete[] reg.table;
    reg.table = nullptr;
    reg.count = 0;
}

}  // namespace qz::console

using namespace qz::console;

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
