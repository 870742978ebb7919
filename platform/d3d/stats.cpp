// Call counts, recorded arguments, fault injection and renderer counters.
#include <cstring>

#include "platform/d3d/common.h"

namespace qz::d3d {
namespace {
// One set of counters for the whole process, shared by all devices and handed out by reference
// through Statistics().
Stats g_stats;
std::atomic<int> g_live{0};

const char* const kMethodNames[M_COUNT] = {
#define QZD3D_NAME(name) #name,
    QZD3D_METHODS(QZD3D_NAME)
#undef QZD3D_NAME
};
// The position is the index into Stats::counters, so the order must match the C_ enumerators.
const char* const kCounterNames[C_COUNT] = {"Draws", "ShaderCompiles", "TextureUploads",
                                            "BufferUploads", "Presents", "GLStateChanges"};

// Exact, case-sensitive match. Gives -1 for null or an unknown name, which callers must test
// before indexing.
int MethodIndex(LPCSTR name) {
    if (!name) return -1;
    for (int i = 0; i < M_COUNT; ++i)
        if (std::strcmp(kMethodNames[i], name) == 0) return i;
    return -1;
}
}  // namespace

Stats& Statistics() { return g_stats; }
std::atomic<int>& LiveObjects() { return g_live; }

}  // namespace qz::d3d

using namespace qz::d3d;

QZ_API DWORD qzD3D_CallCount(LPCSTR method) {
    int i = MethodIndex(method);
    return i < 0 ? 0 : g_stats.calls[i];
}

// Injected faults and the live object count survive a reset.
QZ_API void qzD3D_ResetCallCounts() {
    std::memset(g_stats.calls, 0, sizeof g_stats.calls);
    std::memset(g_stats.argCount, 0, sizeof g_stats.argCount);
    std::memset(g_stats.args, 0, sizeof g_stats.args);
    std::memset(g_stats.counters, 0, sizeof g_stats.counters);
}

// Returns the argument count and fills unused entries of args with 0. A result of 0 can mean an
// unknown name, no call since the reset, or a call without arguments.
QZ_API UINT qzD3D_LastCall(LPCSTR method, ULONG_PTR args[8]) {
    int i = MethodIndex(method);
    if (i < 0 || g_stats.calls[i] == 0) return 0;
    if (args)
        for (UINT k = 0; k < 8; ++k) args[k] = k < g_stats.argCount[i] ? g_stats.args[i][k] : 0;
    return g_stats.argCount[i];
}

QZ_API ULONGLONG qzD3D_Counter(LPCSTR name) {
    if (!name) return 0;
    for (int i = 0; i < C_COUNT; ++i)
        if (std::strcmp(kCounterNames[i], name) == 0) return g_stats.counters[i];
    return 0;
}

QZ_API void qzD3D_InjectFault(LPCSTR method, UINT count, HRESULT result) {
    int i = MethodIndex(method);
    if (i < 0) return;
    g_stats.faultCount[i] = count;
    g_stats.faultResult[i] = result;
    // Recomputed over all methods, because a count of 0 disarms this one while others may still be
    // armed.
    g_stats.anyFault = false;
    for (int k = 0; k < M_COUNT; ++k)
        if (g_stats.faultCount[k]) g_stats.anyFault = true;
}

// The results may stay behind: a method counts as armed only while its faultCount is non-zero.
QZ_API void qzD3D_ClearFaults() {
    std::memset(g_stats.faultCount, 0, sizeof g_stats.faultCount);
    g_stats.anyFault = false;
}

QZ_API UINT qzD3D_LiveObjectCount() { return (UINT)g_live.load(); }
