// The key tables: asynchronous virtual-key state, the DirectInput-style scan-code snapshot,
// and the translation of virtual keys to scan codes and characters (US layout).
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/win/local.h"
#include "qz/platform/keyevents.h"
#include "qz/platform/qzplatform.h"

namespace qz::win {
namespace {

struct KeyEntry {
    BYTE vk;
    BYTE dik;      // DirectInput code; extended keys have 0x80 set
    BYTE plain;    // character without shift (0 when none)
    BYTE shifted;  // character with shift
};

// Physical keys of a US keyboard, by virtual key. Letters and digits are added in code.
constexpr KeyEntry kKeys[] = {
    {VK_ESCAPE, 0x01, 0x1B, 0x1B},   {VK_BACK, 0x0E, 0x08, 0x08},     {VK_TAB, 0x0F, 0x09, 0x09},
    {VK_RETURN, 0x1C, 0x0D, 0x0D},   {VK_SPACE, 0x39, ' ', ' '},      {VK_OEM_MINUS, 0x0C, '-', '_'},
    {VK_OEM_PLUS, 0x0D, '=', '+'},   {VK_OEM_4, 0x1A, '[', '{'},      {VK_OEM_6, 0x1B, ']', '}'},
    {VK_OEM_1, 0x27, ';', ':'},      {VK_OEM_7, 0x28, '\'', '"'},     {VK_OEM_3, 0x29, '`', '~'},
    {VK_OEM_5, 0x2B, '\\', '|'},     {VK_OEM_COMMA, 0x33, ',', '<'},  {VK_OEM_PERIOD, 0x34, '.', '>'},
    {VK_OEM_2, 0x35, '/', '?'},      {VK_OEM_102, 0x56, '\\', '|'},   {VK_LSHIFT, 0x2A, 0, 0},
    {VK_RSHIFT, 0x36, 0, 0},         {VK_LCONTROL, 0x1D, 0, 0},       {VK_RCONTROL, 0x9D, 0, 0},
    {VK_LMENU, 0x38, 0, 0},          {VK_RMENU, 0xB8, 0, 0},          {VK_SHIFT, 0x2A, 0, 0},
    {VK_CONTROL, 0x1D, 0, 0},        {VK_MENU, 0x38, 0, 0},           {VK_CAPITAL, 0x3A, 0, 0},
    {VK_NUMLOCK, 0x45, 0, 0},        {VK_SCROLL, 0x46, 0, 0},         {VK_MULTIPLY, 0x37, '*', '*'},
    {VK_SUBTRACT, 0x4A, '-', '-'},   {VK_ADD, 0x4E, '+', '+'},        {VK_DECIMAL, 0x53, '.', '.'},
    {VK_DIVIDE, 0xB5, '/', '/'},     {VK_NUMPAD7, 0x47, '7', '7'},    {VK_NUMPAD8, 0x48, '8', '8'},
    {VK_NUMPAD9, 0x49, '9', '9'},    {VK_NUMPAD4, 0x4B, '4', '4'},    {VK_NUMPAD5, 0x4C, '5', '5'},
    {VK_NUMPAD6, 0x4D, '6', '6'},    {VK_NUMPAD1, 0x4F, '1', '1'},    {VK_NUMPAD2, 0x50, '2', '2'},
    {VK_NUMPAD3, 0x51, '3', '3'},    {VK_NUMPAD0, 0x52, '0', '0'},    {VK_F1, 0x3B, 0, 0},
    {VK_F2, 0x3C, 0, 0},             {VK_F3, 0x3D, 0, 0},             {VK_F4, 0x3E, 0, 0},
    {VK_F5, 0x3F, 0, 0},             {VK_F6, 0x40, 0, 0},             {VK_F7, 0x41, 0, 0},
    {VK_F8, 0x42, 0, 0},             {VK_F9, 0x43, 0, 0},             {VK_F10, 0x44, 0, 0},
    {VK_F11, 0x57, 0, 0},            {VK_F12, 0x58, 0, 0},            {VK_F13, 0x64, 0, 0},
    {VK_F14, 0x65, 0, 0},            {VK_F15, 0x66, 0, 0},            {VK_PAUSE, 0xC5, 0, 0},
    {VK_SNAPSHOT, 0xB7, 0, 0},       {VK_HOME, 0xC7, 0, 0},           {VK_UP, 0xC8, 0, 0},
    {VK_PRIOR, 0xC9, 0, 0},          {VK_LEFT, 0xCB, 0, 0},           {VK_RIGHT, 0xCD, 0, 0},
    {VK_END, 0xCF, 0, 0},            {VK_DOWN, 0xD0, 0, 0},           {VK_NEXT, 0xD1, 0, 0},
    {VK_INSERT, 0xD2, 0, 0},         {VK_DELETE, 0xD3, 0, 0},         {VK_LWIN, 0xDB, 0, 0},
    {VK_RWIN, 0xDC, 0, 0},           {VK_APPS, 0xDD, 0, 0},
};

constexpr char kDigitShift[] = ")!@#$%^&*(";
constexpr BYTE kDigitDik[] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
constexpr BYTE kLetterDik[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

struct Tables {
    KeyEntry byVk[256]{};
    BYTE vkByDik[256]{};
    Tables() {
        for (const KeyEntry& k : kKeys) byVk[k.vk] = k;
        for (int d = 0; d < 10; ++d) byVk['0' + d] = KeyEntry{BYTE('0' + d), kDigitDik[d], BYTE('0' + d), BYTE(kDigitShift[d])};
        for (int l = 0; l < 26; ++l) byVk['A' + l] = KeyEntry{BYTE('A' + l), kLetterDik[l], BYTE('a' + l), BYTE('A' + l)};
        // Reverse map prefers the specific left/right keys over the generic ones.
        for (int vk = 255; vk > 0; --vk)
            if (byVk[vk].dik && vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) vkByDik[byVk[vk].dik] = BYTE(vk);
    }
};
const Tables& T() {
    static const Tables t;
    return t;
}

struct KeyState {
    std::mutex lock;  // writers; GetAsyncKeyState, polled for every key each frame, reads without it
    std::atomic<bool> down[256]{};
    std::atomic<bool> pressedSinceQuery[256]{};
    bool toggled[256]{};
    BYTE scan[256]{};
    // Bumped after the flags of each event are written (release), so that a reader which
    // sees the new count also sees the flags.
    std::atomic<std::uint64_t> events{0};
};
KeyState& S() {
    static KeyState* s = new KeyState;
    return *s;
}

// Generic modifier = either of its sides. Caller holds the lock.
void UpdateGeneric(KeyState& s) {
    s.down[VK_SHIFT] = s.down[VK_LSHIFT] || s.down[VK_RSHIFT];
    s.down[VK_CONTROL] = s.down[VK_LCONTROL] || s.down[VK_RCONTROL];
    s.down[VK_MENU] = s.down[VK_LMENU] || s.down[VK_RMENU];
}

int GenericKey(int vk) {
    switch (vk) {
        case VK_LSHIFT:
        case VK_RSHIFT: return VK_SHIFT;
        case VK_LCONTROL:
        case VK_RCONTROL: return VK_CONTROL;
        case VK_LMENU:
        case VK_RMENU: return VK_MENU;
        default: return vk;
    }
}

}  // namespace

int SpecificKey(int vk) {
    switch (vk) {
        case VK_SHIFT: return VK_LSHIFT;
        case VK_CONTROL: return VK_LCONTROL;
        case VK_MENU: return VK_LMENU;
        default: return vk;
    }
}

BYTE ScanCodeOf(int vk) { return (vk > 0 && vk < 256) ? T().byVk[SpecificKey(vk)].dik : 0; }

bool SetKey(int vk, bool down) {
    if (vk <= 0 || vk > 255) return false;
    KeyState& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    int specific = SpecificKey(vk);
    bool wasDown = s.down[specific];
    const bool fresh = down && !wasDown;
    if (fresh) {
        s.pressedSinceQuery[specific] = true;
        s.toggled[specific] = !s.toggled[specific];
    }
    s.down[specific] = down;
    UpdateGeneric(s);
    if (down) {
        // A press of either side is also a press of the generic modifier. Each mark is stored
        // once: polls take marks without the lock, and one between two stores of the same
        // mark would answer one press twice.
        if (vk != specific || !fresh) s.pressedSinceQuery[vk] = true;
        if (int generic = GenericKey(specific); generic != specific && generic != vk) s.pressedSinceQuery[generic] = true;
    }
    if (BYTE dik = T().byVk[specific].dik) s.scan[dik] = down ? 0x80 : 0;
    s.events.fetch_add(1, std::memory_order_release);
    return wasDown;
}

std::uint64_t KeyEventCount() { return S().events.load(std::memory_order_acquire); }

bool IsKeyDown(int vk) {
    if (vk <= 0 || vk > 255) return false;
    KeyState& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.down[vk];
}

UINT CharOf(int vk) {
    if (vk <= 0 || vk > 255) return 0;
    const KeyEntry& k = T().byVk[vk];
    const bool shift = IsKeyDown(VK_SHIFT);
    const bool ctrl = IsKeyDown(VK_CONTROL);
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl) return UINT(vk - 'A' + 1);  // control characters, as Windows gives them
        KeyState& s = S();
        bool caps;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            caps = s.toggled[VK_CAPITAL];
        }
        return (shift != caps) ? k.shifted : k.plain;
    }
    if (ctrl && k.plain > 0x20) return 0;
    return shift ? k.shifted : k.plain;
}

}  // namespace qz::win

using namespace qz::win;

SHORT GetAsyncKeyState(int virtualKey) {
    if (virtualKey <= 0 || virtualKey > 255) return 0;
    KeyState& s = S();
    // The press is taken (and cleared) only when there is one, so that a poll of keys at
    // rest writes nothing.
    std::atomic<bool>& pressed = s.pressedSinceQuery[virtualKey];
    const bool wasPressed = pressed.load(std::memory_order_relaxed) && pressed.exchange(false);
    return SHORT((s.down[virtualKey].load(std::memory_order_relaxed) ? 0x8000 : 0) | (wasPressed ? 1 : 0));
}

SHORT GetKeyState(int virtualKey) {
    if (virtualKey <= 0 || virtualKey > 255) return 0;
    KeyState& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    int specific = SpecificKey(virtualKey);
    return SHORT((s.down[virtualKey] ? 0x8000 : 0) | (s.toggled[specific] ? 1 : 0));
}

UINT MapVirtualKey(UINT code, UINT mapType) {
    switch (mapType) {
        case MAPVK_VK_TO_VSC:
            if (code == VK_PAUSE) return 0;
            return code < 256 ? T().byVk[SpecificKey(int(code))].dik : 0;
        case MAPVK_VSC_TO_VK:
        case MAPVK_VSC_TO_VK_EX: {
            if (code >= 256) return 0;
            UINT vk = T().vkByDik[code];
            if (mapType == MAPVK_VSC_TO_VK) {
                if (vk == VK_LSHIFT || vk == VK_RSHIFT) return VK_SHIFT;
                if (vk == VK_LCONTROL || vk == VK_RCONTROL) return VK_CONTROL;
                if (vk == VK_LMENU || vk == VK_RMENU) return VK_MENU;
            }
            return vk;
        }
        case MAPVK_VK_TO_CHAR:
            if (code >= 256) return 0;
            return (code >= 'A' && code <= 'Z') ? code : T().byVk[code].plain;
        default:
            return 0;
    }
}

void qzPlatform_SetKeyState(int virtualKey, BOOL down) { SetKey(virtualKey, down != 0); }

void qzPlatform_GetScanCodeState(BYTE state[256]) {
    if (!state) return;
    KeyState& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    std::memcpy(state, s.scan, 256);
}
