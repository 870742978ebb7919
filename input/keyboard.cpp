// The keyboard device: one 256-byte scan-code snapshot per poll, with the asynchronous key
// state for the keys the snapshot does not answer.
#include <cstring>

#include "input/internal.h"
#include "qz/platform/qzplatform.h"

namespace {

// DirectInput scan codes of the navigation keys, which the system's virtual-key mapping
// gives without their extended prefix.
constexpr BYTE kDikPrior = 201, kDikNext = 209, kDikEnd = 207, kDikHome = 199, kDikInsert = 210,
               kDikDelete = 211;

struct Keyboard {
    bool initialized = false;
    BYTE snapshot[256] = {};  // by scan code, 0x80 = down
    bool snapshotValid = false;
    BYTE scanCode[256] = {};  // by virtual key; 0 = ask the asynchronous state
} kb;

}  // namespace

int InitKeyboard(HWND /*window*/) {
    ReleaseKeyboard();
    // The platform keeps the scan-code table the system keyboard would deliver; reading it
    // needs no device object, so creation cannot fail here.
    for (int code = 0; code < 256; ++code) {
        switch (code) {
            case VK_PRIOR: kb.scanCode[code] = kDikPrior; break;
            case VK_NEXT: kb.scanCode[code] = kDikNext; break;
            case VK_END: kb.scanCode[code] = kDikEnd; break;
            case VK_HOME: kb.scanCode[code] = kDikHome; break;
            case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN: kb.scanCode[code] = 0; break;
            case VK_INSERT: kb.scanCode[code] = kDikInsert; break;
            case VK_DELETE: kb.scanCode[code] = kDikDelete; break;
            default: kb.scanCode[code] = static_cast<BYTE>(MapVirtualKey(static_cast<UINT>(code), 0)); break;
        }
    }
    kb.initialized = true;
    return 1;
}

void ReleaseKeyboard() {
    kb.initialized = false;
    kb.snapshotValid = false;
    std::memset(kb.snapshot, 0, sizeof kb.snapshot);
}

void ReadKeyboard() {
    if (!kb.initialized) return;
    std::memset(kb.snapshot, 0, sizeof kb.snapshot);
    qzPlatform_GetScanCodeState(kb.snapshot);
    kb.snapshotValid = true;
}

BYTE KeyState(int virtualKey) {
    if (virtualKey == VK_F12) return 0;
    if (virtualKey < 0 || virtualKey > 255) return 0;
    if (kb.snapshotValid && kb.scanCode[virtualKey]) return kb.snapshot[kb.scanCode[virtualKey]];
    SHORT state = GetAsyncKeyState(virtualKey);
    if (virtualKey == VK_PAUSE && state == 1) return 0x10;
    return static_cast<BYTE>((static_cast<USHORT>(state) >> 8) & 0xFF);
}
