#include <gtest/gtest.h>

#include "qz/platform/dinput8.h"
#include "qz/platform/qzplatform.h"

namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASS wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "kbd";
        RegisterClass(&wc);
        window = CreateWindow("kbd", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(DirectInput8Create(GetModuleHandle(nullptr), 0x0800, IID_IDirectInput8A,
                                     reinterpret_cast<void**>(&input), nullptr),
                  DI_OK);
    }
    void TearDown() override {
        if (input) input->Release();
        DestroyWindow(window);
    }
    // The console's set-up sequence.
    IDirectInputDevice8* OpenKeyboard() {
        IDirectInputDevice8* device = nullptr;
        EXPECT_EQ(input->CreateDevice(GUID_SysKeyboard, &device, nullptr), DI_OK);
        if (!device) return nullptr;
        EXPECT_EQ(device->SetDataFormat(&c_dfDIKeyboard), DI_OK);
        EXPECT_EQ(device->SetCooperativeLevel(window, 0x16), DI_OK);
        EXPECT_EQ(device->Acquire(), DI_OK);
        return device;
    }
    HWND window = nullptr;
    IDirectInput8* input = nullptr;
};

TEST_F(Keyboard, SnapshotReadsTheKeyTable) {
    IDirectInputDevice8* kbd = OpenKeyboard();
    ASSERT_NE(kbd, nullptr);
    BYTE state[256];
    qzPlatform_KeyEvent(VK_OEM_3, TRUE);
    qzPlatform_SetKeyState(VK_NEXT, TRUE);
    ASSERT_EQ(kbd->GetDeviceState(sizeof state, state), DI_OK);
    EXPECT_EQ(state[DIK_GRAVE], 0x80);
    EXPECT_EQ(state[DIK_NEXT], 0x80);
    EXPECT_EQ(state[DIK_A], 0);
    qzPlatform_KeyEvent(VK_OEM_3, FALSE);
    ASSERT_EQ(kbd->GetDeviceState(sizeof state, state), DI_OK);
    EXPECT_EQ(state[DIK_GRAVE], 0);
    EXPECT_EQ(kbd->GetDeviceState(16, state), DIERR_INVALIDPARAM) << "the keyboard format is 256 bytes";
    qzPlatform_SetKeyState(VK_NEXT, FALSE);
    kbd->Unacquire();
    EXPECT_EQ(kbd->GetDeviceState(sizeof state, state), DIERR_NOTACQUIRED);
    EXPECT_EQ(kbd->Release(), 0u);
}

TEST_F(Keyboard, LosingTheFocusLosesTheDeviceUntilReacquired) {
    IDirectInputDevice8* kbd = OpenKeyboard();
    ASSERT_NE(kbd, nullptr);
    BYTE state[256];
    qzPlatform_ActivateWindow(window, FALSE);
    EXPECT_EQ(kbd->GetDeviceState(sizeof state, state), DIERR_INPUTLOST);
    // A caller that re-acquires while the answer is DIERR_INPUTLOST must come to an end.
    EXPECT_EQ(kbd->Acquire(), DIERR_OTHERAPPHASPRIO);
    EXPECT_EQ(kbd->GetDeviceState(sizeof state, state), DIERR_NOTACQUIRED);
    qzPlatform_ActivateWindow(window, TRUE);
    EXPECT_EQ(kbd->Acquire(), DI_OK);
    EXPECT_EQ(kbd->GetDeviceState(sizeof state, state), DI_OK);
    kbd->Release();
}

TEST_F(Keyboard, CreationAndConfigurationErrors) {
    void* other = nullptr;
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &other, nullptr), DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, GUID_SysKeyboard, &other, nullptr), DIERR_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    IDirectInputDevice8* device = nullptr;
    EXPECT_EQ(input->CreateDevice(GUID_SysMouse, &device, nullptr), DIERR_DEVICENOTREG);
    qzPlatform_SetKeyboardAvailable(FALSE);
    EXPECT_EQ(input->CreateDevice(GUID_SysKeyboard, &device, nullptr), DIERR_DEVICENOTREG);
    qzPlatform_SetKeyboardAvailable(TRUE);

    ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &device, nullptr), DI_OK);
    EXPECT_EQ(device->Acquire(), DIERR_INVALIDPARAM) << "no data format yet";
    DIDATAFORMAT wrong = c_dfDIKeyboard;
    wrong.dwDataSize = 16;
    EXPECT_EQ(device->SetDataFormat(&wrong), DIERR_INVALIDPARAM);
    EXPECT_EQ(device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_BACKGROUND), DIERR_UNSUPPORTED);
    EXPECT_EQ(device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
              DIERR_INVALIDPARAM);
    EXPECT_EQ(device->SetCooperativeLevel(nullptr, 0x16), DIERR_INVALIDPARAM) << "foreground needs a window";

    // The device holds its DirectInput object.
    EXPECT_EQ(input->Release(), 1u);
    input = nullptr;
    EXPECT_EQ(device->Release(), 0u);
}

}  // namespace
