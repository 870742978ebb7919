#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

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


// What happens between two polls, and what the poll then answers for every key.
struct Step {
    enum Kind { kSet, kHostAsks, kFocus, kAskOne } kind;  // kAskOne: a poll that asks one key
    int key;
    bool on;
};
using Frame = std::vector<Step>;
using Answers = std::array<BYTE, 256>;

// A key event that changes nothing (key 255 is no key and stays up) still moves the
// platform's count, so that every asynchronous key is asked as if nothing were kept.
void ForceAsking() { qzPlatform_SetKeyState(0xFF, FALSE); }

std::vector<Answers> Play(HWND window, const std::vector<Frame>& frames, bool forceAsking, int* knownPolls) {
    std::vector<Answers> polls;
    *knownPolls = 0;
    for (const Frame& frame : frames) {
        for (const Step& step : frame) {
            switch (step.kind) {
                case Step::kSet: qzPlatform_SetKeyState(step.key, step.on); break;
                case Step::kHostAsks: GetAsyncKeyState(step.key); break;
                case Step::kFocus:
                    qzPlatform_ActivateWindow(window, step.on);
                    SetActiveWindow(step.on ? window : nullptr);
                    break;
                case Step::kAskOne:
                    ReadKeyboard();
                    KeyState(step.key);
                    break;
            }
        }
        if (forceAsking) ForceAsking();
        ReadKeyboard();
        Answers answers{};
        const BYTE* known = KnownKeyStates();
        if (known) ++*knownPolls;
        for (int code = 0; code < 256; ++code) answers[code] = KeyState(code);
        if (known) {
            EXPECT_EQ(std::memcmp(known, answers.data(), 256), 0) << "poll " << polls.size();
        }
        polls.push_back(answers);
    }
    return polls;
}

TEST_F(KeyboardTest, KeptAnswersAreTheAnswersOfAskingEveryKey) {
    ASSERT_EQ(InitKeyboard(window), 1);
    using S = Step;
    const std::vector<Frame> frames = {
        {},
        {{S::kSet, VK_UP, true}},  // an asynchronous key
        {},
        {{S::kSet, VK_UP, false}},
        {{S::kSet, VK_UP, true}, {S::kSet, VK_UP, false}},  // pressed and released within a frame
        {},
        {{S::kSet, VK_PAUSE, true}, {S::kSet, VK_PAUSE, false}},  // a tapped Pause answers 0x10 once
        {},
        {{S::kSet, VK_PAUSE, true}, {S::kSet, VK_PAUSE, false}, {S::kHostAsks, VK_PAUSE, false}},
        {{S::kSet, VK_UP, true}, {S::kHostAsks, VK_UP, false}},
        {{S::kHostAsks, VK_UP, false}, {S::kHostAsks, VK_PAUSE, false}},  // the host asks, no event
        {},
        {{S::kSet, VK_LBUTTON, true}, {S::kSet, 'A', true}, {S::kSet, VK_LSHIFT, true}},
        {{S::kSet, VK_LSHIFT, true}},  // a repeat: no change of state, a press all the same
        {},
        {{S::kFocus, 0, false}},  // the snapshot fails: every key is asked
        {},
        {{S::kSet, 'B', true}},
        {},
        {{S::kFocus, 0, true}},
        {},
        {},
        {{S::kSet, VK_UP, false}, {S::kSet, VK_LBUTTON, false}, {S::kSet, 'A', false}, {S::kSet, 'B', false},
         {S::kSet, VK_LSHIFT, false}},
        {},
        {{S::kSet, VK_PAUSE, true}, {S::kSet, VK_PAUSE, false}, {S::kAskOne, 'A', false}},  // not every key asked
        {},
    };
    int askedKnown = 0, keptKnown = 0;
    const std::vector<Answers> asked = Play(window, frames, true, &askedKnown);
    const std::vector<Answers> kept = Play(window, frames, false, &keptKnown);
    EXPECT_EQ(askedKnown, 0);
    EXPECT_GE(keptKnown, 8) << "the quiet polls answer from what was kept";
    ASSERT_EQ(asked.size(), kept.size());
    for (size_t poll = 0; poll < asked.size(); ++poll)
        for (int code = 0; code < 256; ++code)
            EXPECT_EQ(int(kept[poll][code]), int(asked[poll][code])) << "poll " << poll << ", key " << code;
    // The frames show what they are meant to.
    EXPECT_EQ(asked[1][VK_UP], 0x80);
    EXPECT_EQ(asked[4][VK_UP], 0);
    EXPECT_EQ(asked[6][VK_PAUSE], 0x10);
    EXPECT_EQ(asked[7][VK_PAUSE], 0);
    EXPECT_EQ(asked[8][VK_PAUSE], 0) << "the host took the press";
    EXPECT_EQ(asked[17]['B'], 0x80);
    EXPECT_EQ(asked[24][VK_PAUSE], 0x10);
    EXPECT_EQ(asked[12][VK_SHIFT], 0x80);
}

}  // namespace
