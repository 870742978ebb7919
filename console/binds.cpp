// Key binds: a command list per key code compiled when the bind is made, key names both
// ways, and the per-frame poll that turns changes of key state into presses and releases.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/local.h"
#include "input/internal.h"

namespace qz::console {

using qz::input::KeyState;
using qz::input::KnownKeyStates;
using qz::input::ReadKeyboard;

namespace {

constexpr int kKeyCount = 260;
constexpr LONG kFail = E_FAIL;

// Identifiers of the bind commands, as the console registers them.
enum : ULONG { kIdBind = 5395, kIdUnbind = 5396, kIdBind2 = 5407, kIdUnbindCmd = 5408 };

struct KeyName {
    const char* name;
    int code;
};
// The first name of a code is its name.
constexpr KeyName kKeyNames[] = {
    {"WHEELUP", 258}, {"WHEELDN", 259}, {"Button#4", 256}, {"Button#5", 257}, {"LBUTTON", 1},
    {"RBUTTON", 2}, {"MBUTTON", 4}, {"BACK", 8}, {"TAB", 9}, {"CLEAR", 12}, {"RETURN", 13},
    {"SHIFT", 16}, {"CONTROL", 17}, {"MENU", 18}, {"PAUSE", 19}, {"CAPITAL", 20}, {"KANA", 21},
    {"HANGEUL", 21}, {"HANGUL", 21}, {"JUNJA", 23}, {"FINAL", 24}, {"HANJA", 25}, {"KANJI", 25},
    {"ESCAPE", 27}, {"CONVERT", 28}, {"NONCONVERT", 29}, {"ACCEPT", 30}, {"MODECHANGE", 31},
    {"SPACE", 32}, {"PRIOR", 33}, {"PGUP", 33}, {"NEXT", 34}, {"PGDN", 34}, {"END", 35},
    {"HOME", 36}, {"LEFT", 37}, {"UP", 38}, {"RIGHT", 39}, {"DOWN", 40}, {"SELECT", 41},
    {"PRINT", 42}, {"EXECUTE", 43}, {"SNAPSHOT", 44}, {"INSERT", 45}, {"DELETE", 46},
    {"HELP", 47}, {"LWIN", 91}, {"RWIN", 92}, {"APPS", 93}, {"NUMPAD0", 96}, {"NUMPAD1", 97},
    {"NUMPAD2", 98}, {"NUMPAD3", 99}, {"NUMPAD4", 100}, {"NUMPAD5", 101}, {"NUMPAD6", 102},
    {"NUMPAD7", 103}, {"NUMPAD8", 104}, {"NUMPAD9", 105}, {"MULTIPLY", 106}, {"ADD", 107},
    {"SEPARATOR", 108}, {"SUBTRACT", 109}, {"DECIMAL", 110}, {"DIVIDE", 111}, {"F1", 112},
    {"F2", 113}, {"F3", 114}, {"F4", 115}, {"F5", 116}, {"F6", 117}, {"F7", 118}, {"F8", 119},
    {"F9", 120}, {"F10", 121}, {"F11", 122}, {"F12", 123}, {"F13", 124}, {"F14", 125},
    {"F15", 126}, {"F16", 127}, {"F17", 128}, {"F18", 129}, {"F19", 130}, {"F20", 131},
    {"F21", 132}, {"F22", 133}, {"F23", 134}, {"F24", 135}, {"NUMLOCK", 144}, {"SCROLL", 145},
    {"LSHIFT", 160}, {"RSHIFT", 161}, {"LCONTROL", 162}, {"RCONTROL", 163}, {"LMENU", 164},
    {"RMENU", 165}, {"PROCESSKEY", 229}, {"ATTN", 246}, {"CRSEL", 247}, {"EXSEL", 248},
    {"EREOF", 249}, {"PLAY", 250}, {"ZOOM", 251}, {"NONAME", 252}, {"PA1", 253},
    {"OEM_CLEAR", 254}, {"/", 191}, {"'", 222}, {"[", 219}, {"]", 221}, {";", 186}, {".", 190},
    {",", 188}, {"-", 189}, {"=", 187}, {"\\", 220},
};
static_assert(sizeof kKeyNames / sizeof kKeyNames[0] == 117);

struct Binds {
    CommandList* table[kKeyCount] = {};
    // A bind is out of its slot while it runs; a bind command on its key meanwhile marks
    // it, so that it is freed afterwards instead of put back.
    CommandList* running[kKeyCount] = {};
    bool replaced[kKeyCount] = {};
    BYTE remembered[kKeyCount] = {};
    BYTE mouse[4] = {};
    int enabled = 1;
    ZARCONSOLE_KEYHOOK hook = nullptr;
    void* hookContext = nullptr;
} b;

bool InRange(int code) { return code >= 0 && code < kKeyCount; }

// The "last press ran a key-state command" flag lives in the list's name field.
bool RanKeyState(const CommandList* list) { return list->name[0] != 0; }

void Free(int code) {
    if (b.running[code]) b.replaced[code] = true;
    FreeCommandList(b.table[code]);
    b.table[code] = nullptr;
}

// Runs a detached bind and puts it back unless its key was bound or unbound meanwhile.
void RunDetached(int code) {
    CommandList* list = b.table[code];
    b.table[code] = nullptr;
    CommandList* outer = b.running[code];
    const bool outerReplaced = b.replaced[code];
    b.running[code] = list;
    b.replaced[code] = false;
    for (int e = 0; e < list->entryCount; ++e) RunRecorded(&list->entries[e]);
    if (b.replaced[code])
        FreeCommandList(list);
    else
        b.table[code] = list;
    b.running[code] = outer;
    b.replaced[code] = outerReplaced;
}

void RemoveAll() {
    for (int code = 0; code < kKeyCount; ++code) Free(code);
}

void Reset() {
    for (int code = 0; code < kKeyCount; ++code) {
        FreeCommandList(b.table[code]);
        b.table[code] = nullptr;
    }
    std::memset(b.remembered, 0, sizeof b.remembered);
    std::memset(b.mouse, 0, sizeof b.mouse);
}

void ForgetIn(CommandList* list, const ConsoleCommand* command) {
    if (!list) return;
    for (int e = 0; e < list->entryCount; ++e)
        if (list->entries[e].command == command) list->entries[e].command = nullptr;
}

void Forget(const ConsoleCommand* command) {
    for (int code = 0; code < kKeyCount; ++code) {
        ForgetIn(b.table[code], command);
        ForgetIn(b.running[code], command);
    }
}

int FindText(const char* text, int second) {
    if (!text) return -1;
    for (int code = 0; code < kKeyCount; ++code) {
        const CommandList* list = b.table[code];
        if (list && (list->secondBind != 0) == (second != 0) && list->text && strcasecmp(list->text, text) == 0)
            return code;
    }
    return -1;
}

LONG Command(ULONG id, int argc, char** argv) {
    const char* a0 = argv && argc > 0 ? argv[0] : "";
    const char* a1 = argv && argc > 1 ? argv[1] : "";
    switch (id) {
        case kIdBind: return zarConsole_Bind(a0, a1, 0);
        case kIdBind2: return zarConsole_Bind(a0, a1, 1);
        case kIdUnbind: {
            if (strcasecmp(a0, "all") == 0) {
                RemoveAll();
                return 0;
            }
            const int code = KeyCodeFromName(a0);
            return code < 0 ? kFail : zarConsole_Unbind(code);
        }
        case kIdUnbindCmd: {
            // The argument may be the text of the very bind being removed: keep a copy.
            char text[256];
            std::snprintf(text, sizeof text, "%s", a0);
            for (int code; (code = zarConsole_FindBind(text)) >= 0;) zarConsole_Unbind(code);
            for (int code; (code = zarConsole_FindBind2(text)) >= 0;) zarConsole_Unbind(code);
            return 0;
        }
        default: return 0;
    }
}

CommandList* ListOf(int code) { return InRange(code) ? b.table[code] : nullptr; }
void KeyUp(int code) { zarConsole_OnKeyUp(code); }

const BindModule kModule = {ListOf, Reset, RemoveAll, Command, KeyUp, Forget};

}  // namespace

void InstallBinds() { SetBindModule(&kModule); }

int KeyCodeFromName(const char* name) {
    if (!name || !name[0]) return -1;
    if (!name[1]) {
        // Bytes above 127 are no keys (and never index a table).
        const unsigned char c = static_cast<unsigned char>(name[0]);
        if (c > 127) return -1;
        if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
        for (const KeyName& k : kKeyNames)
            if (k.name[0] == char(c) && !k.name[1]) return k.code;
        return c;
    }
    for (const KeyName& k : kKeyNames)
        if (strcasecmp(k.name, name) == 0) return k.code;
    return -1;
}

namespace {

// The first code from `from` on below 256 whose states differ; 256 when none does. At rest
// every key matches, and one comparison of the rest says so.
int NextDifference(const BYTE* now, const BYTE* remembered, int from) {
    if (std::memcmp(now + from, remembered + from, size_t(256 - from)) == 0) return 256;
    int code = from;
    while (now[code] == remembered[code]) ++code;  // a difference lies ahead
    return code;
}

// A key whose state differs from the remembered one: a press or release for its bind, or
// a press offered to the key-capture hook.
void OfferKey(int code, BYTE state) {
    if (!b.hook) {
        b.remembered[code] = state;
        if (b.table[code]) state ? zarConsole_OnKeyDown(code) : zarConsole_OnKeyUp(code);
    } else if (!state) {
        b.remembered[code] = 0;
    } else if (b.hook(code, b.hookContext)) {
        // Not remembered: a key still down at the next poll fires its bind then.
        b.hook = nullptr;
        b.hookContext = nullptr;
    }
}

}  // namespace

void SetMouseKeyState(int code, int state) {
    if (code >= 256 && code < kKeyCount) b.mouse[code - 256] = static_cast<BYTE>(state);
}

}  // namespace qz::console

using namespace qz::console;

LONG zarConsole_Bind(const char* keyName, const char* text, int secondBind) {
    if (!keyName) return E_FAIL;
    if (std::strcmp(keyName, "???") == 0) return 0;
    const int code = KeyCodeFromName(keyName);
    if (code < 0) {
        zarConsole_Print("Unknown key: %s", keyName);
        return E_FAIL;
    }
    return zarConsole_Bind(code, text, secondBind);
}

LONG zarConsole_Bind(int keyCode, const char* text, int secondBind) {
    if (!IsConsoleInitialized() || !InRange(keyCode)) return E_FAIL;
    if (!text) text = "";
    Free(keyCode);
    auto* list = new CommandList{};
    b.table[keyCode] = list;
    // Errors in the text are reported while it compiles; the bind stands all the same.
    RecordInto(list, text, RecordTarget{RecordTarget::Kind::kBind, keyCode});
    list->text = strdup(text);
    list->secondBind = secondBind;
    return 0;
}

LONG zarConsole_Unbind(int keyCode) {
    if (keyCode == -1) return 0;
    if (!InRange(keyCode)) return E_FAIL;
    Free(keyCode);
    return 0;
}

int zarConsole_FindBind(const char* text) { return FindText(text, 0); }
int zarConsole_FindBind2(const char* text) { return FindText(text, 1); }

const char* zarConsole_GetBind(int keyCode) {
    return InRange(keyCode) && b.table[keyCode] ? b.table[keyCode]->text : nullptr;
}

LONG zarConsole_KeyToString(int keyCode, char* out) {
    if (!out) return E_FAIL;
    if (keyCode < 1 || keyCode >= kKeyCount) {
        std::strcpy(out, "<NA>");
        return 0;
    }
    for (const KeyName& k : kKeyNames)
        if (k.code == keyCode) {
            std::strcpy(out, k.name);
            return 0;
        }
    out[0] = char(keyCode);
    out[1] = 0;
    return 0;
}

LONG zarConsole_OnKeyDown(int keyCode) {
    if (!InRange(keyCode)) return E_FAIL;
    if (!b.table[keyCode]) return 0;
    SetKeyStateCommandRan(0);
    RunDetached(keyCode);
    if (CommandList* now = b.table[keyCode]) now->name[0] = KeyStateCommandRan() ? 1 : 0;
    return 0;
}

LONG zarConsole_OnKeyUp(int keyCode) {
    if (!InRange(keyCode)) return E_FAIL;
    const int outer = KeyUpFlag();
    SetKeyUpFlag(1);
    if (b.table[keyCode] && RanKeyState(b.table[keyCode])) RunDetached(keyCode);
    SetKeyUpFlag(outer);
    return 0;
}

LONG zarConsole_TestBindKeys() {
    if (!b.enabled || !IsConsoleInitialized() || zarConsole_IsVisible()) return 0;
    if (GetActiveWindow() != KernelWindow()) return 0;
    ReadKeyboard();
    int code = 0;
    // With every answer known, only the keys that differ from the remembered states need a
    // look. A bind or the hook may cause key events: from there on the keys are asked.
    if (const BYTE* known = KnownKeyStates()) {
        while ((code = NextDifference(known, b.remembered, code)) < 256) {
            OfferKey(code, known[code]);
            ++code;
            if (!(known = KnownKeyStates())) break;
        }
    }
    for (; code < 256; ++code) {
        const BYTE state = KeyState(code);
        if (state != b.remembered[code]) OfferKey(code, state);
    }
    for (int button = 0; button < 4; ++button) {
        const BYTE state = b.mouse[button];
        if (button >= 2) b.mouse[button] = 0;  // a wheel notch is read once
        if (state != b.remembered[256 + button]) OfferKey(256 + button, state);
    }
    return 0;
}

void zarConsole_EnableBinds(int enable) { b.enabled = enable; }

LONG zarConsole_WaitForKey(ZARCONSOLE_KEYHOOK hook, void* context) {
    if (!IsConsoleInitialized()) return E_FAIL;
    b.hook = hook;
    b.hookContext = context;
    return 0;
}
