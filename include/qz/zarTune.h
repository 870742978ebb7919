#pragma once
// Exported zarTune functions: the performance monitor. The host owns named timing keys and,
// after every measured piece of code, adds the microseconds it took (read
// zarTimer_GetSystemMicroSeconds before and after) to the key's `time` and counts a call.
// Once per analysis period (1 s by default) the monitor turns the sums into milliseconds and
// calls per frame and a percentage of the reference time, keeps a 100-period history, and
// can show it as a graph with text lines. A monitoring run reports averages, minima and
// maxima over a longer stretch; a trace records single frames for a trace viewer.
//
// Key 0 is "UserRender", the host's render routine, created by the kernel at start-up.
#include "qz/platform/win32.h"

// One timing key. The host writes `time` and `calls`; the rest is the monitor's.
struct zarTuneKey {
    char name[64];             // zero-terminated; longer names are cut to 63 characters
    double time;               // microseconds since the last analysis
    char reserved[8];
    float history[100];        // milliseconds per frame of each period, a ring
    int enabled;
    float milliseconds;        // last period, per frame
    float percent;             // of the reference (the frame time, or the "Relative" key)
    int calls;                 // since the last analysis
    float callsPerFrame;       // last period
    float monitorMilliseconds; // during a run the sum over periods; after it the average
    float monitorCalls;        // during a run the sum; after it the average per frame
    float averagePercent;      // of the last run
    float minimumPercent, maximumPercent;
};

// The last monitoring run.
struct zarMonitorRes {
    float averageFPS;
    float minimumFPS;
    float maximumFPS;
    ULONG averageVertices;  // per frame
    ULONG averageIndices;
};

// Clears the frame-time history and registers the "Tune" console commands. Keys survive a
// kernel restart. Both return 0.
QZ_API LONG zarTune_Initialize();
QZ_API LONG zarTune_Finalize();

// The new key's index, or -1 when 64 keys exist.
QZ_API int zarTune_CreateKey(const char* name);
// Null for an index outside the table.
QZ_API zarTuneKey* zarTune_GetKeyStruct(int index);

// The kernel's frame calls these: Process in the frame update, ResetSceneInfo when the
// scene begins, Render near its end.
QZ_API void zarTune_Process();
QZ_API void zarTune_Render();
QZ_API void zarTune_ResetSceneInfo();

// Empties every history and starts a new analysis period.
QZ_API void zarTune_Clear();

QZ_API void zarTune_StartMonitor();
QZ_API void zarTune_StopMonitor();
QZ_API int zarTune_GetMonitorState();
QZ_API void zarTune_GetMonitorRes(zarMonitorRes* results);
// Frames per second of the last period.
QZ_API float zarTune_GetFPS();

// Every draw of the render API adds its geometry to the current frame.
QZ_API void zarTune_AddSceneGeom(ULONG vertices, ULONG indices);
// Vertices and indices per frame, averaged over the last second of game time.
QZ_API void zarTune_GetSceneGeom(ULONG* vertices, ULONG* indices);

// Records the next `frames` frames (each key's time and calls per frame, the frame times and
// the scene geometry) and then writes them to `fileName` in the data folder as a Chrome
// Trace Event Format file (open it in Perfetto or chrome://tracing). A null or empty name is
// "tune_trace.json"; the name may not contain a folder. The file is written beside its place
// and renamed into it, so a failed write leaves no partial file (the console says why).
// frames 0 abandons a recording. 0 when started; E_INVALIDARG for frames outside 0..10000
// or a refused name.
QZ_API LONG zarTune_StartTrace(int frames, const char* fileName);
// Frames still to record; 0 when no trace is being recorded.
QZ_API int zarTune_GetTraceFrames();
