// The monitor inside the running kernel, headless on the manual clock: the "UserRender" key,
// the scene geometry of real draws, and the trace file read back.
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/kernel/fixture.h"
#include "tests/tune/json.h"
#include "qz/zarTune.h"

namespace {

namespace fs = std::filesystem;

std::string& Output() {
    static std::string text;
    return text;
}
int Capture(char* text) {
    Output() += text;
    return 1;
}

int g_hostKey = -1;
enum class Draw { Always, Never, EveryOther } g_draw = Draw::Always;
int g_renders = 0;

// 2 ms of user rendering: a draw of 3 vertices and 6 indices (the kernel's own frame draws
// more), and 3 calls of 0.5 ms each measured with the host's own key.
void HostRender(int) {
    struct Vertex {
        float x, y, z, rhw;
        DWORD color;
    } vertices[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {10, 0, 0.5f, 1, 0xFFFFFFFF}, {0, 10, 0.5f, 1, 0xFFFFFFFF}};
    unsigned short indices[6] = {0, 1, 2, 0, 2, 1};
    const bool draw = g_draw == Draw::Always || (g_draw == Draw::EveryOther && g_renders % 2 == 0);
    ++g_renders;
    if (draw)
        zar3DAPI_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, vertices, 3, indices, 6, 0);
    qzPlatform_AdvanceClock(500);
    zarTuneKey* key = zarTune_GetKeyStruct(g_hostKey);
    for (int i = 0; i < 3; ++i) {
        const double before = zarTimer_GetSystemMicroSeconds();
        qzPlatform_AdvanceClock(500);
        if (key) {
            key->time += zarTimer_GetSystemMicroSeconds() - before;
            ++key->calls;
        }
    }
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TuneInKernel : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        qzPlatform_SetManualClock(TRUE);
        qzPlatform_AdvanceClock(5e6);
        Start();
        zarKernel_SetRenderRoutine(HostRender);
        zarConsole_SetOutput(Capture);
        Output().clear();
    }
    void TearDown() override {
        zarConsole_SetOutput(nullptr);
        KernelTest::TearDown();
        qzPlatform_SetManualClock(FALSE);
    }
    // Frames of 12 ms: 10 between frames, 2 in the render routine.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            qzPlatform_AdvanceClock(10000);
            ASSERT_EQ(zarKernel_Update(), 0);
            ASSERT_EQ(zarKernel_Render(), 0);
        }
    }
    fs::path Data(const char* name) const { return fs::path(dataDir) / name; }
};

TEST_F(TuneInKernel, UserRenderKeyMeasuresTheRenderRoutineAndIsCreatedOnce) {
    const zarTuneKey* userRender = zarTune_GetKeyStruct(0);
    ASSERT_NE(userRender, nullptr);
    EXPECT_STREQ(userRender->name, "UserRender");
    EXPECT_EQ(zarTune_GetKeyStruct(1), nullptr);
    Frames(3);
    EXPECT_NEAR(userRender->time, 3 * 2000.0, 1e-3);
    EXPECT_EQ(userRender->calls, 3);
    ASSERT_EQ(zarKernel_ReInitialize(), 0);
    EXPECT_EQ(zarTune_GetKeyStruct(1), nullptr);
    // The draws of the render API reach the scene geometry: the host's 3 vertices and 6 indices
    // a frame on top of the kernel's own (each measured over a whole second of frames, after
    // the seconds that held the restart's progress frames).
    zarKernel_SetRenderRoutine(HostRender);
    g_draw = Draw::Never;
    Frames(400);
    ULONG baseVertices = 0, baseIndices = 0;
    zarTune_GetSceneGeom(&baseVertices, &baseIndices);
    g_draw = Draw::Always;
    Frames(200);
    ULONG vertices = 0, indices = 0;
    zarTune_GetSceneGeom(&vertices, &indices);
    EXPECT_EQ(vertices, baseVertices + 3);
    EXPECT_EQ(indices, baseIndices + 6);
}

TEST_F(TuneInKernel, TraceHoldsOneCompleteEventPerKeyAndFrame) {
    g_hostKey = zarTune_CreateKey("host \"q\" \\ \xE9");
    g_draw = Draw::EveryOther;
    // Analyses every other frame empty the keys' sums in the middle of the trace.
    zarConsole_ExecuteString("Tune:Show 1; Tune:AnalyseDelay 20");
    zarConsole_ExecuteString("Tune:Trace 5 run.json");
    EXPECT_EQ(zarTune_GetTraceFrames(), 5);
    Frames(5);
    EXPECT_FALSE(fs::exists(Data("run.json")));
    Frames(1);
    EXPECT_EQ(zarTune_GetTraceFrames(), 0);
    EXPECT_NE(Output().find("Trace: 5 frames written to"), std::string::npos) << Output();

    Json trace;
    ASSERT_TRUE(JsonReader::Parse(Read(Data("run.json")), &trace));
    const Json& events = trace["traceEvents"];
    ASSERT_EQ(events.kind, Json::Array);
    std::map<double, std::string> tracks;  // tid -> name
    std::map<std::string, std::vector<const Json*>> complete;
    std::vector<const Json*> counters;
    for (const Json& e : events.items) {
        const std::string phase = e["ph"].text;
        if (phase == "M" && e["name"].text == "thread_name") tracks[e["tid"].number] = e["args"]["name"].text;
        if (phase == "X") complete[e["name"].text].push_back(&e);
        if (phase == "C") counters.push_back(&e);
    }
    const std::string hostName = "host \"q\" \\ \xC3\xA9";
    EXPECT_EQ(tracks, (std::map<double, std::string>{{1, "Frame"}, {2, "UserRender"}, {3, hostName}}));
    ASSERT_EQ(complete.size(), 3u);
    const struct {
        std::string name;
        double duration;
        double calls;
    } expected[] = {{"Frame", 12000, -1}, {"UserRender", 2000, 1}, {hostName, 1500, 3}};
    for (const auto& x : expected) {
        SCOPED_TRACE(x.name);
        ASSERT_EQ(complete[x.name].size(), 5u);
        for (size_t f = 0; f < 5; ++f) {
            const Json& e = *complete[x.name][f];
            EXPECT_DOUBLE_EQ(e["dur"].number, x.duration);
            EXPECT_DOUBLE_EQ(e["ts"].number, 12000.0 * (double)f);
            if (x.calls >= 0) {
                EXPECT_DOUBLE_EQ(e["args"]["calls"].number, x.calls);
            }
        }
    }
    // The host draws in every other frame: from frame to frame the counts go up and down by
    // its 3 vertices and 6 indices.
    ASSERT_EQ(counters.size(), 5u);
    auto change = [&](size_t f, const char* what) {
        return (*counters[f])["args"][what].number - (*counters[f - 1])["args"][what].number;
    };
    const double first = change(1, "vertices");
    EXPECT_EQ(std::abs(first), 3);
    for (size_t f = 1; f < 5; ++f) {
        const double sign = f % 2 ? 1 : -1;
        EXPECT_EQ(change(f, "vertices"), first * sign);
        EXPECT_EQ(change(f, "indices"), 2 * first * sign);
    }
}

TEST_F(TuneInKernel, TraceRefusesBadArgumentsAndAFullDiskLeavesNoPartialFile) {
    const struct {
        const char* line;
        const char* message;
    } refused[] = {
        {"Tune:Trace -1", "number of frames must be 1 to 10000"},
        {"Tune:Trace 10001", "number of frames must be 1 to 10000"},
        {"Tune:Trace 3 ..\\up.json", "not a plain file name"},
        {"Tune:Trace 3 /tmp/x.json", "not a plain file name"},
        {"Tune:Trace 3 Z:x.json", "not a plain file name"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.line);
        Output().clear();
        zarConsole_ExecuteString(r.line);
        EXPECT_NE(Output().find(r.message), std::string::npos) << Output();
        EXPECT_EQ(zarTune_GetTraceFrames(), 0);
    }
    EXPECT_EQ(zarTune_StartTrace(3, "a/b.json"), E_INVALIDARG);

    // "Trace 0" abandons a recording.
    zarConsole_ExecuteString("Tune:Trace 3");
    Frames(2);
    zarConsole_ExecuteString("Tune:Trace 0");
    Frames(5);
    EXPECT_FALSE(fs::exists(Data("tune_trace.json")));

    // The disk fills up part-way through the file: the older trace stays as it was.
    std::ofstream(Data("tune_trace.json")) << "older";
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    Output().clear();
    ASSERT_EQ(zarTune_StartTrace(3, nullptr), 0);
    Frames(4);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_NE(Output().find("could not be written (is the disk full?)"), std::string::npos) << Output();
    EXPECT_EQ(Read(Data("tune_trace.json")), "older");
    for (const auto& entry : fs::directory_iterator(dataDir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
