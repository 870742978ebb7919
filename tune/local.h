#pragma once
// The performance monitor's state and the pieces its files share.
#include <cstdint>
#include <string>
#include <vector>

#include "tune/internal.h"

namespace qz::tune {

constexpr int kMaxKeys = 64;
constexpr int kHistory = 100;
constexpr int kNoKey = -1;
constexpr ULONG kWhite = 0xFFFFFFFF;

struct GraphRect {
    float x = 10, y = 10, width = 400, height = 200;  // in a virtual 1024 x 768 screen
};

struct Run {
    double seconds = 0;
    double frames = 0;
    double periods = 0;
    double frameTimeSum = 0;
    double vertexSum = 0, indexSum = 0;  // of the per-second scene averages
    float minimumFPS = 100000.0f, maximumFPS = -100000.0f;
};

struct SceneGeometry {
    // 64 bits: while the game is paused the second never completes and the sums keep growing.
    uint64_t vertices = 0, indices = 0;
    uint64_t frames = 0;
    uint64_t milliseconds = 0;
    ULONG averageVertices = 0, averageIndices = 0;
};

struct Monitor {
    zarTuneKey keys[kMaxKeys] = {};
    int keyCount = 0;
    float frameHistory[kHistory] = {};
    int historyIndex = 0;
    ULONG lastAnalysis = 0;  // system ms; 0 = not started
    ULONG framesInPeriod = 0;
    ULONG delay = 1000;
    float lastFrameTime = 0;
    float historyMaximum = 1.0f;
    float fps = 1.0f;
    int show = 0;
    int graph = 0;
    int percents = 0;
    float filter = 0;
    int relativeKey = kNoKey;
    GraphRect rect;
    float graphScale = 1.0f;
    float gridStep = 2.0f;
    float lineSpacing = 0.02f;
    ULONG gridColor = 0xFF808080;
    int monitoring = 0;
    LONG resultsCountdown = -1;
    Run run;
    zarMonitorRes results = {};
    SceneGeometry scene;
    DisplayHost host = {};
};
Monitor& State();

// The key colour of key `index`.
ULONG KeyColor(int index);
// A key takes part in the display when enabled, called in the last period and not below the
// filter.
bool Displayed(const zarTuneKey& key);

// ---- display, planned first so that what would be drawn can be checked without a device
struct GraphPoint {
    float x, y;  // window pixels
};
struct GraphLine {
    bool strip;  // a line strip; otherwise a line list (pairs of points)
    ULONG color;
    std::vector<GraphPoint> points;
};
struct TextLine {
    float x, y;  // fractions of the window
    ULONG color;
    std::string text;
};
// The grid, the frame, the displayed keys' histories and the frame-time history, for a
// window of that size.
std::vector<GraphLine> PlanGraph(float windowWidth, float windowHeight);
// The text lines. The key lines take their form from `countdown`, the results countdown as
// the frame began; the results follow while it was running (their seconds are read after
// this frame's step).
std::vector<TextLine> PlanText(LONG countdown);
// Draws the lines through GLPort.
void DrawGraph(const std::vector<GraphLine>& lines);

// ---- trace
// zarTune_Process calls the first before the analysis and the second after it (the
// analysis empties the keys' sums).
void SampleTrace();
void RememberTraceKeys();
// Every draw's geometry also counts for the frame being traced.
void CountTraceGeometry(ULONG vertices, ULONG indices);
// Registers the "Trace" command.
void RegisterTraceCommand();

}  // namespace qz::tune
