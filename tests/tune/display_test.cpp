// What the monitor's display would draw: the graph's lines and the text lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qz/platform/qzplatform.h"
#include "qz/zarTimer.h"
#include "tune/local.h"

namespace {

using qz::tune::GraphLine;
using qz::tune::State;

// One recorded text call. The text is copied into a string, so a record stays valid whatever
// happens to the pointer that was passed.
struct Drawn {
    float x, y;
    ULONG color;
    std::string text;
};
// RecordText is a plain function pointer and gets no context argument, so the records live in one
// static list. It outlasts a test, which is why SetUp clears it.
std::vector<Drawn>& Texts() {
    static std::vector<Drawn> texts;
    return texts;
}
LONG RecordText(float x, float y, ULONG color, const char* text) {
    Texts().push_back({x, y, color, text});
    return 0;
}
// Twice the width and half the height of the 1024 by 768 virtual screen, so swapped or unscaled
// axes would show.
LONG WindowSize(ULONG* width, ULONG* height) {
    *width = 2048;
    *height = 384;
    return 0;
}

// Fills the monitor's state by hand and checks the planned lines, without running an analysis.
// TearDown removes the host, so that later tests don't draw into this recorder.
class Display : public ::testing::Test {
protected:
    void SetUp() override {
        State() = qz::tune::Monitor{};
        Texts().clear();
    }
    void TearDown() override { qz::tune::SetDisplayHost(nullptr); }
    // A key that the last period measured.
    static int Key(const char* name, float ms, float calls, float percent) {
        const int index = zarTune_CreateKey(name);
        zarTuneKey* k = zarTune_GetKeyStruct(index);
        k->milliseconds = ms;
        k->callsPerFrame = calls;
        k->percent = percent;
        // All slots get the same value, so the key's history line is flat wherever the ring
        // starts.
        for (float& h : k->history) h = ms;
        return index;
    }
};

// Below 42 ms a line is drawn for each 2 ms that fits, plus the one at 0: a maximum of 10 gives 0,
// 2, 4, 6, 8 and 10, so 6 lines. From 42 on the step is a twentieth of the maximum, 2.1 ms at 42,
// which keeps the count at 21.
TEST_F(Display, GridLinesTwoMillisecondsApartBelowFortyTwoThenTwentyOneAtFivePercent) {
    const struct {
        float maximum;
        size_t lines;
        float step;
    } cases[] = {{1.0f, 1, 2.0f}, {10.0f, 6, 2.0f}, {41.9f, 21, 2.0f}, {42.0f, 21, 2.1f}, {100.0f, 21, 5.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maximum);
        State().historyMaximum = c.maximum;
        const std::vector<GraphLine> lines = qz::tune::PlanGraph(1024, 768);
        const GraphLine& grid = lines[0];
        EXPECT_FALSE(grid.strip);
        EXPECT_EQ(grid.color, 0xFF808080u);
        // The grid is not a strip: points 2i and 2i + 1 are the left and right ends of line i.
        ASSERT_EQ(grid.points.size(), 2 * c.lines);
        for (size_t i = 0; i < c.lines; ++i) {
            const float y = 210.0f - 200.0f * std::min(1.0f, (float)i * c.step / c.maximum);
            EXPECT_NEAR(grid.points[2 * i].y, y, 1e-3);
            EXPECT_FLOAT_EQ(grid.points[2 * i].x, 10.0f);
            EXPECT_FLOAT_EQ(grid.points[2 * i + 1].x, 410.0f);
        }
    }
}

TEST_F(Display, GraphFollowsTheRectangleTheWindowAndTheScale) {
    State().historyMaximum = 20.0f;
    // Virtual x 100 to 400 and y 50 to 150. The 2048 by 384 window doubles x and halves y, so the
    // frame runs from 200 to 800 and from 25 to 75.
    State().rect = {100, 50, 300, 100};
    State().graphScale = 2.0f;
    State().frameHistory[0] = 5.0f;  // oldest when the index is 0
    State().frameHistory[99] = 15.0f;
    const std::vector<GraphLine> lines = qz::tune::PlanGraph(2048, 384);
    ASSERT_EQ(lines.size(), 3u);  // grid, frame, frame time
    const GraphLine& frame = lines[1];
    // Five points close the rectangle. Point 0 is the bottom left corner and point 2 the top right
    // one.
    ASSERT_EQ(frame.points.size(), 5u);
    EXPECT_FLOAT_EQ(frame.points[0].x, 200.0f);
    EXPECT_FLOAT_EQ(frame.points[0].y, 75.0f);
    EXPECT_FLOAT_EQ(frame.points[2].x, 800.0f);
    EXPECT_FLOAT_EQ(frame.points[2].y, 25.0f);
    const GraphLine& history = lines[2];
    EXPECT_TRUE(history.strip);
    EXPECT_EQ(history.color, 0xFFFFFFFFu);
    ASSERT_EQ(history.points.size(), 100u);
    // 5 ms at scale 2 counts as 10 of the maximum 20, which is half the height: virtual y 100,
    // window y 50.
    EXPECT_FLOAT_EQ(history.points[0].y, (150.0f - 100.0f * 0.5f) * 0.5f);
    EXPECT_FLOAT_EQ(history.points[99].y, 25.0f);  // 15 ms at scale 2 is cut at the top

    // The ring is drawn oldest first, from the current slot on.
    State().historyIndex = 99;
    EXPECT_FLOAT_EQ(qz::tune::PlanGraph(2048, 384)[2].points[0].y, 25.0f);
}

// The keys get indices 0 to 4 in the order of creation. The filter of 5 is inclusive: 5 percent
// passes and 4 does not.
TEST_F(Display, OnlyEnabledKeysThatWereCalledAndPassTheFilterAreShown) {
    Key("shown", 2.0f, 1.0f, 10.0f);
    Key("uncalled", 2.0f, 0.0f, 10.0f);
    const int off = Key("disabled", 2.0f, 1.0f, 10.0f);
    zarTune_GetKeyStruct(off)->enabled = 0;
    Key("filtered", 2.0f, 3.0f, 4.0f);
    Key("at filter", 2.0f, 3.0f, 5.0f);
    State().filter = 5.0f;
    const std::vector<GraphLine> lines = qz::tune::PlanGraph(1024, 768);
    ASSERT_EQ(lines.size(), 5u);  // grid, frame, two keys, frame time
    // Colours follow the key's index and not its place among the drawn lines, so hiding a key
    // leaves the other colours unchanged.
    EXPECT_EQ(lines[2].color, 0xFFFF0000u);  // key 0's colour
    EXPECT_EQ(lines[3].color, 0xFF00FFFFu);  // key 4's colour
    const auto text = qz::tune::PlanText(-1);
    ASSERT_EQ(text.size(), 3u);
    EXPECT_NE(text[1].text.find("shown"), std::string::npos);
    EXPECT_NE(text[2].text.find("at filter"), std::string::npos);
}

TEST_F(Display, TextLinesTakeTheirFormFromPercentsAndTheResults) {
    Key("UserRender", 2.5f, 1.0f, 12.5f);
    zarTuneKey* k = zarTune_GetKeyStruct(0);
    k->monitorMilliseconds = 3.0f;
    k->monitorCalls = 1.5f;
    k->minimumPercent = 10.0f;
    k->averagePercent = 11.0f;
    k->maximumPercent = 14.0f;
    State().lastFrameTime = 20.0f;
    State().fps = 50.0f;
    State().results = {49.5f, 40.0f, 60.0f, 0, 0};

    auto text = qz::tune::PlanText(-1);
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0].text, "    FrameTime/FPS   : 20.00msec /50.00");
    EXPECT_EQ(text[0].color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(text[0].x, 10.0f / 1024);
    // Text positions are fractions of the screen. The first line starts at the bottom edge of the
    // default graph, and the next one follows 0.02 lower.
    EXPECT_FLOAT_EQ(text[0].y, 210.0f / 768);
    EXPECT_FLOAT_EQ(text[1].y, 210.0f / 768 + 0.02f);
    EXPECT_EQ(text[1].text, " 1. UserRender      :  2.50ms (  1)");
    State().percents = 1;
    EXPECT_EQ(qz::tune::PlanText(-1)[1].text, " 1. UserRender      : 12.50%  2.50ms (  1)");

    State().resultsCountdown = 4400;  // after this frame's step
    // A started second counts as a whole one, so 4400 ms left reads as 5 seconds. The argument
    // also selects the form of the key lines: -1 gives the short form, 4500 the long one.
    text = qz::tune::PlanText(4500);
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(text[1].text, " 1. UserRender      : 12.50%  2.50ms (  1)  3.00ms ( 1.5) 10.00/11.00/14.00%");
    EXPECT_EQ(text[2].text, "Monitor results:");
    EXPECT_EQ(text[3].text, "FPS: 40.00/49.50/60.00");
    EXPECT_EQ(text[4].text, "Hide after 5 seconds...");
    // A countdown of 0 still shows the long form of the key lines, without the results.
    EXPECT_EQ(qz::tune::PlanText(0).size(), 2u);
}

TEST_F(Display, RenderDrawsOnlyWhileShownAndNoRunIsActive) {
    const qz::tune::DisplayHost host = {RecordText, WindowSize};
    qz::tune::SetDisplayHost(&host);
    Key("k", 1.0f, 1.0f, 1.0f);
    zarTune_Render();
    EXPECT_TRUE(Texts().empty());
    State().show = 1;
    State().monitoring = 1;
    zarTune_Render();
    EXPECT_TRUE(Texts().empty());
    State().monitoring = 0;
    zarTune_Render();
    EXPECT_EQ(Texts().size(), 2u);

    // The results stay for 20 s of game time.
    qzPlatform_SetManualClock(TRUE);
    // Brings the timer up to the manual clock first, so that the next update measures just the 250
    // ms step.
    zarTimer_Update();
    State().resultsCountdown = 20000;
    qzPlatform_AdvanceClock(250e3);
    zarTimer_Update();
    Texts().clear();
    zarTune_Render();
    EXPECT_EQ(State().resultsCountdown, 19750);
    // The frame time line, one key line and the three result lines.
    ASSERT_EQ(Texts().size(), 5u);
    EXPECT_EQ(Texts()[4].text, "Hide after 20 seconds...");
    qzPlatform_SetManualClock(FALSE);
}

}  // namespace
