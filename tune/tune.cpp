// The performance monitor: timing keys, the per-period analysis and its histories, the
// monitoring runs, the scene geometry and the "Tune" commands.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qz/zarConsole.h"
#include "qz/zarTimer.h"
#include "console/internal.h"
#include "render/internal.h"
#include "tune/local.h"

namespace qz::tune {
namespace {

// Turns the time and calls summed in the enabled timing keys into milliseconds per frame, shares
// and a frame rate, all kept in this one Monitor, which State() hands out. Each zarTune_Process
// call counts as one frame; once more than g.delay ms have passed, ProcessPeriod has Analyse fill
// a history slot and start the sums again. A monitoring run adds up the analysed periods until
// zarTune_StopMonitor makes averages of them. Scene geometry runs on its own clock:
// zarTune_AddSceneGeom sums it and zarTune_ResetSceneInfo averages it over at least a second of
// game time.
Monitor g;

constexpr ULONG kKeyColors[8] = {0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFFFF00FF,
                                 0xFF00FFFF, 0xFFFF8080, 0xFFFF8080, 0xFF80FF80};
constexpr LONG kResultsShown = 20000;  // ms of game time

// Channel 0's step; a negative game speed counts as no time.
ULONG GameStep() {
    // Read as signed first: a step of -16 kept unsigned would be over four billion ms and would
    // end the geometry window at once.
    const LONG step = (LONG)zarTimer_GetDeltaTicks(0);
    return step < 0 ? 0 : (ULONG)step;
}

// The histories are rings that share this index, so a slot means the same period in the frame
// history and in each key's history.
void NextSlot() { g.historyIndex = (g.historyIndex + 1) % kHistory; }

// Closes a period. ProcessPeriod has counted at least one frame and seen elapsed exceed the delay,
// so neither division below meets a zero. Example: 50 frames in 1000 ms give k = 0.02, a frame
// time of 20 ms and 50 fps; a key with 100000 microseconds gets 100000 * 0.001 * 0.02 = 2 ms per
// frame, a share of 10 percent.
void Analyse(ULONG now, ULONG elapsed) {
    const float f = (float)g.framesInPeriod;
    const float k = 1.0f / f;
    const int index = g.historyIndex;
    // The run takes the raw call counts, so this has to come before the next loop sets them to
    // zero.
    if (g.monitoring)
        for (int i = 0; i < g.keyCount; ++i)
            if (g.keys[i].enabled) g.keys[i].monitorCalls += (float)g.keys[i].calls;
    for (int i = 0; i < g.keyCount; ++i) {
        zarTuneKey& key = g.keys[i];
        if (!key.enabled) continue;
        key.history[index] = (float)(key.time * 0.001 * k);
        key.callsPerFrame = (float)key.calls * k;
        key.time = 0;
        key.calls = 0;
    }
    const float frameTime = k * (float)elapsed;
    g.frameHistory[index] = frameTime;
    g.historyMaximum = *std::max_element(g.frameHistory, g.frameHistory + kHistory);
    g.fps = f / ((float)elapsed * 0.001f);
    // The shares need a second loop: the reference key may stand anywhere in the table, and its
    // slot holds this period's value only after the first loop has passed it.
    const float reference = g.relativeKey != kNoKey ? g.keys[g.relativeKey].history[index] : frameTime;
    for (int i = 0; i < g.keyCount; ++i) {
        zarTuneKey& key = g.keys[i];
        if (!key.enabled) continue;
        key.milliseconds = key.history[index];
        // A reference that took no time makes every share 0, not infinite.
        key.percent = reference == 0.0f ? 0.0f : 100.0f / reference * key.milliseconds;
    }
    g.lastFrameTime = frameTime;
    if (g.monitoring) {
        for (int i = 0; i < g.keyCount; ++i) {
            zarTuneKey& key = g.keys[i];
            if (!key.enabled) continue;
            key.monitorMilliseconds += key.milliseconds;
            // Minimum and maximum are of whole periods, not of single frames.
            key.minimumPercent = std::min(key.minimumPercent, key.percent);
            key.maximumPercent = std::max(key.maximumPercent, key.percent);
        }
        Run& r = g.run;
        r.seconds += elapsed * 0.001;
        r.frames += f;
        r.frameTimeSum += frameTime;
        r.periods += 1;
        r.vertexSum += g.scene.averageVertices;
        r.indexSum += g.scene.averageIndices;
        r.minimumFPS = std::min(r.minimumFPS, g.fps);
        r.maximumFPS = std::max(r.maximumFPS, g.fps);
    }
    g.lastAnalysis = now;
    g.framesInPeriod = 0;
    NextSlot();
}

// Key numbers on the command line are 1-based; the first one outside the table stops the
// list with a message.
void SetKeys(int argc, char** argv, int enable) {
    // Keys before the bad number stay changed: with 10 keys, "1 2 99 3" sets keys 1 and 2 and
    // never reaches 3. Text that is no number reads as 0 and stops the list too.
    for (int i = 0; i < argc; ++i) {
        const int n = std::atoi(argv[i]);
        if (n < 1 || n > g.keyCount) {
            zarConsole_Print("\nInvalid key: '%d'", n - 1);
            return;
        }
        g.keys[n - 1].enabled = enable;
    }
}

// Analyse skips disabled keys, so a disabled reference would keep an old history value and falsify
// all shares. The commands that disable keys therefore call this afterwards.
void EnableRelativeKey() {
    if (g.relativeKey != kNoKey) g.keys[g.relativeKey].enabled = 1;
}

// The ids are those of kCommands. Cases that read argv without testing argc rely on the console
// having checked the number of arguments.
LONG TuneCommand(ULONG id, int argc, char** argv) {
    switch (id) {
        case 6001: g.show = std::atoi(argv[0]); break;
        case 6002: SetKeys(argc, argv, 1); break;
        case 6003:
            SetKeys(argc, argv, 0);
            EnableRelativeKey();
            break;
        case 6004:
            for (int i = 0; i < g.keyCount; ++i) g.keys[i].enabled = 1;
            break;
        case 6012:
            for (int i = 0; i < g.keyCount; ++i) g.keys[i].enabled = 0;
            EnableRelativeKey();
            break;
        case 6005:
            // A negative delay becomes 0; converted to ULONG as it is, -1 would be the longest
            // delay possible and no period would end.
            if (argc > 0) g.delay = (ULONG)std::max(0, std::atoi(argv[0]));
            zarConsole_Print("\nAnalyze delay = %d msec", (int)g.delay);
            break;
        case 6006:
            if (argc > 0) g.graphScale = (float)std::atof(argv[0]);
            zarConsole_Print("\nScale = %f", g.graphScale);
            break;
        case 6007: zarTune_Clear(); break;
        case 6008:
            g.rect.x = (float)std::atof(argv[0]);
            g.rect.y = (float)std::atof(argv[1]);
            g.rect.width = (float)std::atof(argv[2]);
            g.rect.height = (float)std::atof(argv[3]);
            break;
        case 6009:
            zarTune_StartMonitor();
            zarConsole_Hide();
            break;
        case 6010: zarTune_StopMonitor(); break;
        case 6011: g.resultsCountdown = kResultsShown; break;
        case 6014:
            for (int i = 0; i < g.keyCount; ++i) zarConsole_Print("%d: %s\n", i + 1, g.keys[i].name);
            break;
        case 6015:
            if (argc > 0) g.filter = (float)std::atof(argv[0]);
            zarConsole_Print("Display filter = %.2f", g.filter);
            break;
        case 6016: {
            const int n = std::atoi(argv[0]);
            if (n >= 1 && n <= g.keyCount) {
                g.relativeKey = n - 1;
                g.keys[n - 1].enabled = 1;
            } else {
                // Any number outside the table, 0 included, makes the shares relative to the frame
                // time again.
                g.relativeKey = kNoKey;
            }
            break;
        }
        case 6017: g.graph = std::atoi(argv[0]); break;
        case 6018: g.percents = std::atoi(argv[0]); break;
        default: break;
    }
    return 0;
}

// An id added here needs a case in TuneCommand, or the command is accepted and does nothing.
void RegisterCommands() {
    static constexpr qz::console::CommandEntry kCommands[] = {
        {"Show", 1, 0, 6001},        {"EnableKeys", 100, 99, 6002}, {"DisableKeys", 100, 99, 6003},
        {"EAll", 0, 0, 6004},        {"DAll", 0, 0, 6012},          {"AnalyseDelay", 1, 1, 6005},
        {"Scale", 1, 1, 6006},       {"Clear", 0, 0, 6007},         {"Rect", 4, 0, 6008},
        {"StartMonitor", 0, 0, 6009}, {"StopMonitor", 0, 0, 6010},  {"Results", 0, 0, 6011},
        {"Print", 0, 0, 6014},       {"Filter", 1, 1, 6015},        {"Relative", 1, 0, 6016},
        {"Graph", 1, 0, 6017},       {"Precents", 1, 0, 6018},
    };
    qz::console::RegisterCommandTable("Tune", TuneCommand, kCommands);
    RegisterTraceCommand();
}

}  // namespace

Monitor& State() { return g; }

// Colors repeat after eight keys, so key 9 has the color of key 1. The index must not be negative.
ULONG KeyColor(int index) { return kKeyColors[index % 8]; }

// Judges by the last analysed period. A key with no calls in it is hidden even when the filter is
// 0; a share equal to the filter is shown.
bool Displayed(const zarTuneKey& key) {
    return key.enabled && key.callsPerFrame != 0.0f && key.percent >= g.filter;
}

// The table is copied, so the caller's need not outlive the call; null puts the default host back.
void SetDisplayHost(const DisplayHost* host) { g.host = host ? *host : DisplayHost{}; }

}  // namespace qz::tune

using namespace qz::tune;

QZ_API LONG zarTune_Initialize() {
    Monitor& g = State();
    std::fill(g.frameHistory, g.frameHistory + kHistory, 0.0f);
    qz::render::SetSceneGeometryCounter(zarTune_AddSceneGeom);
    RegisterCommands();
    return 0;
}

QZ_API LONG zarTune_Finalize() {
    qz::render::SetSceneGeometryCounter(nullptr);
    return 0;
}

// Returns the new key's index, counted from 0, or -1 when the table is full. A null name becomes
// an empty one.
QZ_API int zarTune_CreateKey(const char* name) {
    Monitor& g = State();
    if (g.keyCount >= kMaxKeys) return -1;
    zarTuneKey& key = g.keys[g.keyCount];
    key = zarTuneKey{};
    // Longer names are cut, keeping the terminating zero.
    std::strncpy(key.name, name ? name : "", sizeof key.name - 1);
    key.enabled = 1;
    return g.keyCount++;
}

QZ_API zarTuneKey* zarTune_GetKeyStruct(int index) {
    Monitor& g = State();
    return index >= 0 && index < g.keyCount ? &g.keys[index] : nullptr;
}

namespace {

// With a delay of 500, frames are only counted up to 500 ms, 501 to 999 ms are analysed, and 1000
// ms or more is a stall. While nothing is shown or monitored lastAnalysis stands still, so a long
// pause is taken as a stall on return and not averaged in.
void ProcessPeriod() {
    Monitor& g = State();
    if (!g.show && !g.monitoring) return;
    const ULONG now = zarTimer_GetSystemMilliSeconds();
    ULONG elapsed;
    // Zero means that no period has begun, as after zarTune_Clear; the clock starts with this
    // frame.
    if (g.lastAnalysis == 0) {
        g.lastAnalysis = now;
        elapsed = 0;
    } else {
        elapsed = now - g.lastAnalysis;
    }
    ++g.framesInPeriod;
    if (elapsed <= g.delay) return;
    // Doubled in 64 bits, since twice a large delay would overflow a ULONG.
    if ((uint64_t)elapsed >= 2 * (uint64_t)g.delay) {
        // A stall: a new period starts without a value for the one that was cut short.
        g.lastAnalysis = now;
        g.framesInPeriod = 0;
        NextSlot();
        return;
    }
    Analyse(now, elapsed);
}

}  // namespace

QZ_API void zarTune_Process() {
    // The order matters because Analyse sets the key sums to zero. The trace first takes each
    // key's growth since the last frame, and only after the analysis notes the new starting
    // values; noted earlier, they would make the next frame's difference negative.
    SampleTrace();
    ProcessPeriod();
    RememberTraceKeys();
}

QZ_API void zarTune_Clear() {
    Monitor& g = State();
    g.historyIndex = 0;
    // Makes the next processed frame start a new period.
    g.lastAnalysis = 0;
    g.framesInPeriod = 0;
    for (int i = 0; i < g.keyCount; ++i) std::fill(g.keys[i].history, g.keys[i].history + kHistory, 0.0f);
    std::fill(g.frameHistory, g.frameHistory + kHistory, 0.0f);
}

QZ_API void zarTune_StartMonitor() {
    Monitor& g = State();
    if (g.monitoring) return;
    for (int i = 0; i < g.keyCount; ++i) {
        zarTuneKey& key = g.keys[i];
        key.monitorMilliseconds = 0;
        key.monitorCalls = 0;
        // Start values beyond the usual range of shares, so that the first analysed period
        // replaces both.
        key.minimumPercent = 100000.0f;
        key.maximumPercent = -100000.0f;
    }
    g.run = Run{};
    g.monitoring = 1;
    g.resultsCountdown = -1;
}

QZ_API void zarTune_StopMonitor() {
    Monitor& g = State();
    if (!g.monitoring) return;
    g.monitoring = 0;
    const Run& r = g.run;
    // A run that analysed no period leaves the previous results.
    if (r.frames == 0 || r.periods == 0) return;
    for (int i = 0; i < g.keyCount; ++i) {
        zarTuneKey& key = g.keys[i];
        if (!key.enabled) continue;
        // Weighted by time, not a mean of the periods' shares: frame times of 10 and 30 ms with 5
        // ms of the key in each give 100 / 40 * 10 = 25 percent, where the mean of 50 and 16.7
        // would be 33.3.
        key.averagePercent = r.frameTimeSum == 0 ? 0.0f : (float)(100.0 / r.frameTimeSum * key.monitorMilliseconds);
        // The sums turn into averages in place: milliseconds per period's average frame, then
        // calls per frame. StartMonitor sets them to zero for the next run.
        key.monitorMilliseconds = (float)(key.monitorMilliseconds / r.periods);
        key.monitorCalls = (float)(key.monitorCalls / r.frames);
    }
    g.results.averageVertices = (ULONG)(r.vertexSum / r.periods);
    g.results.averageIndices = (ULONG)(r.indexSum / r.periods);
    g.results.averageFPS = (float)(r.frames / r.seconds);
    g.results.minimumFPS = r.minimumFPS;
    g.results.maximumFPS = r.maximumFPS;
    g.resultsCountdown = kResultsShown;
}

QZ_API int zarTune_GetMonitorState() { return State().monitoring; }

QZ_API void zarTune_GetMonitorRes(zarMonitorRes* results) {
    if (results) *results = State().results;
}

QZ_API float zarTune_GetFPS() { return State().fps; }

// Each call counts one frame into the window. While game time stands still the window stays open,
// and the last averages remain.
QZ_API void zarTune_ResetSceneInfo() {
    SceneGeometry& s = State().scene;
    s.milliseconds += GameStep();
    ++s.frames;
    if (s.milliseconds < 1000) return;
    // The frame count is at least 1 here. 50 frames with 100000 vertices in total give 2000;
    // larger results than a ULONG holds are capped, not wrapped.
    s.averageVertices = (ULONG)std::min<uint64_t>(s.vertices / s.frames, 0xFFFFFFFFu);
    s.averageIndices = (ULONG)std::min<uint64_t>(s.indices / s.frames, 0xFFFFFFFFu);
    s.vertices = s.indices = s.frames = s.milliseconds = 0;
}

// Also the callback zarTune_Initialize gives the renderer. The counts go into the averaging window
// and, while a trace records, into its current frame.
QZ_API void zarTune_AddSceneGeom(ULONG vertices, ULONG indices) {
    SceneGeometry& s = State().scene;
    s.vertices += vertices;
    s.indices += indices;
    CountTraceGeometry(vertices, indices);
}

// Gives the averages of the last full window, not the running sums; either pointer may be null.
QZ_API void zarTune_GetSceneGeom(ULONG* vertices, ULONG* indices) {
    const SceneGeometry& s = State().scene;
    if (vertices) *vertices = s.averageVertices;
    if (indices) *indices = s.averageIndices;
}
