// The keyboard device against a scripted DirectInput: what it asks of DirectInput, how each
// failure leaves it, and how it treats a device that keeps losing its input. Linked with the
// input module alone, so the platform functions it calls are the ones below.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "input/internal.h"
#include "qz/platform/dinput8.h"
#include "qz/platform/keyevents.h"

using namespace qz::input;

namespace {

// What the next InitKeyboard meets, and what it did.
struct Script {
    HRESULT create = DI_OK, createDevice = DI_OK, dataFormat = DI_OK, cooperative = DI_OK;
    HRESULT deviceState = DI_OK;
    int inputLostAcquires = 0;  // Acquire answers DIERR_INPUTLOST this many times, then DI_OK
    DWORD version = 0;
    bool rightInterface = false, rightDevice = false, rightFormat = false;
    HWND window = nullptr;
    DWORD flags = 0;
    int acquires = 0, releases = 0;
    BYTE snapshot[256] = {};
    std::map<int, SHORT> async;
} script;

struct FakeDevice final : IDirectInputDevice8 {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return ++script.releases, 0; }
    HRESULT SetDataFormat(LPCDIDATAFORMAT format) override {
        script.rightFormat = format == &c_dfDIKeyboard;
        return script.dataFormat;
    }
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        script.window = window;
        script.flags = flags;
        return script.cooperative;
    }
    HRESULT Acquire() override {
        ++script.acquires;
        if (script.inputLostAcquires < 0) return DIERR_INPUTLOST;  // for ever
        return script.inputLostAcquires > 0 && script.inputLostAcquires-- ? DIERR_INPUTLOST : DI_OK;
    }
    HRESULT Unacquire() override { return DI_OK; }
    HRESULT GetDeviceState(DWORD size, LPVOID data) override {
        if (FAILED(script.deviceState)) return script.deviceState;
        std::memcpy(data, script.snapshot, size);
        return DI_OK;
    }
    HRESULT Poll() override { return DI_OK; }
} device;

struct FakeInput final : IDirectInput8 {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return ++script.releases, 0; }
    HRESULT CreateDevice(REFGUID guid, IDirectInputDevice8** out, IUnknown*) override {
        script.rightDevice = std::memcmp(&guid, &GUID_SysKeyboard, sizeof(GUID)) == 0;
        if (FAILED(script.createDevice)) return script.createDevice;
        *out = &device;
        return DI_OK;
    }
} input;

// Any mapping will do, as long as the device reads the snapshot where it says.
constexpr UINT ScanOf(UINT virtualKey) { return (virtualKey * 7 + 3) & 0xFF; }

}  // namespace

const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, 256, 0, nullptr};

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID riid, void** out, IUnknown*) {
    script.version = version;
    script.rightInterface = std::memcmp(&riid, &IID_IDirectInput8A, sizeof(GUID)) == 0;
    if (FAILED(script.create)) return script.create;
    *out = static_cast<IDirectInput8*>(&input);
    return DI_OK;
}
HMODULE GetModuleHandle(LPCSTR) { return reinterpret_cast<HMODULE>(0x400000); }
UINT MapVirtualKey(UINT code, UINT mapType) { return mapType == 0 ? ScanOf(code) : 0; }
SHORT GetAsyncKeyState(int virtualKey) {
    auto found = script.async.find(virtualKey);
    return found == script.async.end() ? 0 : found->second;
}
// The script changes the asynchronous state without events: a count that never stands
// still keeps every answer asked.
std::uint64_t qz::win::KeyEventCount() {
    static std::uint64_t events = 0;
    return ++events;
}

namespace {

HWND const kWindow = reinterpret_cast<HWND>(0x1234);

class KeyboardDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { script = Script{}; }
    void TearDown() override { ReleaseKeyboard(); }
};

TEST_F(KeyboardDeviceTest, AsksForTheSystemKeyboardNonExclusivelyInTheForeground) {
    ASSERT_EQ(InitKeyboard(kWindow), 1);
    EXPECT_EQ(script.version, 0x0800u);
    EXPECT_TRUE(script.rightInterface);
    EXPECT_TRUE(script.rightDevice);
    EXPECT_TRUE(script.rightFormat);
    EXPECT_EQ(script.window, kWindow);
    EXPECT_EQ(script.flags, 0x16u);
    EXPECT_EQ(script.acquires, 1);
}

TEST_F(KeyboardDeviceTest, TheScanCodeTable) {
    ASSERT_EQ(InitKeyboard(kWindow), 1);
    struct Case {
        int key;
        int scanCode;  // -1: answered from the asynchronous state
    };
    const Case cases[] = {
        {VK_PRIOR, 201}, {VK_NEXT, 209}, {VK_END, 207}, {VK_HOME, 199}, {VK_INSERT, 210}, {VK_DELETE, 211},
        {'A', static_cast<int>(ScanOf('A'))}, {VK_F1, static_cast<int>(ScanOf(VK_F1))},
        {VK_LEFT, -1}, {VK_UP, -1}, {VK_RIGHT, -1}, {VK_DOWN, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        script = Script{};
        script.async[c.key] = static_cast<SHORT>(0x8000);
        if (c.scanCode >= 0) script.snapshot[c.scanCode] = 0x80;
        ReadKeyboard();
        if (c.scanCode >= 0) {
            EXPECT_EQ(KeyState(c.key), 0x80);
            script.async.clear();
            EXPECT_EQ(KeyState(c.key), 0x80) << "from the snapshot";
            script.snapshot[c.scanCode] = 0;
            ReadKeyboard();
            script.async[c.key] = static_cast<SHORT>(0x8000);
            EXPECT_EQ(KeyState(c.key), 0) << "from the snapshot";
        } else {
            EXPECT_EQ(KeyState(c.key), 0x80);
            script.async.clear();
            EXPECT_EQ(KeyState(c.key), 0);
        }
    }
    // F12 is never down; a Pause tapped since the last question answers 0x10.
    script.snapshot[ScanOf(VK_F12)] = 0x80;
    script.async[VK_F12] = static_cast<SHORT>(0x8000);
    ReadKeyboard();
    EXPECT_EQ(KeyState(VK_F12), 0);
    script.snapshot[ScanOf(VK_PAUSE)] = 0;
    script.deviceState = DIERR_INPUTLOST;
    ReadKeyboard();
    script.async[VK_PAUSE] = 1;
    EXPECT_EQ(KeyState(VK_PAUSE), 0x10);
}

TEST_F(KeyboardDeviceTest, AnyFailedStepLeavesTheAsynchronousState) {
    HRESULT Script::*steps[] = {&Script::create, &Script::createDevice, &Script::dataFormat, &Script::cooperative};
    for (HRESULT Script::*step : steps) {
        script = Script{};
        script.*step = step == &Script::cooperative ? E_NOTIMPL : E_FAIL;
        EXPECT_EQ(InitKeyboard(kWindow), 0);
        script.snapshot[ScanOf('K')] = 0x80;
        ReadKeyboard();
        EXPECT_EQ(KeyState('K'), 0);
        script.async['K'] = static_cast<SHORT>(0x8000);
        EXPECT_EQ(KeyState('K'), 0x80);
        ReleaseKeyboard();
    }
}

TEST_F(KeyboardDeviceTest, ALostInputIsAcquiredAgainWithinBounds) {
    ASSERT_EQ(InitKeyboard(kWindow), 1);
    script.deviceState = DIERR_INPUTLOST;
    script.inputLostAcquires = 2;
    script.acquires = 0;
    ReadKeyboard();
    EXPECT_EQ(script.acquires, 3);  // until it stops reporting the lost input
    // A device that never stops reporting it does not hold the frame.
    script.inputLostAcquires = -1;
    script.acquires = 0;
    ReadKeyboard();
    EXPECT_EQ(script.acquires, 16);
    // Meanwhile the keys come from the asynchronous state.
    script.async['Q'] = static_cast<SHORT>(0x8000);
    EXPECT_EQ(KeyState('Q'), 0x80);
}

}  // namespace
