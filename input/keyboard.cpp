// The keyboard device: one 256-byte scan-code snapshot per poll from the DirectInput system
// keyboard, with the asynchronous key state for the keys the snapshot does not answer and
// for every key while the device is missing or its last read failed.
#include <cstring>

#include "input/internal.h"
#include "qz/platform/dinput8.h"

namespace {

struct Keyboard {
    IDirectInput8A* input = nullptr;
    IDirectInputDevice8A* device = nullptr;
    bool initialized = false;  // created, configured and acquired
    BYTE snapshot[256] = {};   // by scan code, 0x80 = down
    bool snapshotValid = false;
    BYTE scanCode[256] = {};   // by virtual key; 0 = ask the asynchronous state
} kb;

// A device that keeps reporting a lost input must not hold the frame forever.
constexpr int kMaxReacquire = 16;

BYTE TableEntry(int code) {
    switch (code) {
        case VK_PRIOR: return DIK_PRIOR;
        case VK_NEXT: return DIK_NEXT;
        case VK_END: return DIK_END;
        case VK_HOME: return DIK_HOME;
        case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN: return 0;  // always asynchronous
        case VK_INSERT: return DIK_INSERT;
        case VK_DELETE: return DIK_DELETE;
        default: return static_cast<BYTE>(MapVirtualKey(static_cast<UINT>(code), 0));
    }
}

}  // namespace

namespace qz::input {

int InitKeyboard(HWND window) {
    ReleaseKeyboard();
    if (FAILED(DirectInput8Create(GetModuleHandle(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                  reinterpret_cast<void**>(&kb.input), nullptr)))
        return 0;
    if (FAILED(kb.input->CreateDevice(GUID_SysKeyboard, &kb.device, nullptr))) return 0;
    if (FAILED(kb.device->SetDataFormat(&c_dfDIKeyboard))) return 0;
    if (FAILED(kb.device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY)))
        return 0;
    kb.device->Acquire();  // may fail without the focus; reads re-acquire
    for (int code = 0; code < 256; ++code) kb.scanCode[code] = TableEntry(code);
    kb.initialized = true;
    return 1;
}

void ReleaseKeyboard() {
    if (kb.device) {
        kb.device->Unacquire();
        kb.device->Release();
        kb.device = nullptr;
    }
    if (kb.input) {
        kb.input->Release();
        kb.input = nullptr;
    }
    kb.initialized = false;
    kb.snapshotValid = false;
    std::memset(kb.snapshot, 0, sizeof kb.snapshot);
}

void ReadKeyboard() {
    if (!kb.initialized) return;
    std::memset(kb.snapshot, 0, sizeof kb.snapshot);
    kb.snapshotValid = false;
    if (SUCCEEDED(kb.device->GetDeviceState(sizeof kb.snapshot, kb.snapshot))) {
        kb.snapshotValid = true;
        return;
    }
    std::memset(kb.snapshot, 0, sizeof kb.snapshot);
    for (int i = 0; i < kMaxReacquire && kb.device->Acquire() == DIERR_INPUTLOST; ++i) {
    }
}

BYTE KeyState(int virtualKey) {
    if (virtualKey == VK_F12) return 0;
    if (virtualKey < 0 || virtualKey > 255) return 0;
    if (kb.snapshotValid && kb.scanCode[virtualKey]) return kb.snapshot[kb.scanCode[virtualKey]];
    SHORT state = GetAsyncKeyState(virtualKey);
    if (virtualKey == VK_PAUSE && state == 1) return 0x10;
    return static_cast<BYTE>((static_cast<USHORT>(state) >> 8) & 0xFF);
}

}  // namespace qz::input
