// The "Tune" console commands.
#include "tests/console/fixture.h"
#include "tune/local.h"

namespace {

using qz::tune::State;

// Starts each test from a default-constructed monitor with three keys at indices 0 to 2. The
// commands number keys from 1, so "one" is key 1 on the console and Enabled(0) here.
class TuneCommands : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        State() = qz::tune::Monitor{};
        zarTune_Initialize();
        for (const char* name : {"one", "two", "three"}) zarTune_CreateKey(name);
        // Drops what the setup printed, so that a test's first TakeOutput holds just its own
        // command's answer.
        TakeOutput();
    }
    static int Enabled(int index) { return zarTune_GetKeyStruct(index)->enabled; }
};

TEST_F(TuneCommands, EnableAndDisableStopAtTheFirstInvalidKey) {
    zarConsole_ExecuteString("Tune:DAll");
    EXPECT_EQ(Enabled(0) + Enabled(1) + Enabled(2), 0);
    // Key 2 is index 1 and gets enabled. Key 99 becomes index 98, which ends the command, so key 3
    // after it stays disabled. The message names the index, not the number typed.
    zarConsole_ExecuteString("Tune:EnableKeys 2 99 3");
    EXPECT_EQ(TakeOutput(), "\nInvalid key: '98'");
    EXPECT_EQ(Enabled(1), 1);
    EXPECT_EQ(Enabled(2), 0);
    zarConsole_ExecuteString("Tune:EnableKeys 0");
    EXPECT_EQ(TakeOutput(), "\nInvalid key: '-1'");
    zarConsole_ExecuteString("Tune:EAll");
    zarConsole_ExecuteString("Tune:DisableKeys 1 3");
    // Each key has its own decimal digit, so 10 means that index 1 is enabled and indices 0 and 2
    // are not.
    EXPECT_EQ(Enabled(0) + Enabled(1) * 10 + Enabled(2) * 100, 10);
}

TEST_F(TuneCommands, RelativeKeyStaysEnabled) {
    zarConsole_ExecuteString("Tune:Relative 1");
    EXPECT_EQ(State().relativeKey, 0);
    // Index 0 is the reference for the percentages, so neither DAll nor DisableKeys may switch it
    // off.
    zarConsole_ExecuteString("Tune:DAll");
    EXPECT_EQ(Enabled(0), 1);
    zarConsole_ExecuteString("Tune:DisableKeys 1 2");
    EXPECT_EQ(Enabled(0), 1);
    EXPECT_EQ(Enabled(1), 0);
    zarConsole_ExecuteString("Tune:Relative 0");
    EXPECT_EQ(State().relativeKey, qz::tune::kNoKey);
    zarConsole_ExecuteString("Tune:Relative 4");
    EXPECT_EQ(State().relativeKey, qz::tune::kNoKey);
    // With no reference set, index 0 has lost its protection and is disabled like the others.
    zarConsole_ExecuteString("Tune:DAll");
    EXPECT_EQ(Enabled(0), 0);
}

TEST_F(TuneCommands, SettingsAndTheirAnswers) {
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"Tune:AnalyseDelay", "\nAnalyze delay = 1000 msec"},
        {"Tune:AnalyseDelay 250", "\nAnalyze delay = 250 msec"},
        {"Tune:Scale 1.5", "\nScale = 1.500000"},
        {"Tune:Filter", "Display filter = 0.00"},
        {"Tune:Filter 2.5", "Display filter = 2.50"},
        {"Tune:Print", "1: one\n2: two\n3: three\n"},
    };
    // The cases share one state and run in order: the first reads the default delay of 1000 before
    // the second changes it. The checks after the loop rely on the values set here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        zarConsole_ExecuteString(c.line);
        EXPECT_EQ(TakeOutput(), c.answer);
    }
    EXPECT_EQ(State().delay, 250u);
    EXPECT_FLOAT_EQ(State().graphScale, 1.5f);
    EXPECT_FLOAT_EQ(State().filter, 2.5f);

    zarConsole_ExecuteString("Tune:Show 1; Tune:Graph 1; Tune:Precents 1; Tune:Rect 5 6 7 8; Tune:Results");
    EXPECT_EQ(State().show + State().graph + State().percents, 3);
    EXPECT_EQ(State().rect.x + State().rect.y + State().rect.width + State().rect.height, 26.0f);
    EXPECT_EQ(State().resultsCountdown, 20000);
}

TEST_F(TuneCommands, MonitorCommandsStartAndStopARun) {
    zarConsole_ExecuteString("Tune:StartMonitor");
    EXPECT_EQ(zarTune_GetMonitorState(), 1);
    // The minimum starts far above usual percentages, so that the first analysed period replaces
    // it.
    EXPECT_EQ(zarTune_GetKeyStruct(1)->minimumPercent, 100000.0f);
    zarConsole_ExecuteString("Tune:StopMonitor");
    EXPECT_EQ(zarTune_GetMonitorState(), 0);
    State().historyIndex = 5;
    zarConsole_ExecuteString("Tune:Clear");
    EXPECT_EQ(State().historyIndex, 0);
}

}  // namespace
