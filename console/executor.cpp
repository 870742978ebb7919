// Command lines: splitting, module prefixes, tokenising, resolving and calling; aliases and
// the recording that compiles aliases and binds.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/internal.h"

namespace {

constexpr size_t kMaxLine = 255;
// Aliases cannot call themselves, but one that redefines itself and then calls the new
// definition could chain without end; nested replays stop at this depth.
constexpr size_t kMaxReplayDepth = 64;
char kEmpty[1] = "";

// An alias taken out of its slot while it is replayed.
struct Running {
    int index;
    CommandList* list;
};

struct Executor {
    int recordingTarget = kNotRecording;
    int subCommand = 0;  // position of the sub-command being handled in the current line
    int keyUp = 0;
    CommandList** aliases = nullptr;  // definition order; grows by ten, never shrinks
    int aliasCount = 0;
    std::vector<Running> running;      // innermost last
    ConsoleCommand invoker{};
    const BindModule* binds = nullptr;
} ex;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char* SkipBlanks(char* p) {
    while (IsBlank(*p)) ++p;
    return p;
}

// Drops a leading "+" or "-"; the sign is 0 for "-".
char* TakeSign(char* p, int* sign) {
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        ++p;
        *sign = 0;
    }
    return p;
}

// Splits text into the command name and up to 15 arguments, in place. Returns the number of
// arguments, which may exceed 15 (such a sub-command is never run).
int Tokenise(char* text, char** name, char** argv) {
    int words = 0;
    char* p = text;
    *name = kEmpty;
    for (;;) {
        while (*p == ' ') ++p;
        if (!*p) break;
        char* word;
        if (*p == '"') {
            word = ++p;
            while (*p && *p != '"') ++p;
            if (*p) *p++ = 0;
        } else {
            word = p;
            bool quoted = false;
            while (*p && (quoted || *p != ' ')) {
                if (*p == '"') quoted = !quoted;
                ++p;
            }
            if (*p) *p++ = 0;
        }
        if (words == 0)
            *name = word;
        else if (words <= kConsoleArgSlots - 1)
            argv[words - 1] = word;
        ++words;
    }
    int argc = words > 0 ? words - 1 : 0;
    for (int i = argc; i < kConsoleArgSlots; ++i) argv[i] = kEmpty;
    argv[kConsoleArgSlots - 1] = *name;
    return argc;
}

CommandList* TargetList() {
    if (ex.recordingTarget >= 0)
        return ex.recordingTarget < ex.aliasCount ? ex.aliases[ex.recordingTarget] : nullptr;
    if (ex.recordingTarget <= -10) return BindList(-10 - ex.recordingTarget);
    return nullptr;
}

RecordedCommand* TargetEntry() {
    CommandList* list = TargetList();
    if (!list || ex.subCommand >= list->entryCount) return nullptr;
    return &list->entries[ex.subCommand];
}

// Copies `count` strings into the entry's text, one after another, and points argv at them.
void StoreStrings(RecordedCommand* entry, char* const* strings, int count) {
    size_t used = 0;
    for (int i = 0; i < kConsoleArgSlots; ++i) entry->argv[i] = kEmpty;
    for (int i = 0; i < count; ++i) {
        size_t length = std::strlen(strings[i]);
        if (used + length + 1 > sizeof entry->text) length = used + 1 < sizeof entry->text ? sizeof entry->text - used - 1 : 0;
        if (used >= sizeof entry->text) break;
        std::memcpy(entry->text + used, strings[i], length);
        entry->text[used + length] = 0;
        entry->argv[i] = entry->text + used;
        used += length + 1;
    }
}

void Record(ConsoleCommand* command, int argc, char** argv, int sign) {
    RecordedCommand* entry = TargetEntry();
    if (!entry) return;
    entry->command = command;
    entry->argc = command->keyState ? sign : argc;
    // The name goes first so that the arguments follow it as in the typed text.
    char* strings[kConsoleArgSlots];
    strings[0] = argv[kConsoleArgSlots - 1];
    int n = argc < kConsoleArgSlots - 1 ? argc : kConsoleArgSlots - 1;
    for (int i = 0; i < n; ++i) strings[i + 1] = argv[i];
    StoreStrings(entry, strings, n + 1);
    // Shift: argv[i] is the i-th argument, the name stays in slot 15.
    char* name = entry->argv[0];
    for (int i = 0; i < kConsoleArgSlots - 1; ++i) entry->argv[i] = i < n ? entry->argv[i + 1] : kEmpty;
    entry->argv[kConsoleArgSlots - 1] = name;
    // A compiled "Exec" must not touch the disk when it is replayed.
    if (IsConsoleExec(command)) zarConsole_LoadScript(entry->argv[0]);
}

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

int FindAlias(const char* name) {
    for (int i = 0; i < ex.aliasCount; ++i)
        if (ex.aliases[i] && SameName(ex.aliases[i]->name, name)) return i;
    return -1;
}

CommandList* NewList() { return new CommandList{}; }

int AppendAlias(CommandList* list) {
    if (ex.aliasCount % 10 == 0) {
        auto** grown = new CommandList*[ex.aliasCount + 10];
        if (ex.aliasCount) std::memcpy(grown, ex.aliases, sizeof(CommandList*) * static_cast<size_t>(ex.aliasCount));
        delete[] ex.aliases;
        ex.aliases = grown;
    }
    ex.aliases[ex.aliasCount] = list;
    return ex.aliasCount++;
}

bool RunsWhileKeyUp(const ConsoleCommand* command) {
    return command->keyState || command == &ex.invoker || IsConsoleExec(command);
}

LONG ReplayAlias(int index, int argc, char** argv) {
    CommandList* list = ex.aliases[index];
    ex.aliases[index] = nullptr;
    ex.running.push_back({index, list});
    for (int e = 0; e < list->entryCount; ++e) {
        RecordedCommand* entry = &list->entries[e];
        if (argc > 0 && entry->argc > 0 && entry->command && !entry->command->keyState) {
            char* args[kConsoleArgSlots];
            for (int i = 0; i < kConsoleArgSlots; ++i) args[i] = entry->argv[i];
            int substituted = entry->argc < kConsoleArgSlots ? entry->argc : kConsoleArgSlots;
            for (int i = 0; i < substituted; ++i) {
                if (entry->argv[i][0] != '%') continue;
                int n = std::atoi(entry->argv[i] + 1);
                args[i] = n >= 1 && n <= argc && n <= kConsoleArgSlots ? argv[n - 1] : kEmpty;
            }
            if (ex.keyUp && !RunsWhileKeyUp(entry->command)) continue;
            CallCommand(entry->command, entry->argc, args);
        } else {
            RunRecorded(entry);
        }
    }
    ex.running.pop_back();
    if (index < ex.aliasCount && !ex.aliases[index])
        ex.aliases[index] = list;
    else
        FreeCommandList(list);  // redefined while it ran
    return 0;
}

// Offers a sub-command to the aliases; true when an alias took it.
bool OfferToAliases(int argc, char** argv) {
    if (ex.aliasCount == 0) return false;
    int index = FindAlias(argv[kConsoleArgSlots - 1]);
    if (index < 0) return false;
    if (ex.recordingTarget == kNotRecording && ex.running.size() >= kMaxReplayDepth) return true;
    if (ex.recordingTarget != kNotRecording) {
        if (RecordedCommand* entry = TargetEntry()) {
            entry->command = &ex.invoker;
            entry->argc = argc;
            StoreStrings(entry, argv, kConsoleArgSlots);
        }
        return true;
    }
    ReplayAlias(index, argc, argv);
    return true;
}

}  // namespace

// ---- internal operations

void SetBindModule(const BindModule* binds) { ex.binds = binds; }
CommandList* BindList(int keyCode) { return ex.binds && ex.binds->list ? ex.binds->list(keyCode) : nullptr; }
void ResetBinds() {
    if (ex.binds && ex.binds->reset) ex.binds->reset();
}
void RemoveAllBinds() {
    if (ex.binds && ex.binds->removeAll) ex.binds->removeAll();
}
void ReleaseBoundKey(int keyCode) {
    if (ex.binds && ex.binds->keyUp) ex.binds->keyUp(keyCode);
}
LONG RunBindCommand(ULONG id, int argc, char** argv) {
    return ex.binds && ex.binds->command ? ex.binds->command(id, argc, argv) : 0;
}

void SetKeyUpFlag(int up) { ex.keyUp = up; }
int KeyUpFlag() { return ex.keyUp; }
int AliasCount() { return ex.aliasCount; }
const char* AliasName(int index) {
    return index >= 0 && index < ex.aliasCount && ex.aliases[index] ? ex.aliases[index]->name : nullptr;
}

void SetupAliasInvoker(ZARCONSOLE_COMMAND handler) {
    ex.invoker = ConsoleCommand{};
    ex.invoker.handler = handler;
    ex.invoker.id = 5399;
    ex.invoker.maxArgs = 14;
    ex.invoker.optionalArgs = 14;
    ex.invoker.enabled = 1;
}
ConsoleCommand* AliasInvoker() { return &ex.invoker; }

LONG InvokeAlias(int argc, char** argv) {
    // A replayed alias call whose alias is gone (or running: aliases cannot recurse).
    return argv && OfferToAliases(argc, argv) ? 0 : -1;
}

void ListAliases() {
    for (int i = 0; i < ex.aliasCount; ++i) {
        // A running alias is out of its slot but still defined.
        const char* name = ex.aliases[i] ? ex.aliases[i]->name : "";
        for (const Running& r : ex.running)
            if (!ex.aliases[i] && r.index == i) name = r.list->name;
        zarConsole_Print("%s\n", name);
    }
}

void FreeCommandList(CommandList* list) {
    if (!list) return;
    delete[] list->entries;
    std::free(list->text);
    delete list;
}

void ForgetCommand(const ConsoleCommand* command) {
    // A compiled entry must not keep a removed record: replaying it would call freed memory.
    auto forget = [command](CommandList* list) {
        if (!list) return;
        for (int e = 0; e < list->entryCount; ++e)
            if (list->entries[e].command == command) list->entries[e].command = nullptr;
    };
    for (int i = 0; i < ex.aliasCount; ++i) forget(ex.aliases[i]);
    for (const Running& r : ex.running) forget(r.list);
    if (ex.binds && ex.binds->forgetCommand) ex.binds->forgetCommand(command);
}

void FreeAliases() {
    for (int i = 0; i < ex.aliasCount; ++i) FreeCommandList(ex.aliases[i]);
    // Aliases still replaying are freed when they finish.
    for (Running& r : ex.running)
        if (r.index < ex.aliasCount) r.index = ex.aliasCount;
    if (ex.aliasCount) delete[] ex.aliases;
    ex.aliases = nullptr;
    ex.aliasCount = 0;
}

LONG RecordInto(CommandList* list, const char* text, int target) {
    int saved = ex.recordingTarget;
    ex.recordingTarget = target;
    int entries = 1;
    for (const char* p = text; p && *p; ++p) entries += *p == ';';
    delete[] list->entries;
    list->entries = new RecordedCommand[entries]();
    list->entryCount = entries;
    LONG result = zarConsole_ExecuteString(text);
    ex.recordingTarget = saved;
    return result;
}

LONG RunRecorded(RecordedCommand* entry) {
    if (!entry->command) return -1;
    if (entry->command->keyState)
        return CallCommand(entry->command, ex.keyUp ? !entry->argc : entry->argc, nullptr);
    if (ex.keyUp && !RunsWhileKeyUp(entry->command)) return -1;
    return CallCommand(entry->command, entry->argc, entry->argv);
}

LONG DefineAlias(const char* name, const char* text) {
    if (!IsConsoleInitialized()) return -1;
    if (std::strlen(name) >= 16) {
        zarConsole_Print("Error: %s\nFor Aliases use less then 16 symbols.\n", name);
        return -1;
    }
    if (FindCommand("", name)) {
        zarConsole_Print("Error: The name '%s' was registered for command name.\n", name);
        return -1;
    }
    int index = -1;
    for (int i = 0; i < ex.aliasCount && index < 0; ++i) {
        if (ex.aliases[i] && SameName(ex.aliases[i]->name, name)) {
            FreeCommandList(ex.aliases[i]);
            ex.aliases[i] = NewList();
            index = i;
        } else if (!ex.aliases[i]) {
            // A running alias redefining itself: the new definition waits in its slot.
            for (const Running& r : ex.running)
                if (r.index == i && SameName(r.list->name, name)) index = i;
            if (index >= 0) ex.aliases[i] = NewList();
        }
    }
    if (index < 0) index = AppendAlias(NewList());
    CommandList* list = ex.aliases[index];
    std::snprintf(list->name, sizeof list->name, "%s", name);
    return RecordInto(list, text, index);
}

// ---- exported

LONG zarConsole_ExecuteString(const char* line) {
    if (!IsRegistryReady() || !line || !*line) return -1;
    const char* start = line;
    while (IsBlank(*start)) ++start;
    if (!*start || (start[0] == '/' && start[1] == '/')) return 0;
    if (std::strlen(start) > kMaxLine) {
        zarConsole_Print("\n%s\nThis command has more then 255 symbols\n", line);
        return -1;
    }

    char buffer[kMaxLine + 1];
    std::snprintf(buffer, sizeof buffer, "%s", start);
    int savedSubCommand = ex.subCommand;
    ex.subCommand = 0;
    int counted = 0;
    LONG result = 0;

    for (char* next = buffer; next; ++ex.subCommand) {
        // Split off one sub-command at the first ";" outside quotes.
        char* sub = next;
        bool quoted = false;
        char* p = sub;
        for (; *p; ++p) {
            if (*p == '"') quoted = !quoted;
            else if (*p == ';' && !quoted) break;
        }
        if (*p) {
            *p = 0;
            next = p + 1;
        } else {
            next = nullptr;
        }

        int sign = 1;
        sub = TakeSign(SkipBlanks(sub), &sign);
        if (sub[0] == '/' && sub[1] == '/') break;  // the rest of the line is a comment
        size_t length = std::strlen(sub);
        while (length > 0 && IsBlank(sub[length - 1])) sub[--length] = 0;

        // A "module:" prefix before the first space.
        char module[32];
        bool prefixed = false;
        quoted = false;
        for (char* q = sub; *q; ++q) {
            if (*q == '"') quoted = !quoted;
            if (quoted) continue;
            if (*q == ' ') break;
            if (*q == ':') {
                *q = 0;
                std::snprintf(module, sizeof module, "%s", sub);
                sub = q + 1;
                prefixed = true;
                break;
            }
        }
        if (prefixed) {
            // The global module always exists, even before any global command does (the
            // variables file ends with ":" and is read before the console registers its own).
            if (module[0] && !ModuleHasCommands(module)) {
                zarConsole_SetFontColor(0xFFFF0000);
                zarConsole_Print("No functions has been presented in module %s.", module);
                zarConsole_UrgentPrint("No functions has been presented in module %s.", module);
                zarConsole_SetFontColor(kDefaultTextColor);
                zarConsole_Print("\n");
                result = -100;
                continue;
            }
            while (*sub == ' ') ++sub;
            // The sign is read afresh after the prefix: "-M:x" is not a release, "M:-x" is.
            sign = 1;
            sub = TakeSign(sub, &sign);
            if (!*sub) {
                if (ex.recordingTarget == kNotRecording)
                    SetCurrentModule(module);
                else
                    zarConsole_Print("You can't set module in alias or bind command.\n");
                continue;
            }
        } else {
            std::snprintf(module, sizeof module, "%s", CurrentModule());
        }
        if (!*sub) continue;
        ++counted;

        char* name;
        char* argv[kConsoleArgSlots];
        int argc = Tokenise(sub, &name, argv);
        if (argc > 14) continue;  // more than any command takes: dropped
        if (OfferToAliases(argc, argv)) continue;

        ConsoleCommand* command = FindCommand(module, name);
        if (!command) {
            zarConsole_Print("Unknown command: '%s'\n", name);
            result = -1;
            continue;
        }
        if (argc < command->maxArgs - command->optionalArgs || argc > command->maxArgs) {
            zarConsole_Print("Error: Command '%s' has %d Argument(s).\n", name, command->maxArgs);
            result = -1;
            continue;
        }
        if (!command->enabled) {
            zarConsole_Print("Command '%s' unable.\n", name);
            result = -1;
            continue;
        }
        char savedModule[32];
        if (prefixed) {
            std::snprintf(savedModule, sizeof savedModule, "%s", CurrentModule());
            SetCurrentModule(module);
        }
        if (ex.recordingTarget != kNotRecording) {
            Record(command, argc, argv, sign);
        } else if (command->keyState) {
            result = CallCommand(command, ex.keyUp ? !sign : sign, nullptr);
        } else if (!ex.keyUp || IsConsoleExec(command)) {
            result = CallCommand(command, argc, argv);
        }
        if (prefixed) SetCurrentModule(savedModule);
    }
    ex.subCommand = savedSubCommand;
    RedrawPrompt();
    return counted > 1 ? 0 : result;
}

LONG zarConsole_ExecuteStringEx(const char* format, ...) {
    if (!format || !*format) return -1;
    std::string work(format, strnlen(format, 1023));
    int highest = 0;
    for (int n = 16; n >= 1 && !highest; --n)
        if (work.find("%" + std::to_string(n)) != std::string::npos) highest = n;
    va_list args;
    va_start(args, format);
    for (int n = 1; n <= highest; ++n) {
        const char* value = va_arg(args, const char*);
        if (!value || strnlen(value, 256) >= 256) value = "";
        std::string key = "%" + std::to_string(n);
        for (size_t at = work.find(key); at != std::string::npos; at = work.find(key, at)) {
            work.replace(at, key.size(), value);
            at += std::strlen(value);
        }
    }
    va_end(args);
    if (work.size() > 1023) work.resize(1023);
    return zarConsole_ExecuteString(work.c_str());
}

LONG zarConsole_ExecuteStrings(char** lines, int count) {
    if (!IsConsoleInitialized()) return -1;
    for (int i = 0; lines && i < count; ++i)
        if (lines[i]) zarConsole_ExecuteString(lines[i]);
    return 0;
}

LONG zarConsole_ExecuteCommand(const char* command, ...) {
    if (!IsConsoleInitialized() || !command || !*command) return -1;
    if (command[0] == '+' || command[0] == '-') return zarConsole_ExecuteString(command);
    char module[32];
    const char* name = command;
    if (const char* colon = std::strchr(command, ':')) {
        std::snprintf(module, sizeof module, "%.*s", static_cast<int>(colon - command), command);
        if (!colon[1]) {
            SetCurrentModule(module);
            return 0;
        }
        name = colon + 1;
    } else {
        std::snprintf(module, sizeof module, "%s", CurrentModule());
    }
    ConsoleCommand* found = FindCommand(module, name);
    if (!found) return -1;
    // The array has 16 slots; a command taking more sees at most 16.
    int argc = found->maxArgs < kConsoleArgSlots ? (found->maxArgs > 0 ? found->maxArgs : 0) : kConsoleArgSlots;
    char* argv[kConsoleArgSlots];
    va_list args;
    va_start(args, command);
    for (int i = 0; i < kConsoleArgSlots; ++i) {
        const char* value = i < argc ? va_arg(args, const char*) : nullptr;
        argv[i] = value ? const_cast<char*>(value) : kEmpty;
    }
    va_end(args);
    return CallCommand(found, argc, argv);
}
