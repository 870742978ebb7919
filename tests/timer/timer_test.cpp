// Clocks, speed, pause and speed animation, driven by the platform's manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qz/platform/qzplatform.h"
#include "qz/zarTimer.h"

namespace {

// Each test runs in its own process under ctest; the fixture also settles the state that
// survives zarTimer_Initialize so that the binary can run all tests in one process.
class Timer : public ::testing::Test {
protected:
    void SetUp() override {
        qzPlatform_SetManualClock(TRUE);
        zarTimer_AbortAnimation();
        zarTimer_Resume();
        zarTimer_SetSpeed(1.0f);
        zarTimer_Initialize();
    }
    void TearDown() override { qzPlatform_SetManualClock(FALSE); }
    static void Frame(double ms) {
        qzPlatform_AdvanceClock(ms * 1000.0);
        zarTimer_Update();
    }
};

TEST_F(Timer, FirstUpdateHasNoStep) {
    if (zarTimer_GetSystemTick() != 0xFFFFFFFFu) GTEST_SKIP() << "needs a fresh process";
    qzPlatform_AdvanceClock(5'000'000.0);
    zarTimer_Update();
    EXPECT_EQ(zarTimer_GetFrame(), 1u);
    EXPECT_EQ(zarTimer_GetSystemDeltaTicks(), 0u);
    EXPECT_EQ(zarTimer_GetTicks(0), 0u);
    EXPECT_EQ(zarTimer_GetTime(1), 0.0f);
    Frame(40);
    EXPECT_EQ(zarTimer_GetFrame(), 2u);
    EXPECT_EQ(zarTimer_GetSystemDeltaTicks(), 40u);
    EXPECT_FLOAT_EQ(zarTimer_GetSystemDeltaTime(), 0.04f);
    EXPECT_EQ(zarTimer_GetDeltaTicks(0), 40u);
    // Ticks are the accumulated float seconds times 1000, truncated: 0.04f is a little less
    // than 0.04, so the 40 ms step reads 39 ticks.
    EXPECT_EQ(zarTimer_GetTime(0), 0.04f);
    EXPECT_EQ(zarTimer_GetTicks(0), 39u);
}

TEST_F(Timer, ChannelSpeedsScaleTheStep) {
    zarTimer_Update();
    zarTimer_SetSpeed(0.5f);
    zarTimer_SetSpeed2(0, 2.0f);
    zarTimer_SetSpeed2(1, 0.0f);
    Frame(40);
    EXPECT_EQ(zarTimer_GetDeltaTicks(0), 40u);
    EXPECT_FLOAT_EQ(zarTimer_GetDeltaTime(0), 0.04f);
    EXPECT_EQ(zarTimer_GetDeltaTicks(1), 0u);
    EXPECT_EQ(zarTimer_GetTime(1), 0.0f);
    // Ticks come from the accumulated seconds, not from the truncated steps: 30 frames of
    // 1/3 game ms each have a step of 0 ticks, yet the clock moves on by 10 ms.
    zarTimer_SetSpeed2(0, 1.0f / 3.0f * 2.0f);
    float seconds = zarTimer_GetTime(0);
    for (int i = 0; i < 30; ++i) {
        Frame(1);
        EXPECT_EQ(zarTimer_GetDeltaTicks(0), 0u);
        seconds += (float)((long double)1 * (1.0f / 3.0f * 2.0f) * 0.5f * 0.001L);
    }
    EXPECT_EQ(zarTimer_GetTime(0), seconds);
    EXPECT_EQ(zarTimer_GetTicks(0), (ULONG)((double)seconds * 1000.0));
    EXPECT_GE(zarTimer_GetTicks(0), 48u);
}

TEST_F(Timer, NegativeSpeedNeverRunsTimeBackwards) {
    zarTimer_Update();
    Frame(100);
    float before = zarTimer_GetTime(0);
    zarTimer_SetSpeed(-1.0f);
    Frame(40);
    EXPECT_EQ(zarTimer_GetDeltaTicks(0), (ULONG)-40);
    EXPECT_EQ(zarTimer_GetDeltaTime(0), 0.0f);
    EXPECT_EQ(zarTimer_GetTime(0), before);
}

TEST_F(Timer, PauseResumeAndIsPaused) {
    zarTimer_SetSpeed(0.75f);
    zarTimer_Pause();
    zarTimer_Pause();  // the second pause must not remember speed 0
    EXPECT_EQ(zarTimer_IsPaused(), 1);
    zarTimer_Resume();
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 0.75f);
    zarTimer_Resume();
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 0.75f);

    zarTimer_SetSpeed(0.0f);
    EXPECT_EQ(zarTimer_IsPaused(), 1);  // speed 0 is a pause whatever the flag says
    zarTimer_SetSpeed(1.0f);
    zarTimer_Pause();
    zarTimer_SetSpeed(1.0f);
    EXPECT_EQ(zarTimer_IsPaused(), 0);
}

TEST_F(Timer, SettersClampSteps) {
    zarTimer_SetDeltaTicks(500, 0);
    EXPECT_EQ(zarTimer_GetDeltaTicks(0), 500u);
    zarTimer_SetDeltaTicks(501, 0);
    EXPECT_EQ(zarTimer_GetDeltaTicks(0), 0u);
    zarTimer_SetDeltaTime(-0.5f, 1);
    EXPECT_EQ(zarTimer_GetDeltaTime(1), 0.0f);
    zarTimer_SetTime(2.5f, 1);
    EXPECT_EQ(zarTimer_GetTime(1), 2.5f);
    // Channels outside 0 and 1 are ignored, not written past the table.
    zarTimer_SetTicks(7, 2);
    EXPECT_EQ(zarTimer_GetTicks(2), 0u);
}

TEST_F(Timer, AnimationRampsHoldsAndReturns) {
    zarTimer_Update();
    zarTimer_AnimateSpeed(0.25f, 500, 1000, 2000);
    EXPECT_EQ(zarTimer_GetAnimation(), 1);
    Frame(250);
    EXPECT_NEAR(zarTimer_GetSpeed(), 0.625f, 1e-5);
    EXPECT_NEAR(zarTimer_GetAnimProgress(), 0.5f, 1e-5);
    Frame(251);  // past the ramp: the target exactly, then the hold
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 0.25f);
    Frame(1000);
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 0.25f);
    Frame(1001);  // hold over
    Frame(500);   // half-way back
    EXPECT_NEAR(zarTimer_GetSpeed(), 0.625f, 1e-5);
    Frame(501);
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 1.0f);
    EXPECT_EQ(zarTimer_GetAnimation(), 0);
}

TEST_F(Timer, AnimationWithoutReturnStaysAtTarget) {
    zarTimer_Update();
    zarTimer_AnimateSpeed(0.25f, 500, 0xFFFFFFFF, 0xFFFFFFFF);
    Frame(600);
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 0.25f);
    EXPECT_EQ(zarTimer_GetAnimation(), 0);
    // A zero-length ramp completes at the next update instead of dividing by zero.
    zarTimer_AnimateSpeed(2.0f, 0, 0xFFFFFFFF, 0xFFFFFFFF);
    Frame(10);
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 2.0f);
}

// A phase of length 0 is complete at the first update that reaches it.
TEST_F(Timer, ZeroLengthPhasesEachTakeOneUpdate) {
    zarTimer_Update();
    zarTimer_SetSpeed(0.8f);
    zarTimer_AnimateSpeed(0.5f, 0, 0, 0);
    const struct {
        float speed;
        int running;
    } steps[] = {{0.5f, 1}, {0.5f, 1}, {0.8f, 0}};  // ramp, hold, return
    for (const auto& step : steps) {
        Frame(0);
        EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), step.speed);
        EXPECT_EQ(zarTimer_GetAnimation(), step.running);
    }
}

// Without an animation there is no start speed to go back to: the speed stays.
TEST_F(Timer, AbortOrPauseWithoutAnAnimationKeepTheSpeed) {
    zarTimer_SetSpeed(0.7f);
    zarTimer_AbortAnimation();
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 0.7f);
    zarTimer_PauseAnimation(1);
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 0.7f);
    zarTimer_Update();
    zarTimer_AnimateSpeed(0.2f, 100, 0xFFFFFFFF, 0xFFFFFFFF);
    Frame(200);  // ended at its target
    zarTimer_AbortAnimation();
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 0.2f);
}

TEST_F(Timer, AbortAndPauseAnimationRestoreTheStartSpeed) {
    zarTimer_Update();
    zarTimer_AnimateSpeed(0.0f, 1000, 0xFFFFFFFF, 0xFFFFFFFF);
    Frame(500);
    EXPECT_NEAR(zarTimer_GetSpeed(), 0.5f, 1e-5);
    zarTimer_PauseAnimation(1);
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 1.0f);
    Frame(5000);  // frozen: no progress while paused
    EXPECT_EQ(zarTimer_GetAnimation(), 1);
    zarTimer_PauseAnimation(0);
    Frame(250);  // continues from 500 ms
    EXPECT_NEAR(zarTimer_GetSpeed(), 0.25f, 1e-5);
    zarTimer_AbortAnimation();
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 1.0f);
    EXPECT_EQ(zarTimer_GetAnimation(), 0);
    EXPECT_EQ(zarTimer_GetAnimProgress(), 0.0f);
}

TEST_F(Timer, InitializeResetsOnlyTheChannels) {
    zarTimer_Update();
    Frame(100);
    ULONG frame = zarTimer_GetFrame();
    zarTimer_SetSpeed(0.5f);
    zarTimer_SetSpeed2(1, 3.0f);
    zarTimer_Initialize();
    EXPECT_EQ(zarTimer_GetTicks(0), 0u);
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed2(1), 1.0f);
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 0.5f);
    EXPECT_EQ(zarTimer_GetFrame(), frame);
    EXPECT_NE(zarTimer_GetSystemTick(), 0xFFFFFFFFu);
}

TEST_F(Timer, SystemClockFollowsTheCounter) {
    double before = zarTimer_GetSystemMicroSeconds();
    qzPlatform_AdvanceClock(2500.0);
    EXPECT_NEAR(zarTimer_GetSystemMicroSeconds() - before, 2500.0, 1.0);
    ULONG ms = zarTimer_GetSystemMilliSeconds();
    qzPlatform_AdvanceClock(1000.0);
    EXPECT_EQ(zarTimer_GetSystemMilliSeconds() - ms, 1u);
}

}  // namespace

// ---- the Timer's console commands and the sound line, through the real console

#include "console/internal.h"
#include "timer/internal.h"

namespace {

std::string g_soundLine;

LONG FrequencyFactor(ULONG, int argc, char** argv) {
    g_soundLine = argc > 0 ? argv[0] : "";
    return 0;
}

class TimerCommands : public Timer {
protected:
    void SetUp() override {
        Timer::SetUp();
        qz::console::InitCommandRegistry();
        qz::timer::RegisterCommands();
        zarConsole_RegisterCommand("sound", "FrequencyFactor", 1, FrequencyFactor, 0, 0, 0);
        g_soundLine.clear();
    }
};

TEST_F(TimerCommands, SpeedChangesReachTheSoundSystem) {
    // The speed times 100, truncated: 0.29f is a little under 0.29.
    const struct {
        float speed;
        const char* percent;
    } cases[] = {{0.5f, "50"}, {1.5f, "150"}, {0.29f, "28"}, {-0.25f, "-25"}};
    for (const auto& c : cases) {
        zarTimer_SetSpeed(c.speed);
        EXPECT_EQ(g_soundLine, c.percent) << c.speed;
    }
    zarTimer_SetSpeed(0.5f);
    EXPECT_EQ(g_soundLine, "50");
    zarTimer_Pause();
    EXPECT_EQ(g_soundLine, "0");
    zarConsole_ExecuteString("Timer:AffectSounds 0");
    g_soundLine = "unchanged";
    zarTimer_Resume();
    EXPECT_EQ(g_soundLine, "unchanged");
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 0.5f);
}

std::string g_printed;
int CapturePrint(char* text) {
    g_printed += text;
    return 1;
}

TEST_F(TimerCommands, SpeedReportsPrintPercentages) {
    zarConsole_Initialize();
    zarConsole_EnableInvisibleOutput(1);
    zarConsole_SetOutput(CapturePrint);
    zarTimer_SetSpeed(0.125f);
    zarTimer_SetSpeed2(1, 2.5f);
    const struct {
        const char* line;
        const char* printed;
    } cases[] = {{"Timer:GetSpeed", "\tSpeed = 12.50%"}, {"Timer:GetSpeed2 1", "\tSpeed = 250.00%"}};
    for (const auto& c : cases) {
        g_printed.clear();
        zarConsole_ExecuteString(c.line);
        EXPECT_NE(g_printed.find(c.printed), std::string::npos) << c.line << ": " << g_printed;
    }
    zarConsole_SetOutput(nullptr);
    zarConsole_Finalize();
}

TEST_F(TimerCommands, CommandsDriveSpeedPauseAndAnimation) {
    zarConsole_ExecuteString("Timer:SetSpeed 25");
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 0.25f);
    zarConsole_ExecuteString("Timer:SetSpeed2 1 300");
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed2(1), 3.0f);
    zarTimer_LockPause(1);
    zarConsole_ExecuteString("Timer:Pause");
    EXPECT_EQ(zarTimer_IsPaused(), 0);  // a locked pause is not the console's
    zarTimer_LockPause(0);
    zarConsole_ExecuteString("Timer:Pause");
    EXPECT_EQ(zarTimer_IsPaused(), 1);
    zarConsole_ExecuteString("Timer:Resume");
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 0.25f);
    zarTimer_Update();
    zarConsole_ExecuteString("Timer:AnimateSpeed 100 1000");  // back and hold absent
    EXPECT_EQ(zarTimer_GetAnimation(), 1);
    qzPlatform_AdvanceClock(2'000'000.0);
    zarTimer_Update();
    EXPECT_FLOAT_EQ(zarTimer_GetSpeed(), 1.0f);
    EXPECT_EQ(zarTimer_GetAnimation(), 0);
}

}  // namespace
