// The timed-event commands of module "Timer", and event command lines, through the console.
#include "tests/console/fixture.h"
#include "qz/platform/qzplatform.h"
#include "qz/zarTimer.h"
#include "timer/internal.h"

namespace {

// Drives the timed-event commands as console text and checks them through timer queries, console
// output and the calls that Probe records. The clock is manual, so event time passes only in
// Frame, which makes firing counts and phases exact. Events share the name "tick", which TearDown
// deletes even when a failed assertion ends a test early.
class EventCommands : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        qz::timer::RegisterEventCommands();
        zarConsole_RegisterCommand("Probe", 1, RecordingHandler, 9001, 1, 0);
        qzPlatform_SetManualClock(TRUE);
        // Takes up the clock's starting point, so that the first Frame measures only its own step.
        zarTimer_Update();
    }
    void TearDown() override {
        zarTimer_DeleteEvent("tick");
        qzPlatform_SetManualClock(FALSE);
        ConsoleTest::TearDown();
    }
    static void Frame(double ms) {
        // The clock advances in microseconds: 250 ms goes in as 250000.
        qzPlatform_AdvanceClock(ms * 1000.0);
        zarTimer_Update();
    }
};

TEST_F(EventCommands, CreatedEventRunsItsCommandLine) {
    EXPECT_EQ(zarConsole_ExecuteString("Timer:CreateEvent tick 100 0 \"Probe fired; Probe again\""), 0);
    EXPECT_EQ(zarTimer_FindEvent("tick"), 1);
    Frame(250);
    // 250 ms holds two whole intervals of 100, with 50 left over. The assertion also guards the
    // indexing below.
    ASSERT_EQ(Calls().size(), 4u);  // two firings, two sub-commands each
    EXPECT_EQ(Calls()[0].args, std::vector<std::string>{"fired"});
    EXPECT_EQ(Calls()[3].args, std::vector<std::string>{"again"});

    TakeOutput();
    // Names match without regard to case, so this collides with the living "tick".
    zarConsole_ExecuteString("Timer:CreateEvent TICK 5 0 Probe");
    EXPECT_NE(TakeOutput().find("Event creation failed"), std::string::npos);
}

TEST_F(EventCommands, EachCommandActsOnTheNamedEvent) {
    zarConsole_ExecuteString("Timer:CreateEvent tick 200 0 Probe");
    zarConsole_ExecuteString("Timer:SetEventPhase tick 25");
    TakeOutput();
    zarConsole_ExecuteString("Timer:GetEventPhase tick");
    EXPECT_NE(TakeOutput().find("\tPhase = 25%"), std::string::npos);
    zarConsole_ExecuteString("Timer:SetupEvent tick 10 0");
    EXPECT_EQ(zarTimer_GetEventPhase("tick"), 0);
    zarConsole_ExecuteString("Timer:EnableEvent tick 0");
    EXPECT_EQ(zarTimer_IsEventEnabled("tick"), 0);
    // Forcing works on a disabled event too; no time has passed, so the one call is this one.
    zarConsole_ExecuteString("Timer:ForceEvent tick");
    EXPECT_EQ(Calls().size(), 1u);
    Frame(5);
    zarConsole_ExecuteString("Timer:EnableEvent tick 1");
    Frame(5);
    // Only the enabled frame counts: 5 of 10 ms is 50%.
    EXPECT_EQ(zarTimer_GetEventPhase("tick"), 50);
    zarConsole_ExecuteString("Timer:ResetEvent tick");
    EXPECT_EQ(zarTimer_GetEventPhase("tick"), 0);
    zarConsole_ExecuteString("Timer:DeleteEvent tick");
    EXPECT_EQ(zarTimer_FindEvent("tick"), 0);
}

TEST_F(EventCommands, UnknownEventIsRefused) {
    for (const char* line : {"Timer:DeleteEvent nope", "Timer:SetupEvent nope 1 0", "Timer:SetEventPhase nope 1",
                             "Timer:GetEventPhase nope", "Timer:EnableEvent nope 1", "Timer:ForceEvent nope",
                             "Timer:ResetEvent nope"}) {
        SCOPED_TRACE(line);
        // Drops the previous command's error, which would otherwise satisfy the search below.
        TakeOutput();
        EXPECT_EQ(zarConsole_ExecuteString(line), -100);
        EXPECT_NE(TakeOutput().find("\tERROR: Event 'nope' not found"), std::string::npos);
    }
}

}  // namespace
