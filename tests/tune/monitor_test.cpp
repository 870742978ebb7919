// Timing keys, the per-period analysis, monitoring runs and the scene geometry, on the
// manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qz/platform/qzplatform.h"
#include "qz/zarTimer.h"
#include "tune/local.h"

namespace {

using qz::tune::State;

// Drives the timer and the analysis by hand, one frame at a time. The timer outlives a test, so
// TearDown restores the speed that a test may have set to 0.
class Monitor : public ::testing::Test {
protected:
    void SetUp() override {
        State() = qz::tune::Monitor{};
        qzPlatform_SetManualClock(TRUE);
        qzPlatform_AdvanceClock(1e6);  // the analysis takes a last time of 0 as "not started"
        zarTimer_SetSpeed(1.0f);
        // Takes up the first second now, so that later updates measure just the frames' own steps.
        zarTimer_Update();
    }
    void TearDown() override {
        zarTimer_SetSpeed(1.0f);
        qzPlatform_SetManualClock(FALSE);
    }
    // One frame of `ms` in which `key` spent `keyMs` in `calls` calls.
    static void Frame(double ms, int key = -1, double keyMs = 0, int calls = 1) {
        // The default key -1 yields a null pointer, which makes a frame without any measured work.
        if (zarTuneKey* k = zarTune_GetKeyStruct(key)) {
            // Keys sum microseconds: 3 ms adds 3000. The sum is made before zarTune_Process, so
            // that the work counts in a period which this very frame closes.
            k->time += keyMs * 1000.0;
            k->calls += calls;
        }
        qzPlatform_AdvanceClock(ms * 1000.0);
        zarTimer_Update();
        zarTune_Process();
    }
};

TEST_F(Monitor, KeyTableHoldsSixtyFourKeysWithNamesCut) {
    const std::string longName(70, 'n');
    EXPECT_EQ(zarTune_CreateKey(longName.c_str()), 0);
    EXPECT_EQ(std::string(zarTune_GetKeyStruct(0)->name), std::string(63, 'n'));
    EXPECT_EQ(zarTune_GetKeyStruct(0)->enabled, 1);
    // Equal names still get separate keys, each with the next index.
    for (int i = 1; i < 64; ++i) ASSERT_EQ(zarTune_CreateKey("k"), i);
    EXPECT_EQ(zarTune_CreateKey("one too many"), -1);
    EXPECT_EQ(zarTune_GetKeyStruct(64), nullptr);
    EXPECT_EQ(zarTune_GetKeyStruct(-1), nullptr);
    EXPECT_NE(zarTune_GetKeyStruct(63), nullptr);
}

TEST_F(Monitor, AnalysisIdlesUntilShownOrMonitoring) {
    const int key = zarTune_CreateKey("work");
    // Longer than the default delay of 1000 ms, so it is the hidden display that prevents the
    // analysis and not a short period.
    Frame(1500, key, 3);
    EXPECT_EQ(State().lastAnalysis, 0u);
    EXPECT_EQ(zarTune_GetKeyStruct(key)->time, 3000.0);  // still the host's sum
}

TEST_F(Monitor, PeriodOfOnePointFiveSecondsIsAnalysedTwoSecondsIsAStall) {
    State().show = 1;
    const int key = zarTune_CreateKey("work");
    Frame(10);  // starts the period
    // The period is still open at exactly 1000 ms and closes at 1500. With the starting frame that
    // makes 4 frames of 375 ms each. The key's 12 ms become 3 ms a frame, or 0.8 percent.
    for (int i = 0; i < 3; ++i) Frame(500, key, 4, 2);  // 1500 ms in 3 frames
    const zarTuneKey* k = zarTune_GetKeyStruct(key);
    EXPECT_FLOAT_EQ(State().frameHistory[0], 1500.0f / 4);  // the starting frame counts too
    EXPECT_FLOAT_EQ(k->history[0], 12.0f / 4);
    EXPECT_FLOAT_EQ(k->milliseconds, 3.0f);
    EXPECT_FLOAT_EQ(k->callsPerFrame, 6.0f / 4);
    EXPECT_FLOAT_EQ(k->percent, 100.0f / 375.0f * 3.0f);
    EXPECT_FLOAT_EQ(zarTune_GetFPS(), 4 / 1.5f);
    EXPECT_FLOAT_EQ(State().historyMaximum, 375.0f);
    EXPECT_EQ(k->time, 0.0);
    EXPECT_EQ(State().historyIndex, 1);

    Frame(2000, key, 50);
    // A stall still uses up a slot of the ring and leaves zeros in it.
    EXPECT_EQ(State().historyIndex, 2);
    EXPECT_EQ(State().frameHistory[1], 0.0f);
    EXPECT_EQ(k->history[1], 0.0f);
    EXPECT_FLOAT_EQ(k->milliseconds, 3.0f);  // nothing stored for the stalled period
}

TEST_F(Monitor, DisabledKeysKeepTheirSums) {
    State().show = 1;
    const int key = zarTune_CreateKey("off");
    zarTune_GetKeyStruct(key)->enabled = 0;
    Frame(10);
    Frame(1100, key, 5);
    // The period was analysed, so the untouched sum is due to the disabled key and not to a
    // missing analysis.
    EXPECT_EQ(State().historyIndex, 1);
    EXPECT_EQ(zarTune_GetKeyStruct(key)->time, 5000.0);
    EXPECT_EQ(zarTune_GetKeyStruct(key)->history[0], 0.0f);
}

TEST_F(Monitor, RelativeReferenceWithoutTimeGivesZeroPercent) {
    State().show = 1;
    const int reference = zarTune_CreateKey("reference");
    const int other = zarTune_CreateKey("other");
    State().relativeKey = reference;
    Frame(10);
    Frame(1100, other, 7);
    // The reference took no time in this period, and dividing by it would give infinity.
    EXPECT_EQ(zarTune_GetKeyStruct(other)->percent, 0.0f);
    EXPECT_FALSE(std::isinf(zarTune_GetKeyStruct(reference)->percent));
    zarTuneKey* ref = zarTune_GetKeyStruct(reference);
    ref->time = 2000;
    ref->calls = 1;
    Frame(1100, other, 5);
    // 5 ms against the reference's 2 ms. The 7 ms of the period before are gone, because the
    // analysis emptied the sum.
    EXPECT_FLOAT_EQ(zarTune_GetKeyStruct(other)->percent, 250.0f);
    EXPECT_FLOAT_EQ(ref->percent, 100.0f);
}

TEST_F(Monitor, MonitoringRunAveragesAndKeepsExtremes) {
    const int key = zarTune_CreateKey("work");
    zarTune_StartMonitor();
    EXPECT_EQ(zarTune_GetMonitorState(), 1);
    Frame(10);
    // Period 1: 2 frames in 1.2 s, the key 30 ms a frame; period 2: 4 frames, the key 10 ms.
    Frame(1200, key, 60, 2);
    for (int i = 0; i < 4; ++i) Frame(300, key, 10, 1);
    const zarTuneKey* k = zarTune_GetKeyStruct(key);
    // Period 1 has 600 ms a frame, so 30 ms are 5 percent. Period 2 has 300 ms a frame, so 10 ms
    // are 3.33 percent.
    const float p1 = 100.0f / 600.0f * 30.0f, p2 = 100.0f / 300.0f * 10.0f;
    EXPECT_FLOAT_EQ(k->minimumPercent, p2);
    EXPECT_FLOAT_EQ(k->maximumPercent, p1);
    zarTune_StopMonitor();
    EXPECT_EQ(zarTune_GetMonitorState(), 0);
    // The mean of the two periods' values, 20 ms, whatever their frame counts; weighted by frames
    // it would be 100 / 6.
    EXPECT_FLOAT_EQ(k->monitorMilliseconds, (30.0f + 10.0f) / 2);
    EXPECT_FLOAT_EQ(k->monitorCalls, 6.0f / 6);
    // The summed key times over the summed frame times, 4.44 percent, and not the mean of 5 and
    // 3.33, which is 4.17.
    EXPECT_NEAR(k->averagePercent, 100.0 / (600.0 + 300.0) * 40.0, 1e-4);
    zarMonitorRes res = {};
    zarTune_GetMonitorRes(&res);
    EXPECT_NEAR(res.averageFPS, 6 / 2.4, 1e-4);
    EXPECT_FLOAT_EQ(res.minimumFPS, 2 / 1.2f);
    EXPECT_FLOAT_EQ(res.maximumFPS, 4 / 1.2f);
    EXPECT_EQ(State().resultsCountdown, 20000);

    // A run that analysed nothing leaves the results as they were.
    zarTune_StartMonitor();
    // Starting a run takes the old results off the display at once.
    EXPECT_EQ(State().resultsCountdown, -1);
    Frame(10);
    zarTune_StopMonitor();
    zarMonitorRes again = {};
    zarTune_GetMonitorRes(&again);
    EXPECT_EQ(again.averageFPS, res.averageFPS);
    EXPECT_EQ(State().resultsCountdown, -1);
}

TEST_F(Monitor, ClearEmptiesHistoriesAndRestartsThePeriod) {
    State().show = 1;
    const int key = zarTune_CreateKey("work");
    Frame(10);
    Frame(1100, key, 5);
    zarTune_Clear();
    EXPECT_EQ(State().historyIndex, 0);
    // 0 stands for "not started", so the next processed frame opens a new period.
    EXPECT_EQ(State().lastAnalysis, 0u);
    EXPECT_EQ(State().frameHistory[0], 0.0f);
    EXPECT_EQ(zarTune_GetKeyStruct(key)->history[0], 0.0f);
}

TEST_F(Monitor, SceneGeometryAveragesPerSecondAndDoesNotWrapWhilePaused) {
    // Speed 0 stops game time while the system clock runs on, so the sums grow over several resets
    // without an average being taken.
    zarTimer_SetSpeed(0.0f);
    for (int i = 0; i < 3; ++i) {
        qzPlatform_AdvanceClock(500e3);
        zarTimer_Update();
        zarTune_ResetSceneInfo();
        // Three times 0x80000000 no longer fits in 32 bits. A wrapped sum would give 536870912
        // after the division by 4 instead of 1610612736.
        zarTune_AddSceneGeom(0x80000000u, 6);
    }
    // Starts at 1, so that the 0 below must have been written by the call.
    ULONG vertices = 1, indices = 1;
    zarTune_GetSceneGeom(&vertices, &indices);
    EXPECT_EQ(vertices, 0u);  // no second of game time has passed
    zarTimer_SetSpeed(1.0f);
    qzPlatform_AdvanceClock(1000e3);
    zarTimer_Update();
    // The fourth reset, now with a full second of game time behind it, forms the average. The sums
    // are divided by all 4 resets, and 18 / 4 is truncated to 4.
    zarTune_ResetSceneInfo();
    zarTune_GetSceneGeom(&vertices, &indices);
    EXPECT_EQ(vertices, (ULONG)(3ull * 0x80000000u / 4));
    EXPECT_EQ(indices, 18u / 4);
    EXPECT_EQ(State().scene.vertices, 0u);
}

}  // namespace
