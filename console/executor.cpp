// Command lines, aliases and the recording that compiles aliases and binds.
//
// A line is handled one sub-command at a time, in stages: split at ";", sign and trim,
// module prefix, tokenise, resolve (aliases first, then the registry), then run or record.
// Lines without quotes, the usual kind, go through the first four stages in one scan
// (ScanPlain); a quote anywhere sends the whole line through them one at a time.
// Whether a sub-command runs or is recorded is decided by the record target the line was
// given: zarConsole_ExecuteString runs; RecordInto records. Lines executed while a
// definition is compiled (by a handler or a hook) run as lines of their own.
// A line that runs is looked up first in the cache of compiled lines (below RunOrRecord):
// a line seen before, resolved without errors, skips all of that while nothing changed.
#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/local.h"

namespace qz::console {

namespace {

constexpr size_t kMaxLine = 255;
// The most arguments any command takes; the invoker refuses more, so such a sub-command is
// dropped before any lookup.
constexpr int kMaxArgs = 14;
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
    int keyUp = 0;
    CommandList** aliases = nullptr;  // definition order; grows by ten, never shrinks
    int aliasCount = 0;
    // Each alias name to its slot. A slot keeps its name (only its case may change) until
    // every alias is freed, so names are unique over the slots, running ones included.
    NameIndex<int> slotOf;
    std::vector<Running> running;     // innermost last
    ConsoleCommand invoker{};         // outside the table; the console's handler
} ex;

// Where a sub-command is recorded: the definition and the entry, which is the
// sub-command's position in its line.
struct Recording {
    RecordTarget target;
    int entry = 0;
    bool Active() const { return target.kind != RecordTarget::Kind::kNone; }
};

// A tokenised sub-command: slots past the arguments are "", slot 15 holds the name.
struct Tokens {
    char* name = kEmpty;
    int argc = 0;  // may exceed the slots; such a sub-command is never run
    char* argv[kArgSlots];
};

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

bool IsConsoleExec(const ConsoleCommand* command) {
    return command && ex.invoker.handler && command->handler == ex.invoker.handler && command->id == kIdExec;
}

bool RunsWhileKeyUp(const ConsoleCommand* command) {
    return command->keyState || command == &ex.invoker || IsConsoleExec(command);
}

// ---- stage 1: split

// Splits off the next sub-command at the first ";" outside quotes (the ";" is dropped);
// null after the last one. `end` is the sub-command's terminating zero. The text from `next`
// to `lineEnd` is untouched; `quotes` tells whether the line holds a quote at all, and most
// lines hold none: their ";" is found by a plain search.
char* SplitSubCommand(char** next, char** end, char* lineEnd, bool quotes) {
    char* sub = *next;
    if (!sub) return nullptr;
    char* p = sub;
    if (!quotes) {
        p = static_cast<char*>(std::memchr(sub, ';', static_cast<size_t>(lineEnd - sub)));
        if (!p) p = lineEnd;
    } else {
        // Library searches over the runs between quotes: faster than a byte loop.
        for (bool quoted = false;;) {
            p = quoted ? strchrnul(p, '"') : p + std::strcspn(p, "\";");
            if (*p != '"') break;  // the zero, or a ";" outside quotes
            quoted = !quoted;
            ++p;
        }
    }
    if (*p) {
        *p = 0;
        *next = p + 1;
    } else {
        *next = nullptr;
    }
    *end = p;
    return sub;
}

// ---- stage 2: sign and trim

// Drops leading blanks and the sign, cuts trailing blanks (`end` is the text's zero). False
// for a "//" comment, which ends the line.
bool Trim(char** sub, char* end, int* sign) {
    char* text = TakeSign(SkipBlanks(*sub), sign);
    if (text[0] == '/' && text[1] == '/') return false;
    while (end > text && IsBlank(end[-1])) *--end = 0;
    *sub = text;
    return true;
}

// ---- stage 3: module prefix

enum class Prefix { kNone, kCommand, kModuleOnly };

// A "module:" before the first space outside quotes is cut from the text into `named`, and
// `module` points at it; without one `module` is the current module (read before any handler
// of the sub-command runs, so it is not copied). Whether the module exists is the caller's.
Prefix TakeModulePrefix(char** sub, bool quotes, char (&named)[32], const char** module, int* sign) {
    char* text = *sub;
    char* colon = nullptr;
    if (!quotes) {
        char* q = text;
        while (*q && *q != ' ' && *q != ':') ++q;
        if (*q == ':') colon = q;
    } else {
        bool quoted = false;
        for (char* q = text; *q; ++q) {
            if (*q == '"') quoted = !quoted;
            if (quoted) continue;
            if (*q == ' ') break;
            if (*q == ':') {
                colon = q;
                break;
            }
        }
    }
    if (!colon) {
        *module = CurrentModule();
        return Prefix::kNone;
    }
    *colon = 0;
    CopyCut(named, sizeof named, text);
    *module = named;
    text = colon + 1;
    while (*text == ' ') ++text;
    // The sign is read afresh after the prefix: "-M:x" is not a release, "M:-x" is.
    *sign = 1;
    text = TakeSign(text, sign);
    *sub = text;
    return *text ? Prefix::kCommand : Prefix::kModuleOnly;
}

void ReportUnknownModule(const char* module) {
    zarConsole_SetFontColor(0xFFFF0000);
    zarConsole_Print("No functions has been presented in module %s.", module);
    zarConsole_UrgentPrint("No functions has been presented in module %s.", module);
    zarConsole_SetFontColor(kDefaultTextColor);
    zarConsole_Print("\n");
}

// ---- stage 4: tokenise

struct EmptySlots {
    char* slots[kArgSlots];
    EmptySlots() {
        for (char*& s : slots) s = kEmpty;
    }
} const kEmptySlots;

// Splits the text into the command name and up to 15 arguments, in place: words are
// separated by spaces outside quotes; a quote that opens a word is not part of it.
Tokens Tokenise(char* text, bool quotes) {
    Tokens tokens;
    std::memcpy(tokens.argv, kEmptySlots.slots, sizeof tokens.argv);
    int words = 0;
    char* p = text;
    for (;;) {
        while (*p == ' ') ++p;
        if (!*p) break;
        char* word;
        if (!quotes) {
            word = p;
            while (*p && *p != ' ') ++p;
            if (*p) *p++ = 0;
        } else if (*p == '"') {
            word = ++p;
            p = strchrnul(p, '"');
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
            tokens.name = word;
        else if (words <= kArgSlots - 1)
            tokens.argv[words - 1] = word;
        ++words;
    }
    tokens.argc = words > 0 ? words - 1 : 0;
    tokens.argv[kArgSlots - 1] = tokens.name;
    return tokens;
}

// ---- stage 5: resolve (aliases first, then the registry)

CommandList* TargetList(const RecordTarget& target) {
    switch (target.kind) {
        case RecordTarget::Kind::kAlias:
            return target.index >= 0 && target.index < ex.aliasCount ? ex.aliases[target.index] : nullptr;
        case RecordTarget::Kind::kBind:
            return BindList(target.index);
        case RecordTarget::Kind::kNone:
            break;
    }
    return nullptr;
}

RecordedCommand* TargetEntry(const Recording& recording) {
    CommandList* list = TargetList(recording.target);
    if (!list || recording.entry >= list->entryCount) return nullptr;
    return &list->entries[recording.entry];
}

// Copies `count` strings into the entry's text, one after another, and points argv at them.
void StoreStrings(RecordedCommand* entry, char* const* strings, int count) {
    size_t used = 0;
    for (int i = 0; i < kArgSlots; ++i) entry->argv[i] = kEmpty;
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

// The slot of the alias of that name; -1 when there is none or it is running.
int FindAlias(const FoldedName& name) {
    const int* slot = ex.slotOf.Find(name);
    return slot && *slot < ex.aliasCount && ex.aliases[*slot] ? *slot : -1;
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

// The number after a "%" as the standard decimal conversion reads it, for 1 to 16; every
// other value (none, 0, negative, larger) is 0 here, which no argument has.
int ArgumentNumber(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        return 0;  // "-0" too: no argument is number 0
    }
    int n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > kArgSlots) return 0;
    }
    return n;
}

LONG ReplayAlias(int index, int argc, char** argv) {
    CommandList* list = ex.aliases[index];
    ex.aliases[index] = nullptr;
    ex.running.push_back({index, list});
    for (int e = 0; e < list->entryCount; ++e) {
        RecordedCommand* entry = &list->entries[e];
        if (argc > 0 && entry->argc > 0 && entry->command && !entry->command->keyState) {
            char* args[kArgSlots];
            std::memcpy(args, entry->argv, sizeof args);
            int substituted = entry->argc < kArgSlots ? entry->argc : kArgSlots;
            for (int i = 0; i < substituted; ++i) {
                if (entry->argv[i][0] != '%') continue;
                int n = ArgumentNumber(entry->argv[i] + 1);
                args[i] = n >= 1 && n <= argc && n <= kArgSlots ? argv[n - 1] : kEmpty;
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

// Offers a sub-command (name in slot 15, folded in `name`) to the aliases: replayed, or
// recorded as an alias call. True when an alias took it.
bool OfferToAliases(const FoldedName& name, int argc, char** argv, const Recording& recording) {
    if (ex.aliasCount == 0) return false;
    int index = FindAlias(name);
    if (index < 0) return false;
    if (recording.Active()) {
        if (RecordedCommand* entry = TargetEntry(recording)) {
            entry->command = &ex.invoker;
            entry->argc = argc;
            StoreStrings(entry, argv, kArgSlots);
        }
        return true;
    }
    if (ex.running.size() >= kMaxReplayDepth) return true;
    ReplayAlias(index, argc, argv);
    return true;
}

// The command found for the sub-command, if it may be called with these arguments;
// otherwise null, reported, and the result is -1.
ConsoleCommand* Resolve(ConsoleCommand* command, const Tokens& tokens, LONG* result) {
    if (!command) {
        zarConsole_Print("Unknown command: '%s'\n", tokens.name);
    } else if (tokens.argc < command->maxArgs - command->optionalArgs || tokens.argc > command->maxArgs) {
        zarConsole_Print("Error: Command '%s' has %d Argument(s).\n", tokens.name, command->maxArgs);
    } else if (!command->enabled) {
        zarConsole_Print("Command '%s' unable.\n", tokens.name);
    } else {
        return command;
    }
    *result = -1;
    return nullptr;
}

// ---- stage 6: run or record

// Nothing runs: the entry keeps the command and a copy of the tokens, so that lookup and
// argument errors are reported when the definition is made.
void Record(ConsoleCommand* command, const Tokens& tokens, int sign, const Recording& recording) {
    RecordedCommand* entry = TargetEntry(recording);
    if (!entry) return;
    entry->command = command;
    entry->argc = command->keyState ? sign : tokens.argc;
    // The name goes first so that the arguments follow it as in the typed text.
    char* strings[kArgSlots];
    strings[0] = tokens.name;
    int n = tokens.argc < kArgSlots - 1 ? tokens.argc : kArgSlots - 1;
    for (int i = 0; i < n; ++i) strings[i + 1] = tokens.argv[i];
    StoreStrings(entry, strings, n + 1);
    // Shift: argv[i] is the i-th argument, the name stays in slot 15.
    char* name = entry->argv[0];
    for (int i = 0; i < kArgSlots - 1; ++i) entry->argv[i] = i < n ? entry->argv[i + 1] : kEmpty;
    entry->argv[kArgSlots - 1] = name;
    // A compiled "Exec" must not touch the disk when it is replayed.
    if (IsConsoleExec(command)) zarConsole_LoadScript(entry->argv[0]);
}

// With a prefix (`module` not null) that module is current while the handler runs.
void RunOrRecord(ConsoleCommand* command, Tokens& tokens, int sign, char (*module)[32],
                 const Recording& recording, LONG* result) {
    // The second swap restores the module that was current, whatever the handler made current.
    if (module) SwapCurrentModule(*module);
    if (recording.Active()) {
        Record(command, tokens, sign, recording);
    } else if (command->keyState) {
        *result = CallCommand(command, ex.keyUp ? !sign : sign, nullptr);
    } else if (!ex.keyUp || IsConsoleExec(command)) {
        *result = CallCommand(command, tokens.argc, tokens.argv);
    }
    if (module) SwapCurrentModule(*module);
}

constexpr FoldedName kGlobalModule;

// What a sub-command's scan leaves for the later stages.
struct SubCommand {
    int sign = 1;
    Prefix prefix = Prefix::kNone;
    bool empty = false;     // nothing after the sign and the prefix
    char named[32] = {};    // the prefix's module, cut
    const char* module;     // `named`, or the current module without a prefix
    Tokens tokens;
};

// ---- the cache of compiled lines
//
// Most lines are typed or scripted again and again. A line run the ordinary way leaves what
// its sub-commands resolved to (command or alias, module, the tokens the handler receives);
// the same bytes under the same current module later run from that, skipping the parse and
// the lookups. Only lines that run (never ones being recorded) and resolve without errors are
// kept. The clock says whether anything a resolution depends on has moved; it is read before
// every sub-command, because a handler may change the registry or the aliases mid-line, and
// the rest of the line is then resolved afresh.

enum class CachedKind : uint8_t { kEmpty, kSetModule, kDropped, kAlias, kCommand };

constexpr int kMaxCachedSubs = 8;
constexpr int kCacheSlots = 128;  // direct-mapped

struct CachedSub {
    CachedKind kind;
    int8_t sign;
    uint8_t argc;
    uint8_t offset;  // where the sub-command starts in the line
    bool prefixed;   // `named` is current while the handler runs
    int aliasIndex;
    ConsoleCommand* command;
    uint16_t nameAt;  // into the line's token text
    uint16_t argAt[kArgSlots - 1];
    char named[32];   // the prefix's module, or the module a module-only sub-command sets
};

struct CachedLine {
    uint64_t hash;
    uint64_t generation;
    int busy;  // being served: a nested line must not overwrite it
    uint16_t length;
    uint8_t moduleLength;
    bool quotes;
    uint8_t subCount;
    uint16_t textUsed;
    char key[kMaxLine + 1];  // the line from its first non-blank, exactly as given
    char module[32];         // the current module it was resolved under
    char text[2 * (kMaxLine + 1)];
    CachedSub subs[kMaxCachedSubs];
};

struct LineCache {
    bool enabled = true;
    CachedLine* slots[kCacheSlots] = {};
    LineCacheCounts counts;
} lineCache;

// What a line run the ordinary way resolved to, so far; dropped (ok false) when it cannot be
// kept: an error, too many sub-commands, or a change of what it depends on meanwhile.
struct Capture {
    CachedLine line;
    uint64_t moduleChanges;
    CachedSub* current = nullptr;
    bool ok = true;

    bool Put(const char* text, uint16_t* at) {
        size_t length = std::strlen(text);
        if (line.textUsed + length + 1 > sizeof line.text) return false;
        std::memcpy(line.text + line.textUsed, text, length + 1);
        *at = line.textUsed;
        line.textUsed = static_cast<uint16_t>(line.textUsed + length + 1);
        return true;
    }
    // Copies the tokens now: the handler may write into them.
    void StoreTokens(const Tokens& tokens) {
        current->argc = static_cast<uint8_t>(tokens.argc);
        ok = ok && Put(tokens.name, &current->nameAt);
        for (int i = 0; ok && i < tokens.argc; ++i) ok = Put(tokens.argv[i], &current->argAt[i]);
    }
};

// Only picks the slot: a kept line is compared in full. The first and last eight bytes and
// the length tell most lines apart.
uint64_t HashBytes(const char* p, size_t n, uint64_t h) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t a = n, b = 0;
    if (n >= 8) {
        std::memcpy(&b, p, 8);
        std::memcpy(&a, p + n - 8, 8);
        a ^= n << 56;
    } else {
        for (size_t i = 0; i < n; ++i) b = b << 8 | static_cast<unsigned char>(p[i]);
    }
    h = (h ^ a) * kMul;
    h = (h ^ (h >> 29) ^ b) * kMul;
    return h ^ (h >> 31);
}

// Stages from the module check on: `module` and `name` are the sub-command's module and name
// folded. `counted` counts the sub-commands that reached a lookup.
void Dispatch(SubCommand& sub, const FoldedName& module, const FoldedName& name, const Recording& recording,
              LONG* result, int* counted, Capture* capture) {
    // The global module always exists, even before any global command does (the variables
    // file ends with ":" and is read before the console registers its own). A command found in
    // the named module shows that it exists; nothing runs between here and its use below
    // unless an alias takes the sub-command.
    const bool named = sub.prefix != Prefix::kNone && sub.named[0];
    ConsoleCommand* inModule = nullptr;
    if (named) {
        inModule = FindCommandInModule(module, name);
        if (!inModule && !ModuleHasCommands(module)) {
            if (capture) capture->ok = false;
            ReportUnknownModule(sub.module);
            *result = -100;
            return;
        }
    }
    if (sub.prefix == Prefix::kModuleOnly) {
        if (recording.Active()) {
            zarConsole_Print("You can't set module in alias or bind command.\n");
        } else {
            if (capture) {
                capture->current->kind = CachedKind::kSetModule;
                CopyCut(capture->current->named, sizeof capture->current->named, sub.module);
            }
            SetCurrentModule(sub.module);
        }
        return;
    }
    if (sub.empty) return;
    ++*counted;
    if (sub.tokens.argc > kMaxArgs) {
        if (capture) capture->current->kind = CachedKind::kDropped;
        return;
    }
    if (capture && ex.aliasCount) {
        if (int index = FindAlias(name); index >= 0) {
            capture->current->kind = CachedKind::kAlias;
            capture->current->aliasIndex = index;
            capture->StoreTokens(sub.tokens);
        }
    }
    if (OfferToAliases(name, sub.tokens.argc, sub.tokens.argv, recording)) return;
    ConsoleCommand* found = !named ? FindCommand(module, name) : inModule ? inModule : FindCommand(kGlobalModule, name);
    ConsoleCommand* command = Resolve(found, sub.tokens, result);
    if (!command) {
        if (capture) capture->ok = false;
        return;
    }
    if (capture) {
        CachedSub* c = capture->current;
        c->kind = CachedKind::kCommand;
        c->command = command;
        c->sign = static_cast<int8_t>(sub.sign);
        c->prefixed = sub.prefix == Prefix::kCommand;
        if (c->prefixed) std::memcpy(c->named, sub.named, sizeof c->named);
        capture->StoreTokens(sub.tokens);
    }
    RunOrRecord(command, sub.tokens, sub.sign, sub.prefix == Prefix::kCommand ? &sub.named : nullptr, recording,
                result);
}

void FoldInto(FoldedName* folded, const char* text) { folded->Assign(text, std::strlen(text)); }

const FoldedName* FoldCurrentModule(const char* module, FoldedName* into) {
    if (!module[0]) return &kGlobalModule;
    FoldInto(into, module);
    return into;
}

// A sub-command of a line without quotes, from its first byte to its zero `end`, in one pass
// after the trim: the module prefix, the words and the folded name (and module) together.
// Words are separated by spaces only; a prefix is a ":" in the first run of non-spaces.
// False for a "//" comment, which ends the line.
bool ScanPlain(char* text, char* end, SubCommand* sub, FoldedName* first, FoldedName* second,
               const FoldedName** module, FoldedName** name) {
    text = TakeSign(SkipBlanks(text), &sub->sign);
    if (text[0] == '/' && text[1] == '/') return false;
    while (end > text && IsBlank(end[-1])) --end;
    *end = 0;
    sub->empty = *text == 0;

    Tokens& tokens = sub->tokens;
    std::memcpy(tokens.argv, kEmptySlots.slots, sizeof tokens.argv);
    char* p = text;
    *name = first;
    char* word = p;
    if (*p != ' ') {
        // The first run of non-spaces: the name, or a module up to a ":".
        while (*p && *p != ' ' && *p != ':') ++p;
        if (*p == ':') {
            *p = 0;
            size_t length = static_cast<size_t>(p - word);
            CopyCut(sub->named, sizeof sub->named, word);
            sub->module = sub->named;
            // A longer module is cut, and folded from the cut text.
            first->Assign(word, length < sizeof sub->named ? length : sizeof sub->named - 1);
            *module = first;
            ++p;
            while (*p == ' ') ++p;
            // The sign is read afresh after the prefix: "-M:x" is not a release, "M:-x" is.
            sub->sign = 1;
            p = TakeSign(p, &sub->sign);
            if (!*p) {
                sub->prefix = Prefix::kModuleOnly;
                sub->empty = true;
                tokens.name = kEmpty;
                tokens.argc = 0;
                return true;
            }
            sub->prefix = Prefix::kCommand;
            *name = second;
            // The name after the prefix; a further ":" is part of it.
            while (*p == ' ') ++p;
            word = p;
            while (*p && *p != ' ') ++p;
        }
    } else {
        // Blanks after a sign: no prefix; the name is the first word.
        while (*p == ' ') ++p;
        word = p;
        while (*p && *p != ' ') ++p;
    }
    (*name)->Assign(word, static_cast<size_t>(p - word));
    if (sub->prefix == Prefix::kNone) {
        sub->module = CurrentModule();
        *module = FoldCurrentModule(sub->module, second);
    }
    tokens.name = p > word ? word : kEmpty;
    if (*p) *p++ = 0;
    int args = 0;
    for (;;) {
        while (*p == ' ') ++p;
        if (!*p) break;
        char* arg = p;
        while (*p && *p != ' ') ++p;
        if (*p) *p++ = 0;
        if (args < kArgSlots - 1) tokens.argv[args] = arg;
        ++args;
    }
    tokens.argc = args;
    tokens.argv[kArgSlots - 1] = tokens.name;
    return true;
}

// Runs the sub-commands of a line (`length` bytes from `line`, its leading blanks skipped)
// from the one that starts at `offset`, the `position`-th, to the end.
void RunSubCommands(const char* line, size_t length, bool quotes, size_t offset, int position,
                    RecordTarget target, LONG* result, int* counted, Capture* capture) {
    char buffer[kMaxLine + 1 + 8];  // names are folded from it a word at a time
    std::memcpy(buffer, line, length);
    buffer[length] = 0;
    char* next = buffer + offset;
    // Every sub-command takes a position, empty and failed ones too: a recorded entry sits
    // at its sub-command's position.
    char* const lineEnd = buffer + length;
    char* end = nullptr;
    FoldedName first{FoldedName::Unset{}}, second{FoldedName::Unset{}};
    for (; char* text = SplitSubCommand(&next, &end, lineEnd, quotes); ++position) {
        if (capture) {
            // Kept only if nothing it depends on moves while it runs, but for its own module
            // changes.
            if (lineCacheClock.generation != capture->line.generation ||
                lineCacheClock.moduleChanges != capture->moduleChanges ||
                capture->line.subCount >= kMaxCachedSubs)
                capture->ok = false;
            if (!capture->ok) {
                capture = nullptr;
            } else {
                capture->current = &capture->line.subs[capture->line.subCount++];
                capture->current->kind = CachedKind::kEmpty;
                capture->current->offset = static_cast<uint8_t>(text - buffer);
            }
        }
        SubCommand sub;
        Recording recording{target, position};
        if (!quotes) {
            const FoldedName* module;
            FoldedName* name;
            if (!ScanPlain(text, end, &sub, &first, &second, &module, &name)) {
                if (capture) --capture->line.subCount;  // a comment: the line ends here
                break;
            }
            Dispatch(sub, *module, *name, recording, result, counted, capture);
        } else {
            if (!Trim(&text, end, &sub.sign)) {  // the rest of the line is a comment
                if (capture) --capture->line.subCount;
                break;
            }
            sub.prefix = TakeModulePrefix(&text, quotes, sub.named, &sub.module, &sub.sign);
            sub.empty = *text == 0;
            sub.tokens = Tokenise(text, quotes);
            FoldInto(&first, sub.module);
            FoldInto(&second, sub.tokens.name);
            Dispatch(sub, first, second, recording, result, counted, capture);
        }
        if (capture && capture->current->kind == CachedKind::kSetModule)
            capture->moduleChanges = lineCacheClock.moduleChanges;
    }
}

CachedLine* FindCached(uint64_t hash, const char* line, size_t length, const char* module, size_t moduleLength) {
    CachedLine* c = lineCache.slots[hash & (kCacheSlots - 1)];
    if (!c || c->hash != hash || c->length != length || c->moduleLength != moduleLength ||
        c->generation != lineCacheClock.generation || std::memcmp(c->key, line, length) != 0 ||
        std::memcmp(c->module, module, moduleLength) != 0)
        return nullptr;
    return c;
}

void Keep(Capture& capture) {
    CachedLine*& slot = lineCache.slots[capture.line.hash & (kCacheSlots - 1)];
    if (slot && slot->busy) return;
    if (!slot) slot = new CachedLine;
    *slot = capture.line;
    slot->busy = 0;
}

// Runs a line from what it resolved to before; see the cache above.
LONG RunCached(CachedLine& line) {
    ++line.busy;
    char text[sizeof line.text];
    std::memcpy(text, line.text, line.textUsed);
    uint64_t moduleChanges = lineCacheClock.moduleChanges;
    LONG result = 0;
    int counted = 0;
    for (int i = 0; i < line.subCount; ++i) {
        const CachedSub& c = line.subs[i];
        bool stale = lineCacheClock.generation != line.generation || lineCacheClock.moduleChanges != moduleChanges;
        // A running alias is out of its slot: the name then resolves as a command.
        if (!stale && c.kind == CachedKind::kAlias) stale = c.aliasIndex >= ex.aliasCount || !ex.aliases[c.aliasIndex];
        if (stale) {
            ++lineCache.counts.resumed;
            RunSubCommands(line.key, line.length, line.quotes, c.offset, i, RecordTarget{}, &result, &counted, nullptr);
            break;
        }
        if (c.kind == CachedKind::kEmpty) continue;
        if (c.kind == CachedKind::kSetModule) {
            SetCurrentModule(c.named);
            moduleChanges = lineCacheClock.moduleChanges;
            continue;
        }
        ++counted;
        if (c.kind == CachedKind::kDropped) continue;
        Tokens tokens;
        std::memcpy(tokens.argv, kEmptySlots.slots, sizeof tokens.argv);
        tokens.name = text + c.nameAt;
        tokens.argc = c.argc;
        for (int a = 0; a < c.argc; ++a) tokens.argv[a] = text + c.argAt[a];
        tokens.argv[kArgSlots - 1] = tokens.name;
        if (c.kind == CachedKind::kAlias) {
            if (ex.running.size() < kMaxReplayDepth) ReplayAlias(c.aliasIndex, tokens.argc, tokens.argv);
            continue;
        }
        if (c.prefixed) {
            char named[32];
            std::memcpy(named, c.named, sizeof named);
            RunOrRecord(c.command, tokens, c.sign, &named, Recording{}, &result);
        } else {
            RunOrRecord(c.command, tokens, c.sign, nullptr, Recording{}, &result);
        }
    }
    --line.busy;
    return counted > 1 ? 0 : result;
}

// Runs a line the ordinary way, and keeps what it resolved to if nothing it depends on moved.
[[gnu::noinline]] LONG RunAndKeep(const char* start, size_t length, uint64_t hash, const char* module,
                                  size_t moduleLength) {
    const bool quotes = std::memchr(start, '"', length) != nullptr;
    LONG result = 0;
    int counted = 0;
    // A line run inside a replayed alias is not kept: the running alias is out of its slot,
    // so its name would resolve differently once it is back.
    if (!ex.running.empty()) {
        RunSubCommands(start, length, quotes, 0, 0, RecordTarget{}, &result, &counted, nullptr);
        return counted > 1 ? 0 : result;
    }
    Capture capture;
    CachedLine& kept = capture.line;
    kept.hash = hash;
    kept.generation = lineCacheClock.generation;
    kept.length = static_cast<uint16_t>(length);
    kept.moduleLength = static_cast<uint8_t>(moduleLength);
    kept.quotes = quotes;
    kept.subCount = 0;
    kept.textUsed = 0;
    std::memcpy(kept.key, start, length);
    std::memcpy(kept.module, module, moduleLength);
    capture.moduleChanges = lineCacheClock.moduleChanges;
    RunSubCommands(start, length, quotes, 0, 0, RecordTarget{}, &result, &counted, &capture);
    if (capture.ok && lineCacheClock.generation == kept.generation) {
        ++lineCache.counts.kept;
        Keep(capture);
    }
    return counted > 1 ? 0 : result;
}

// Executes (target none) or records a line; see the stages above.
LONG ExecuteLine(const char* line, RecordTarget target) {
    if (!IsRegistryReady() || !line || !*line) return -1;
    const char* start = line;
    while (IsBlank(*start)) ++start;
    if (!*start || (start[0] == '/' && start[1] == '/')) return 0;
    size_t length = strnlen(start, kMaxLine + 1);
    if (length > kMaxLine) {
        zarConsole_Print("\n%s\nThis command has more then 255 symbols\n", line);
        return -1;
    }
    LONG result;
    if (target.kind != RecordTarget::Kind::kNone || !lineCache.enabled) {
        const bool quotes = std::memchr(start, '"', length) != nullptr;
        result = 0;
        int counted = 0;
        RunSubCommands(start, length, quotes, 0, 0, target, &result, &counted, nullptr);
        if (counted > 1) result = 0;
    } else {
        const char* module = CurrentModule();
        size_t moduleLength = std::strlen(module);
        uint64_t hash = HashBytes(module, moduleLength, HashBytes(start, length, 0));
        if (CachedLine* cached = FindCached(hash, start, length, module, moduleLength)) {
            ++lineCache.counts.served;
            result = RunCached(*cached);
        } else {
            result = RunAndKeep(start, length, hash, module, moduleLength);
        }
    }
    RedrawPrompt();
    return result;
}

}  // namespace

// ---- internal operations

void SetKeyUpFlag(int up) { ex.keyUp = up; }
int KeyUpFlag() { return ex.keyUp; }
int AliasCount() { return ex.aliasCount; }
const char* AliasName(int index) {
    return index >= 0 && index < ex.aliasCount && ex.aliases[index] ? ex.aliases[index]->name : nullptr;
}

void SetLineCacheEnabled(bool on) { lineCache.enabled = on; }
LineCacheCounts LineCacheCountsSoFar() { return lineCache.counts; }

void SetConsoleHandler(ZARCONSOLE_COMMAND handler) {
    BumpResolution();
    ex.invoker = ConsoleCommand{};
    ex.invoker.handler = handler;
    ex.invoker.id = kIdAliasInvoker;
    ex.invoker.maxArgs = kMaxArgs;
    ex.invoker.optionalArgs = kMaxArgs;
    ex.invoker.enabled = 1;
}
ConsoleCommand* AliasInvoker() { return &ex.invoker; }

LONG InvokeAlias(int argc, char** argv) {
    // A replayed alias call whose alias is gone (or running: aliases cannot recurse).
    return argv && OfferToAliases(FoldedName(argv[kArgSlots - 1]), argc, argv, Recording{}) ? 0 : -1;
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
    ForgetBoundCommand(command);
}

void FreeAliases() {
    BumpResolution();
    for (int i = 0; i < ex.aliasCount; ++i) FreeCommandList(ex.aliases[i]);
    // Aliases still replaying are freed when they finish.
    for (Running& r : ex.running)
        if (r.index < ex.aliasCount) r.index = ex.aliasCount;
    if (ex.aliasCount) delete[] ex.aliases;
    ex.aliases = nullptr;
    ex.aliasCount = 0;
    ex.slotOf.Clear();
}

LONG RecordInto(CommandList* list, const char* text, RecordTarget target) {
    // One entry per ";" anywhere in the text, quoted ones too: some may stay empty.
    int entries = 1;
    for (const char* p = text; p && *p; ++p) entries += *p == ';';
    delete[] list->entries;
    list->entries = new RecordedCommand[entries]();
    list->entryCount = entries;
    return ExecuteLine(text, target);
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
    BumpResolution();
    if (std::strlen(name) >= 16) {
        zarConsole_Print("Error: %s\nFor Aliases use less then 16 symbols.\n", name);
        return -1;
    }
    if (FindCommand("", name)) {
        zarConsole_Print("Error: The name '%s' was registered for command name.\n", name);
        return -1;
    }
    int index = -1;
    if (const int* slot = ex.slotOf.Find(name); slot && *slot < ex.aliasCount) {
        index = *slot;
        // A null slot is a running alias redefining itself: the new definition waits there.
        FreeCommandList(ex.aliases[index]);
        ex.aliases[index] = NewList();
    } else {
        index = AppendAlias(NewList());
        ex.slotOf(name) = index;
    }
    CommandList* list = ex.aliases[index];
    CopyCut(list->name, sizeof list->name, name);
    return RecordInto(list, text, RecordTarget{RecordTarget::Kind::kAlias, index});
}

}  // namespace qz::console

using namespace qz::console;

// ---- exported

LONG zarConsole_ExecuteString(const char* line) { return ExecuteLine(line, RecordTarget{}); }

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
        size_t length = std::min(static_cast<size_t>(colon - command), sizeof module - 1);
        std::memcpy(module, command, length);
        module[length] = 0;
        if (!colon[1]) {
            SetCurrentModule(module);
            return 0;
        }
        name = colon + 1;
    } else {
        CopyCut(module, sizeof module, CurrentModule());
    }
    ConsoleCommand* found = FindCommand(module, name);
    if (!found) return -1;
    // The array has 16 slots; a command taking more sees at most 16.
    int argc = found->maxArgs < kArgSlots ? (found->maxArgs > 0 ? found->maxArgs : 0) : kArgSlots;
    char* argv[kArgSlots];
    va_list args;
    va_start(args, command);
    for (int i = 0; i < kArgSlots; ++i) {
        const char* value = i < argc ? va_arg(args, const char*) : nullptr;
        argv[i] = value ? const_cast<char*>(value) : kEmpty;
    }
    va_end(args);
    return CallCommand(found, argc, argv);
}
