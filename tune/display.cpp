// The monitor on screen: the history graph and the text lines. Both are planned as plain
// data first and then drawn, so that what the display shows can be checked on its own.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "qz/zarTimer.h"
#include "tune/local.h"

namespace qz::tune {
namespace {

// The graph's rectangle is given in this virtual screen: Mapping scales it to window pixels,
// PlanText to fractions of the window.
constexpr float kVirtualWidth = 1024.0f;
constexpr float kVirtualHeight = 768.0f;

// Turns samples into window pixels. In a 2048 pixel wide window the horizontal factor is 2, so a
// rectangle at x 10 starts at pixel 20.
struct Mapping {
    const Monitor& g;
    float horizontal, vertical;

    // Sample position 0..99, value in milliseconds.
    GraphPoint At(float position, float value) const {
        const GraphRect& r = g.rect;
        // Without a positive maximum the value lies on the bottom line, which avoids a division by
        // zero.
        const float share = g.historyMaximum > 0.0f ? value / g.historyMaximum * g.graphScale : 0.0f;
        // 100 samples span 99 intervals, so position 99 falls on the right edge. Window y grows
        // downwards: with y 10, height 200 and a share of 0.25, the point is at 210 - 50 = 160
        // before scaling. Shares above 1 stay on the top edge.
        return {(r.x + r.width * position / 99.0f) * horizontal,
                (r.y + r.height - r.height * std::min(1.0f, share)) * vertical};
    }

    // A history ring, oldest first.
    GraphLine History(const float* history, ULONG color) const {
        GraphLine line{true, color, {}};
        line.points.reserve(kHistory);
        // historyIndex is the oldest slot: at 30 the loop reads 30 to 99, then 0 to 29.
        for (int i = 0; i < kHistory; ++i)
            line.points.push_back(At((float)i, history[(g.historyIndex + i) % kHistory]));
        return line;
    }
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // Longer text is cut to 255 characters.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

// DrawGraph draws in list order, so the grid lies beneath the curves and the frame-time history on
// top.
std::vector<GraphLine> PlanGraph(float windowWidth, float windowHeight) {
    const Monitor& g = State();
    const Mapping map{g, windowWidth / kVirtualWidth, windowHeight / kVirtualHeight};
    std::vector<GraphLine> lines;

    int n = (int)(g.historyMaximum / g.gridStep);
    float step = g.gridStep;
    // At most 20 intervals: a maximum of 50 with step 2 would give 25, so the step becomes 2.5.
    if (n > 20) {
        n = 20;
        step = g.historyMaximum * 0.05f;
    }
    // A line list, so each horizontal line needs its own pair of points.
    GraphLine grid{false, g.gridColor, {}};
    for (int i = 0; i <= n; ++i) {
        grid.points.push_back(map.At(0, (float)i * step));
        grid.points.push_back(map.At(99, (float)i * step));
    }
    lines.push_back(std::move(grid));

    const float top = g.historyMaximum;
    lines.push_back({true, g.gridColor, {map.At(0, 0), map.At(0, top), map.At(99, top), map.At(99, 0), map.At(0, 0)}});

    for (int i = 0; i < g.keyCount; ++i)
        if (Displayed(g.keys[i])) lines.push_back(map.History(g.keys[i].history, KeyColor(i)));
    lines.push_back(map.History(g.frameHistory, kWhite));
    return lines;
}

// A negative countdown selects the short key lines, zero or more the long ones; the results block
// needs more than zero.
std::vector<TextLine> PlanText(LONG countdown) {
    const Monitor& g = State();
    std::vector<TextLine> lines;
    const float x = g.rect.x / kVirtualWidth;
    // Text starts at the lower edge of the graph's rectangle, whether or not the graph is shown.
    float y = (g.rect.y + g.rect.height) / kVirtualHeight;
    auto add = [&](ULONG color, std::string text) {
        lines.push_back({x, y, color, std::move(text)});
        y += g.lineSpacing;
    };

    add(kWhite, Format("    FrameTime/FPS   : %5.2fmsec /%5.2f", g.lastFrameTime, g.fps));
    for (int i = 0; i < g.keyCount; ++i) {
        const zarTuneKey& k = g.keys[i];
        if (!Displayed(k)) continue;
        // Numbered by place in the key table, so a key keeps its number and colour when others are
        // hidden.
        const int n = i + 1;
        if (countdown < 0 && g.percents)
            add(KeyColor(i), Format("%2d. %-16s: %5.2f%% %5.2fms (%3.0f)", n, k.name, k.percent, k.milliseconds,
                                    k.callsPerFrame));
        else if (countdown < 0)
            add(KeyColor(i), Format("%2d. %-16s: %5.2fms (%3.0f)", n, k.name, k.milliseconds, k.callsPerFrame));
        else
            add(KeyColor(i), Format("%2d. %-16s: %5.2f%% %5.2fms (%3.0f) %5.2fms (%4.1f) %5.2f/%5.2f/%5.2f%%", n,
                                    k.name, k.percent, k.milliseconds, k.callsPerFrame, k.monitorMilliseconds,
                                    k.monitorCalls, k.minimumPercent, k.averagePercent, k.maximumPercent));
    }
    if (countdown > 0) {
        add(kWhite, "Monitor results:");
        add(kWhite, Format("FPS: %5.2f/%5.2f/%5.2f", g.results.minimumFPS, g.results.averageFPS,
                           g.results.maximumFPS));
        // Adding 1 keeps the last second from showing 0: 4500 ms left gives 5, 400 gives 1.
        add(kWhite, Format("Hide after %d seconds...", (int)(g.resultsCountdown / 1000 + 1)));
    }
    return lines;
}

}  // namespace qz::tune

using namespace qz::tune;

QZ_API void zarTune_Render() {
    Monitor& g = State();
    // Drawing the overlay during a run would distort what the run measures.
    if (!g.show || g.monitoring) return;
    ULONG width = 1024, height = 768;
    if (g.host.windowSize) g.host.windowSize(&width, &height);
    if (g.graph) DrawGraph(PlanGraph((float)width, (float)height));
    // Taken before the step so that the frame in which the countdown runs out still shows the
    // results: from 10 with a step of 16 it drops to -6, and the short lines begin next frame.
    const LONG countdown = g.resultsCountdown;
    if (countdown > 0) {
        // Channel 0 runs on game time, so the countdown stands still while the game speed is 0.
        const LONG step = (LONG)zarTimer_GetDeltaTicks(0);
        if (step > 0) g.resultsCountdown -= step;
    }
    if (g.host.drawText)
        for (const TextLine& line : PlanText(countdown))
            g.host.drawText(line.x, line.y, line.color, line.text.c_str());
}
