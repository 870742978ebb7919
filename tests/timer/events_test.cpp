// Timed events, deferred events and the period-crossing query on the manual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qz/platform/qzplatform.h"
#include "qz/zarRandom.h"
#include "qz/zarTimer.h"

namespace {

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

void Record(char* name, void*) { Log().push_back(name); }
void RecordDeferred(void* context) { Log().push_back(static_cast<const char*>(context)); }

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        qzPlatform_SetManualClock(TRUE);
        zarTimer_SetSpeed(1.0f);
        zarTimer_Initialize();
        zarTimer_Update();  // the first update has no step
        Log().clear();
    }
    void TearDown() override {
        for (const char* name : {"a", "b", "c", "e"}) zarTimer_DeleteEvent(name);
        for (LONG id : deferred) zarTimer_CancelDeferredEvent(id);
        zarTimer_SetSpeed(1.0f);
        qzPlatform_SetManualClock(FALSE);
    }
    static void Frame(double ms) {
        qzPlatform_AdvanceClock(ms * 1000.0);
        zarTimer_Update();
    }
    // Fires of `name` during one frame of `ms`.
    static int FiresIn(double ms, const char* name = "e") {
        const size_t before = Log().size();
        Frame(ms);
        int n = 0;
        for (size_t i = before; i < Log().size(); ++i) n += Log()[i] == name;
        return n;
    }
    LONG Defer(LONG delay, const char* tag) {
        const LONG id = zarTimer_CreateDeferredEvent(delay, RecordDeferred, const_cast<char*>(tag));
        deferred.push_back(id);
        return id;
    }
    std::vector<LONG> deferred;
};

TEST_F(Events, PeriodicEventFiresOnWholeIntervalsAndCarriesTheRest) {
    ASSERT_EQ(zarTimer_CreateEvent("e", 100, 0, nullptr, Record, nullptr), 0);
    std::vector<int> fired;
    for (int update = 1; update <= 11; ++update)
        if (FiresIn(30)) fired.push_back(update);
    EXPECT_EQ(fired, (std::vector<int>{4, 7, 11}));

    zarTimer_ResetEvent("e");
    EXPECT_EQ(FiresIn(350), 3);
    EXPECT_EQ(zarTimer_GetEventPhase("e"), 50);  // 50 ms of the 100 carried
}

TEST_F(Events, CreationRulesAndNameLookup) {
    ASSERT_EQ(zarTimer_CreateEvent("e", 100, 0, "", Record, nullptr), 0);
    EXPECT_EQ(zarTimer_CreateEvent("E", 50, 0, nullptr, nullptr, nullptr), E_FAIL);  // case-insensitive
    EXPECT_EQ(zarTimer_FindEvent("E"), 1);
    EXPECT_EQ(zarTimer_IsEventEnabled("e"), 1);
    EXPECT_EQ(zarTimer_DeleteEvent("nothing"), E_FAIL);
    EXPECT_EQ(zarTimer_GetEventPhase("nothing"), 0);
    EXPECT_EQ(zarTimer_IsEventEnabled("nothing"), 0);
    zarTimer_ForceEvent("nothing");  // no effect, no crash

    // A disabled event keeps its elapsed time.
    Frame(60);
    zarTimer_EnableEvent("e", 0);
    EXPECT_EQ(FiresIn(500), 0);
    EXPECT_EQ(zarTimer_GetEventPhase("e"), 60);
    zarTimer_EnableEvent("e", 1);
    EXPECT_EQ(FiresIn(41), 1);

    EXPECT_EQ(zarTimer_DeleteEvent("E"), 0);
    EXPECT_EQ(zarTimer_FindEvent("e"), 0);

    // Names keep 255 characters; the long name still finds (and blocks) its event.
    const std::string longName(300, 'x');
    ASSERT_EQ(zarTimer_CreateEvent(longName.c_str(), 10, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(zarTimer_CreateEvent(longName.c_str(), 10, 0, nullptr, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(zarTimer_DeleteEvent(longName.c_str()), 0);
}

TEST_F(Events, GameSpeedZeroOrNegativeAdvancesNothing) {
    ASSERT_EQ(zarTimer_CreateEvent("e", 100, 0, nullptr, Record, nullptr), 0);
    Defer(0, "once");
    Defer(-1, "every");
    for (float speed : {0.0f, -1.0f}) {
        SCOPED_TRACE(speed);
        zarTimer_SetSpeed(speed);
        for (int i = 0; i < 3; ++i) Frame(200);
        zarTimer_SetSpeed(1.0f);
    }
    EXPECT_EQ(Log(), std::vector<std::string>(6, "every"));
    EXPECT_EQ(zarTimer_GetEventPhase("e"), 0);
    // A delay of 0 runs out at the first update in which game time advances.
    Log().clear();
    Frame(1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"every", "once"}));
}

TEST_F(Events, PhaseIsClampedAndMovesTheNextFiring) {
    ASSERT_EQ(zarTimer_CreateEvent("e", 200, 0, nullptr, Record, nullptr), 0);
    zarTimer_SetEventPhase("e", 50);
    EXPECT_EQ(zarTimer_GetEventPhase("e"), 50);
    EXPECT_EQ(FiresIn(100), 0);
    EXPECT_EQ(FiresIn(1), 1);

    const struct {
        int percent;
        int phase;
        int firesInOneMs;
    } cases[] = {{-1, 0, 0}, {-2147483647, 0, 0}, {150, 100, 1}, {100, 100, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        zarTimer_ResetEvent("e");
        zarTimer_SetEventPhase("e", c.percent);
        EXPECT_EQ(zarTimer_GetEventPhase("e"), c.phase);
        EXPECT_EQ(FiresIn(1), c.firesInOneMs);
    }
}

TEST_F(Events, PeriodZeroFiresOnlyWhenForced) {
    for (int spread : {0, 50}) {
        SCOPED_TRACE(spread);
        ASSERT_EQ(zarTimer_CreateEvent("e", 0, spread, nullptr, Record, nullptr), 0);
        EXPECT_EQ(FiresIn(300), 0);
        EXPECT_EQ(zarTimer_GetEventPhase("e"), 0);
        zarTimer_ForceEvent("e");
        EXPECT_EQ(Log().size(), 1u);
        Log().clear();
        zarTimer_DeleteEvent("e");
    }
}

// Intervals in game milliseconds of a random event, measured by stepping `step` ms a frame.
std::vector<uint64_t> Intervals(int spread, int count, double step = 1.0) {
    std::vector<uint64_t> intervals;
    zarRandom_SRand(7);
    zarTimer_CreateEvent("e", 100, spread, nullptr, Record, nullptr);
    Log().clear();
    uint64_t since = 0;
    // An interval of 0 would stop the event for good: give up after far more than enough.
    for (int frame = 0; frame < 1000000 && (int)intervals.size() < count; ++frame) {
        qzPlatform_AdvanceClock(step * 1000.0);
        zarTimer_Update();
        since += (uint64_t)step;
        if (!Log().empty()) {
            intervals.push_back(since);
            since = 0;
            Log().clear();
        }
    }
    zarTimer_DeleteEvent("e");
    return intervals;
}

TEST_F(Events, SpreadIsClampedAndDrawsFromTheSharedSequence) {
    const std::vector<uint64_t> full = Intervals(100, 200);
    ASSERT_EQ(full.size(), 200u);
    EXPECT_EQ(Intervals(150, 200), full);
    uint64_t lo = UINT64_MAX, hi = 0;
    for (uint64_t v : full) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, 1u);
    EXPECT_LE(hi, 201u);
    EXPECT_LT(lo, 30u);
    EXPECT_GT(hi, 170u);
    // The first firing needs one frame past the interval, which then carries over.
    const std::vector<uint64_t> steady = {101, 100, 100, 100, 100};
    EXPECT_EQ(Intervals(-20, 5), steady);
    EXPECT_EQ(Intervals(0, 5), steady);
}

TEST_F(Events, ADrawnIntervalOfZeroBecomesOneMillisecond) {
    // With spread 100 a draw below 164 of 32767 gives 0 ms: find a seed that draws one.
    ULONG seed = 0;
    for (;; ++seed) {
        zarRandom_SRand(seed);
        if (zarRandom_Rand() < 164) break;
    }
    zarRandom_SRand(seed);
    ASSERT_EQ(zarTimer_CreateEvent("e", 100, 100, nullptr, Record, nullptr), 0);
    EXPECT_EQ(FiresIn(1), 0);
    EXPECT_EQ(FiresIn(1), 1);
}

TEST_F(Events, LongRandomIntervalsDoNotWrap) {
    // Period 100 s, spread 100: the draw times the 200 s range passes 32 bits.
    ULONG seed = 0, r = 0;
    for (;; ++seed) {
        zarRandom_SRand(seed);
        if ((r = zarRandom_Rand()) > 30000) break;
    }
    zarRandom_SRand(seed);
    ASSERT_EQ(zarTimer_CreateEvent("e", 100000, 100, nullptr, Record, nullptr), 0);
    const uint64_t expected = (uint64_t)r * 200000u / 32767u;
    ASSERT_GT((uint64_t)r * 200000u, 0xFFFFFFFFull);
    zarTimer_SetSpeed(1000.0f);  // a 1 ms frame is one game second
    int frames = 1;
    while (FiresIn(1) == 0) ++frames;
    EXPECT_EQ((uint64_t)frames, expected / 1000 + 1);
}

TEST_F(Events, DeferredEventsFireOnceNewestFirstAndCancel) {
    Defer(10, "first");
    Defer(10, "second");
    const LONG cancelled = Defer(10, "cancelled");
    Defer(10, "third");
    EXPECT_EQ(zarTimer_CancelDeferredEvent(cancelled), 0);
    EXPECT_EQ(zarTimer_CancelDeferredEvent(cancelled), E_FAIL);
    Frame(10);  // 0 left: not yet
    EXPECT_TRUE(Log().empty());
    Frame(1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"third", "second", "first"}));
    Frame(100);
    EXPECT_EQ(Log().size(), 3u);
    EXPECT_EQ(zarTimer_CancelDeferredEvent(deferred[0]), E_FAIL);  // fired and gone
    const LONG next = Defer(5, "x");
    EXPECT_EQ(next, deferred[deferred.size() - 2] + 1);
}

TEST_F(Events, IsTimePassedAnswersEveryCallerOfTheCrossingFrame) {
    zarTimer_SetTicks(900, 0);
    zarTimer_SetTime(0.9f, 0);
    EXPECT_EQ(zarTimer_IsTimePassed(1000, 0), 0);  // starts watching
    EXPECT_EQ(zarTimer_IsTimePassed(1000, 0), 0);
    Frame(50);
    EXPECT_EQ(zarTimer_IsTimePassed(1000, 0), 0);
    Frame(100);  // crosses 1000
    EXPECT_EQ(zarTimer_IsTimePassed(1000, 0), 1);
    EXPECT_EQ(zarTimer_IsTimePassed(1000, 0), 1);
    Frame(100);
    EXPECT_EQ(zarTimer_IsTimePassed(1000, 0), 0);
    EXPECT_EQ(zarTimer_IsTimePassed(1000, 0), 0);
    EXPECT_EQ(zarTimer_IsTimePassed(0, 0), 0);
    EXPECT_EQ(zarTimer_IsTimePassed(0, 0), 0);
    // The table grows past its first four entries and keeps the old ones.
    for (ULONG period = 1; period <= 9; ++period) zarTimer_IsTimePassed(period * 7, 0);
    Frame(1000);
    EXPECT_EQ(zarTimer_IsTimePassed(1000, 0), 1);
}

// ---- callbacks that change the lists while they are walked (ASan sees any stale record)

void DeleteSelfAndNext(char* name, void*) {
    Log().push_back(name);
    zarTimer_DeleteEvent(name);
    zarTimer_DeleteEvent("b");
}
void ForceSelf(char* name, void*) {
    Log().push_back(name);
    zarTimer_ForceEvent(name);
}
void ResetSelf(char* name, void*) {
    Log().push_back(name);
    zarTimer_ResetEvent(name);
}
void CreateAnother(char* name, void*) {
    Log().push_back(name);
    zarTimer_CreateEvent("c", 1, 0, nullptr, Record, nullptr);
}

TEST_F(Events, TimedCallbacksMayDeleteForceOrRestartThemselves) {
    ASSERT_EQ(zarTimer_CreateEvent("a", 10, 0, nullptr, DeleteSelfAndNext, nullptr), 0);
    ASSERT_EQ(zarTimer_CreateEvent("b", 10, 0, nullptr, Record, nullptr), 0);
    Frame(50);
    EXPECT_EQ(Log(), std::vector<std::string>{"a"});
    EXPECT_EQ(zarTimer_FindEvent("a") + zarTimer_FindEvent("b"), 0);
    // The name is free again at once.
    EXPECT_EQ(zarTimer_CreateEvent("a", 10, 0, nullptr, ForceSelf, nullptr), 0);
    Log().clear();
    zarTimer_ForceEvent("a");
    EXPECT_EQ(Log().size(), 1u);  // the nested force is ignored
    zarTimer_DeleteEvent("a");

    // Restarted by its own callback: the catch-up stops, the new interval stands.
    ASSERT_EQ(zarTimer_CreateEvent("e", 100, 0, nullptr, ResetSelf, nullptr), 0);
    EXPECT_EQ(FiresIn(350), 1);
    EXPECT_EQ(zarTimer_GetEventPhase("e"), 0);
    zarTimer_DeleteEvent("e");

    // Created by a callback: it starts with the next update, even behind events still due.
    ASSERT_EQ(zarTimer_CreateEvent("a", 10, 0, nullptr, CreateAnother, nullptr), 0);
    ASSERT_EQ(zarTimer_CreateEvent("b", 1000, 0, nullptr, Record, nullptr), 0);
    Log().clear();
    Frame(20);
    EXPECT_EQ(Log(), std::vector<std::string>{"a"});
    EXPECT_EQ(FiresIn(5, "c"), 4);
}

LONG g_ids[2];
void CancelSelfAndNext(void* context) {
    Log().push_back(static_cast<const char*>(context));
    zarTimer_CancelDeferredEvent(g_ids[1]);
    zarTimer_CancelDeferredEvent(g_ids[0]);
}
void DeleteTimed(void*) { zarTimer_DeleteEvent("e"); }

TEST_F(Events, DeferredCallbacksMayCancelThemselvesAndTheNext) {
    g_ids[1] = Defer(-1, "older");
    g_ids[0] = zarTimer_CreateDeferredEvent(-1, CancelSelfAndNext, const_cast<char*>("newer"));
    deferred.push_back(g_ids[0]);
    Frame(10);
    Frame(10);
    EXPECT_EQ(Log(), std::vector<std::string>{"newer"});
    EXPECT_EQ(zarTimer_CancelDeferredEvent(g_ids[0]), E_FAIL);

    // A deferred callback that deletes a timed event outside any timed walk.
    ASSERT_EQ(zarTimer_CreateEvent("e", 5, 0, nullptr, Record, nullptr), 0);
    deferred.push_back(zarTimer_CreateDeferredEvent(0, DeleteTimed, nullptr));
    Frame(1);
    EXPECT_EQ(zarTimer_FindEvent("e"), 0);
}

}  // namespace
