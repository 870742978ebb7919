#include <gtest/gtest.h>

#include "input/internal.h"
#include "qz/platform/dinput8.h"
#include "qz/platform/qzplatform.h"

using namespace qz::input;

namespace {

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "KeyboardTest";
        RegisterClass(&wc);
        window = CreateWindow("KeyboardTest", "keys", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        qzPlatform_ActivateWindow(window, TRUE);
        SetActiveWindow(window);
    }
    void TearDown() override {
        ReleaseKeyboard();
        DestroyWindow(window);
    }
    HWND window = nullptr;
};

TEST_F(KeyboardTest, WithoutTheDeviceKeysComeFromTheAsynchronousState) {
    qzPlatform_SetKeyboardAvailable(FALSE);
    EXPECT_EQ(InitKeyboard(window), 0);
    qzPlatform_SetKeyboardAvailable(TRUE);
    ReadKeyboard();
    for (int key : {int('A'), int('7'), VK_LEFT, VK_HOME}) {
        qzPlatform_SetKeyState(key, TRUE);
        EXPECT_EQ(KeyState(key), 0x80) << key;
        qzPlatform_SetKeyState(key, FALSE);
        EXPECT_EQ(KeyState(key), 0) << key;
    }
    qzPlatform_SetKeyState(VK_F12, TRUE);
    EXPECT_EQ(KeyState(VK_F12), 0);
    qzPlatform_SetKeyState(VK_F12, FALSE);
}

TEST_F(KeyboardTest, SnapshotAnswersMappedKeysArrowsStayAsynchronous) {
    ASSERT_EQ(InitKeyboard(window), 1);
    qzPlatform_SetKeyState('A', TRUE);
    qzPlatform_SetKeyState(VK_HOME, TRUE);
    ReadKeyboard();
    EXPECT_EQ(KeyState('A'), 0x80);
    EXPECT_EQ(KeyState(VK_HOME), 0x80);
    // Released after the poll: the snapshot has them down until the next poll, while an
    // arrow key is answered at once.
    qzPlatform_SetKeyState('A', FALSE);
    qzPlatform_SetKeyState(VK_HOME, FALSE);
    qzPlatform_SetKeyState(VK_UP, TRUE);
    EXPECT_EQ(KeyState('A'), 0x80);
    EXPECT_EQ(KeyState(VK_UP), 0x80);
    ReadKeyboard();
    EXPECT_EQ(KeyState('A'), 0);
    EXPECT_EQ(KeyState(VK_HOME), 0);
    qzPlatform_SetKeyState(VK_UP, FALSE);
    qzPlatform_SetKeyState(VK_F12, TRUE);
    ReadKeyboard();
    EXPECT_EQ(KeyState(VK_F12), 0);
    qzPlatform_SetKeyState(VK_F12, FALSE);
    // Mouse buttons have no scan code.
    qzPlatform_SetKeyState(VK_LBUTTON, TRUE);
    EXPECT_EQ(KeyState(VK_LBUTTON), 0x80);
    qzPlatform_SetKeyState(VK_LBUTTON, FALSE);
}

TEST_F(KeyboardTest, AFailedReadFallsBackForThatPoll) {
    ASSERT_EQ(InitKeyboard(window), 1);
    ReadKeyboard();
    qzPlatform_ActivateWindow(window, FALSE);
    SetActiveWindow(nullptr);
    ReadKeyboard();  // the focus is gone: the read fails
    qzPlatform_SetKeyState('B', TRUE);
    EXPECT_EQ(KeyState('B'), 0x80);  // asynchronous, not the stale snapshot
    qzPlatform_SetKeyState('B', FALSE);
    EXPECT_EQ(KeyState('B'), 0);

    qzPlatform_ActivateWindow(window, TRUE);
    SetActiveWindow(window);
    ReadKeyboard();  // re-acquires
    ReadKeyboard();
    qzPlatform_SetKeyState('B', TRUE);
    EXPECT_EQ(KeyState('B'), 0) << "answered from the snapshot again";
    ReadKeyboard();
    EXPECT_EQ(KeyState('B'), 0x80);
    qzPlatform_SetKeyState('B', FALSE);
}

TEST_F(KeyboardTest, PauseTappedSinceTheLastQuestion) {
    ASSERT_EQ(InitKeyboard(window), 1);
    ReadKeyboard();
    qzPlatform_SetKeyState(VK_PAUSE, TRUE);
    qzPlatform_SetKeyState(VK_PAUSE, FALSE);
    EXPECT_EQ(KeyState(VK_PAUSE), 0x10);
    EXPECT_EQ(KeyState(VK_PAUSE), 0);
}

}  // namespace
