// The keyboard device: one 256-byte scan-code snapshot per poll from the DirectInput system
// keyboard, with the asynchronous key state for the keys the snapshot does not answer and
// for every key while the device is missing or its last read failed.
//
// Asking the asynchronous state is most of a poll's cost, and a frame without key events
// would ask it the same questions again. The platform counts key events; once every
// asynchronous key has been asked with the count standing still, their answers can only be
// the down bits just read (the presses are taken), and they are kept until the count moves.
#include <cstdint>
#include <cstring>

#include "input/internal.h"
#include "qz/platform/dinput8.h"
#include "qz/platform/keyevents.h"

namespace {

struct Keyboard {
    IDirectInput8A* input = nullptr;
    IDirectInputDevice8A* device = nullptr;
    bool initialized = false;  // created, configured and acquired
    BYTE snapshot[256] = {};   // by scan code, 0x80 = down
    bool snapshotValid = false;
    BYTE scanCode[256] = {};   // by virtual key; 0 = ask the asynchronous state
    int asyncWithSnapshot = 0; // keys a valid snapshot leaves to the asynchronous state

    // Keys asked since the pass opened at a poll; a pass that asked all of them without the
    // count moving lets the next poll settle.
    std::uint32_t pass = 0;  // 0: none open
    std::uint32_t askedIn[256] = {};
    int asked = 0;
    std::uint64_t passEvents = 0;
    bool passSnapshotValid = false;
    BYTE down[256] = {};  // each asynchronous key's high byte when last asked

    // Settled: no key event since the last complete pass; answers holds every key's answer.
    bool settled = false;
    std::uint64_t settledEvents = 0;
    BYTE answers[256] = {};
    BYTE answersSnapshot[256] = {};  // the snapshot answers was built from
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

// The keys that are asked of the asynchronous state (F12 never is).
int AsyncKeyCount() { return kb.snapshotValid ? kb.asyncWithSnapshot : 255; }

void Unsettle() {
    kb.settled = false;
    kb.pass = 0;
}

void OpenPass(std::uint64_t events) {
    if (++kb.pass == 0) {  // wrapped: old marks could pass for new ones
        std::memset(kb.askedIn, 0, sizeof kb.askedIn);
        kb.pass = 1;
    }
    kb.asked = 0;
    kb.passEvents = events;
    kb.passSnapshotValid = kb.snapshotValid;
}

void BuildAnswers() {
    for (int code = 0; code < 256; ++code) {
        const BYTE scan = kb.snapshotValid ? kb.scanCode[code] : 0;
        kb.answers[code] = scan ? kb.snapshot[scan] : kb.down[code];
    }
    kb.answers[VK_F12] = 0;
    std::memcpy(kb.answersSnapshot, kb.snapshot, sizeof kb.snapshot);
}

BYTE AskAsync(int virtualKey) {
    const SHORT state = GetAsyncKeyState(virtualKey);
    // Asked again with no event since, the key answers its high byte alone: bit 0, the press,
    // is taken now.
    const BYTE high = static_cast<BYTE>((static_cast<USHORT>(state) >> 8) & 0xFF);
    kb.down[virtualKey] = high;
    if (kb.pass && kb.askedIn[virtualKey] != kb.pass) {
        kb.askedIn[virtualKey] = kb.pass;
        ++kb.asked;
    }
    if (virtualKey == VK_PAUSE && state == 1) return 0x10;
    return high;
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
    kb.asyncWithSnapshot = 0;
    for (int code = 0; code < 256; ++code) {
        kb.scanCode[code] = TableEntry(code);
        if (!kb.scanCode[code] && code != VK_F12) ++kb.asyncWithSnapshot;
    }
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
    Unsettle();
}

void ReadKeyboard() {
    // Taken before anything is read: an event while the keys are asked moves it past this.
    const std::uint64_t events = qz::win::KeyEventCount();
    if (kb.initialized) {
        std::memset(kb.snapshot, 0, sizeof kb.snapshot);
        kb.snapshotValid = false;
        if (SUCCEEDED(kb.device->GetDeviceState(sizeof kb.snapshot, kb.snapshot))) {
            kb.snapshotValid = true;
        } else {
            std::memset(kb.snapshot, 0, sizeof kb.snapshot);
            for (int i = 0; i < kMaxReacquire && kb.device->Acquire() == DIERR_INPUTLOST; ++i) {
            }
        }
    }
    // A change of snapshot validity changes which keys are asked.
    const bool sameKeys = kb.snapshotValid == kb.passSnapshotValid;
    if (kb.settled) {
        kb.settled = events == kb.settledEvents && sameKeys;
        if (kb.settled && std::memcmp(kb.answersSnapshot, kb.snapshot, sizeof kb.snapshot) != 0) BuildAnswers();
    } else if (kb.pass && events == kb.passEvents && sameKeys && kb.asked == AsyncKeyCount()) {
        kb.settled = true;
        kb.settledEvents = events;
        BuildAnswers();
    }
    if (!kb.settled) OpenPass(events);
}

BYTE KeyState(int virtualKey) {
    if (virtualKey == VK_F12) return 0;
    if (virtualKey < 0 || virtualKey > 255) return 0;
    if (kb.snapshotValid && kb.scanCode[virtualKey]) return kb.snapshot[kb.scanCode[virtualKey]];
    if (kb.settled && qz::win::KeyEventCount() == kb.settledEvents) return kb.down[virtualKey];
    return AskAsync(virtualKey);
}

const BYTE* KnownKeyStates() {
    return kb.settled && qz::win::KeyEventCount() == kb.settledEvents ? kb.answers : nullptr;
}

}  // namespace qz::input
