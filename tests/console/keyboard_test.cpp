#include <gtest/gtest.h>

#include "input/internal.h"
#include "qz/platform/qzplatform.h"

namespace {

TEST(KeyboardTest, WithoutTheDeviceKeysComeFromTheAsynchronousState) {
    ReleaseKeyboard();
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

TEST(KeyboardTest, SnapshotAnswersMappedKeysArrowsStayAsynchronous) {
    ASSERT_EQ(InitKeyboard(nullptr), 1);
    qzPlatform_SetKeyState('A', TRUE);
    qzPlatform_SetKeyState(VK_HOME, TRUE);
    ReadKeyboard();
    EXPECT_EQ(KeyState('A'), 0x80);
    EXPECT_EQ(KeyState(VK_HOME), 0x80);
    // Released after the poll: the snapshot still has them down until the next poll,
    // while an arrow key is answered at once.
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
    // Mouse buttons have no scan code.
    qzPlatform_SetKeyState(VK_LBUTTON, TRUE);
    EXPECT_EQ(KeyState(VK_LBUTTON), 0x80);
    ReleaseKeyboard();
}

TEST(KeyboardTest, PauseTappedSinceTheLastQuestion) {
    ReleaseKeyboard();
    qzPlatform_SetKeyState(VK_PAUSE, TRUE);
    qzPlatform_SetKeyState(VK_PAUSE, FALSE);
    EXPECT_EQ(KeyState(VK_PAUSE), 0x10);
    EXPECT_EQ(KeyState(VK_PAUSE), 0);
}

}  // namespace
