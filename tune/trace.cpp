// The trace export: the timing keys of a number of single frames, written as a Chrome Trace
// Event Format file that Perfetto and chrome://tracing open. Each frame is one complete event
// on the "Frame" track; each key is a track of its own with one complete event per frame that
// lasts as long as the key's time in that frame (keys sum their calls, so the events show how
// much, not when); the scene geometry is a counter.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qz/qzFileIO.h"
#include "qz/zarConsole.h"
#include "qz/zarTimer.h"
#include "tune/local.h"

namespace qz::tune {
namespace {

constexpr int kMaxTraceFrames = 10000;
constexpr const char* kDefaultName = "tune_trace.json";
constexpr size_t kMaxName = 200;

struct KeySample {
    double microseconds;
    int calls;
};

struct FrameSample {
    double startUs;
    double durationUs;
    uint64_t vertices, indices;
    std::vector<KeySample> keys;
};

struct Trace {
    int framesLeft = 0;
    bool started = false;  // the first frame's start has been taken
    double originUs = 0;
    double lastUs = 0;
    double keyTime[kMaxKeys] = {};
    int keyCalls[kMaxKeys] = {};
    uint64_t vertices = 0, indices = 0;  // of the frame being recorded
    std::vector<FrameSample> frames;
    std::string fileName;
};
Trace t;

// A plain file name in the data folder: no folder, no drive, nothing to climb out with.
bool AcceptableName(const char* name) {
    const size_t length = std::strlen(name);
    if (length == 0 || length > kMaxName) return false;
    if (std::strpbrk(name, "/\\:")) return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

void AppendEscaped(std::string& out, const char* text) {
    out += '"';
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += (char)*p;
        } else if (*p < 0x20 || *p >= 0x80) {
            // Bytes beyond ASCII are taken as Latin-1, so that the file is always valid UTF-8.
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", *p);
            out += code;
        } else {
            out += (char)*p;
        }
    }
    out += '"';
}

void AppendNumber(std::string& out, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value < 0 ? 0.0 : value);
    out += text;
}

void AppendEvent(std::string& out, const char* name, const char* phase, int tid, double ts, double dur,
                 const std::string& args) {
    out += ",\n{\"name\":";
    AppendEscaped(out, name);
    out += ",\"ph\":\"";
    out += phase;
    out += "\",\"pid\":1,\"tid\":" + std::to_string(tid);
    if (ts >= 0) {
        out += ",\"ts\":";
        AppendNumber(out, ts);
    }
    if (dur >= 0) {
        out += ",\"dur\":";
        AppendNumber(out, dur);
    }
    out += ",\"args\":" + args + "}";
}

std::string NameArgs(const char* name) {
    std::string args = "{\"name\":";
    AppendEscaped(args, name);
    return args + "}";
}

std::string Render() {
    const Monitor& g = State();
    std::string out = "{\"displayTimeUnit\":\"ms\",\"otherData\":{\"producer\":\"qzKernel performance monitor\",\"frames\":";
    out += std::to_string(t.frames.size());
    out += "},\n\"traceEvents\":[\n{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":1,\"tid\":0,\"args\":{\"name\":\"qzKernel\"}}";
    AppendEvent(out, "thread_name", "M", 1, -1, -1, NameArgs("Frame"));
    AppendEvent(out, "thread_sort_index", "M", 1, -1, -1, "{\"sort_index\":0}");
    for (int i = 0; i < g.keyCount; ++i) {
        AppendEvent(out, "thread_name", "M", i + 2, -1, -1, NameArgs(g.keys[i].name));
        AppendEvent(out, "thread_sort_index", "M", i + 2, -1, -1, "{\"sort_index\":" + std::to_string(i + 1) + "}");
    }
    for (size_t f = 0; f < t.frames.size(); ++f) {
        const FrameSample& s = t.frames[f];
        AppendEvent(out, "Frame", "X", 1, s.startUs, s.durationUs, "{\"frame\":" + std::to_string(f) + "}");
        for (size_t i = 0; i < s.keys.size(); ++i)
            AppendEvent(out, g.keys[i].name, "X", (int)i + 2, s.startUs, s.keys[i].microseconds,
                        "{\"calls\":" + std::to_string(s.keys[i].calls) + "}");
        AppendEvent(out, "Scene geometry", "C", 1, s.startUs, -1,
                    "{\"vertices\":" + std::to_string(s.vertices) + ",\"indices\":" + std::to_string(s.indices) + "}");
    }
    out += "\n]}\n";
    return out;
}

// The new file is written beside its place and renamed into it, so that a failure at any
// point (a full disk above all) leaves neither a partial file nor a damaged older one.
bool WriteReplacing(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".tmp";
    HANDLE file = CreateFile(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !file) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr) && written == bytes.size() &&
              FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    ok = ok && MoveFileEx(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFile(temporary.c_str());
    return ok;
}

void Finish() {
    char where[MAX_PATH] = "";
    const std::string bytes = Render();
    const int frames = (int)t.frames.size();
    t.frames.clear();
    t.frames.shrink_to_fit();
    // Every file the kernel writes is named by the file library, which keeps it inside the
    // data folder.
    if (zarFileIO_GetWritePath(t.fileName.c_str(), where, sizeof where) <= 0) {
        zarConsole_Print("\nTrace: no place in the data folder to write '%s' to", t.fileName.c_str());
        return;
    }
    const std::string path = where;
    if (WriteReplacing(path, bytes))
        zarConsole_Print("\nTrace: %d frames written to '%s'", frames, path.c_str());
    else
        zarConsole_Print("\nTrace: '%s' could not be written (is the disk full?); nothing was left behind",
                         path.c_str());
}

LONG TraceCommand(ULONG id, int argc, char** argv) {
    const int frames = std::atoi(argv[0]);
    const char* name = argc > 1 ? argv[1] : nullptr;
    if (frames == 0) {
        if (t.framesLeft) zarConsole_Print("\nTrace: recording abandoned");
        zarTune_StartTrace(0, nullptr);
        return 0;
    }
    if (zarTune_StartTrace(frames, name) < 0) {
        if (frames < 0 || frames > kMaxTraceFrames)
            zarConsole_Print("\nTrace: the number of frames must be 1 to %d (0 abandons a recording)", kMaxTraceFrames);
        else
            zarConsole_Print("\nTrace: '%s' is not a plain file name", name);
        return 0;
    }
    zarConsole_Print("\nTrace: recording %d frames into '%s'", frames, t.fileName.c_str());
    return 0;
}

}  // namespace

void RegisterTraceCommand() { zarConsole_RegisterCommand("Tune", "Trace", 2, TraceCommand, 6020, 1, 0); }

void CountTraceGeometry(ULONG vertices, ULONG indices) {
    if (!t.framesLeft) return;
    t.vertices += vertices;
    t.indices += indices;
}

void SampleTrace() {
    if (!t.framesLeft) return;
    const double now = zarTimer_GetSystemMicroSeconds();
    const Monitor& g = State();
    if (t.started) {
        FrameSample s{t.lastUs - t.originUs, now - t.lastUs, t.vertices, t.indices, {}};
        s.keys.reserve((size_t)g.keyCount);
        for (int i = 0; i < g.keyCount; ++i)
            s.keys.push_back({g.keys[i].time - t.keyTime[i], g.keys[i].calls - t.keyCalls[i]});
        t.frames.push_back(std::move(s));
        --t.framesLeft;
    } else {
        t.started = true;
        t.originUs = now;
    }
    t.lastUs = now;
    t.vertices = t.indices = 0;
}

void RememberTraceKeys() {
    if (!t.started) return;
    const Monitor& g = State();
    for (int i = 0; i < kMaxKeys; ++i) {
        // Keys created later start from nothing.
        t.keyTime[i] = i < g.keyCount ? g.keys[i].time : 0.0;
        t.keyCalls[i] = i < g.keyCount ? g.keys[i].calls : 0;
    }
    if (t.framesLeft == 0) {
        t.started = false;
        Finish();
    }
}

}  // namespace qz::tune

using namespace qz::tune;

QZ_API LONG zarTune_StartTrace(int frames, const char* fileName) {
    if (frames < 0 || frames > kMaxTraceFrames) return E_INVALIDARG;
    const char* name = fileName && *fileName ? fileName : kDefaultName;
    if (frames > 0 && !AcceptableName(name)) return E_INVALIDARG;
    t.frames.clear();
    t.started = false;
    t.framesLeft = frames;
    if (frames == 0) return S_OK;
    t.fileName = name;
    t.frames.reserve((size_t)frames);
    return S_OK;
}

QZ_API int zarTune_GetTraceFrames() { return t.framesLeft; }
