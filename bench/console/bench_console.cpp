// zarConsole_ExecuteString over a typical mix of lines that prints nothing, against only
// tokenising the same lines (splitting at ";" and spaces outside quotes), in the same run.
// The mix is run once before timing: if it prints anything (an unknown command, a clash at
// registration) the benchmark would measure the message, so it stops instead.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/fixed_iterations.h"
#include "bench/support/ratio_reporter.h"
#include "console/internal.h"

namespace {

const char* const kLines[] = {
    "walk 1",
    "Kernel:pause",
    "look \"a long argument\" 2 \"x y\"",
    "go 5",                          // alias: "walk %1; Kernel:pause"
    "walk 1; Kernel:pause; look a b",
};

LONG Handler(ULONG id, int, char**) { return static_cast<LONG>(id); }

int g_printed = 0;
int CountPrint(char*) {
    ++g_printed;
    return 1;
}

// False when the mix is not silent (the ratio would then time error messages).
bool Setup() {
    static int ready = -1;
    if (ready >= 0) return ready;
    char folder[] = "/tmp/qz_bench_console_XXXXXX";
    setenv("QZ_DATA_DIR", mkdtemp(folder), 1);
    qz::console::InitCommandRegistry();
    zarConsole_Initialize();
    zarConsole_EnableInvisibleOutput(0);  // no output is printed by the mix anyway
    // Names the console's own commands do not take, case-insensitively ("Move" is one).
    bool registered = zarConsole_RegisterCommand("walk", 1, Handler, 0, 0, 0) == 0 &&
                      zarConsole_RegisterCommand("look", 3, Handler, 0, 2, 0) == 0 &&
                      zarConsole_RegisterCommand("Kernel", "pause", 0, Handler, 6001, 0, 0) == 0;
    zarConsole_ExecuteString("Alias go \"walk %1; Kernel:pause\"");
    zarConsole_SetOutput(CountPrint);
    for (const char* line : kLines) zarConsole_ExecuteString(line);
    if (!registered || g_printed != 0)
        std::fprintf(stderr, "the console mix is not silent (%d prints, registered %d)\n", g_printed, registered);
    ready = registered && g_printed == 0;
    return ready;
}

// The baseline: the same splitting the executor does before it looks anything up.
int Tokenise(const char* line) {
    char buffer[256];
    size_t length = strnlen(line, sizeof buffer - 1);
    std::memcpy(buffer, line, length);
    buffer[length] = 0;
    int words = 0;
    bool quoted = false;
    bool inWord = false;
    for (char* p = buffer; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            *p = 0;
        } else if (!quoted && (*p == ' ' || *p == ';')) {
            *p = 0;
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    benchmark::DoNotOptimize(buffer);
    return words;
}

void BM_ExecuteString(benchmark::State& state) {
    if (!Setup()) {
        state.SkipWithError("the mix prints");
        return;
    }
    for (auto _ : state)
        for (const char* line : kLines) benchmark::DoNotOptimize(zarConsole_ExecuteString(line));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kLines)));
}
BENCHMARK(BM_ExecuteString);

void BM_TokeniseOnly(benchmark::State& state) {
    for (auto _ : state)
        for (const char* line : kLines) benchmark::DoNotOptimize(Tokenise(line));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kLines)));
}
BENCHMARK(BM_TokeniseOnly);

// Registering n commands in a module of their own, looking each up, then removing them: with
// constant-time lookups and appends, 10 times the commands cost about 10 times the time. The
// table holds 2048 commands, the console's own among them: 2,000 against 200.
void BM_CommandTable(benchmark::State& state) {
    if (!Setup()) {
        state.SkipWithError("the mix prints");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("cmd" + std::to_string(i));
    for (auto _ : state) {
        // Explicit identifiers: the automatic ones run out below 2048.
        for (int i = 0; i < n; ++i)
            zarConsole_RegisterCommand("Scale", names[i].c_str(), 0, Handler, 100000u + i, 0, 0);
        ULONG id = 0;
        for (const std::string& name : names) zarConsole_GetCommandID("Scale", name.c_str(), &id);
        benchmark::DoNotOptimize(id);
        zarConsole_UnregisterCommand("Scale");
    }
}
BENCHMARK(BM_CommandTable)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// Variables are never destroyed, so every iteration works on names of its own, made before
// the timing starts. Both sizes run a fixed number of iterations that add the same 20,000
// variables in all, so neither meets a smaller table than the other would on its own.
constexpr int kVariablesPerSize = 20000;

int Iterations(int n) { return kVariablesPerSize / n; }

std::vector<std::string> FreshNames(const char* kind, int count) {
    static int batch = 0;
    std::string prefix = std::string(kind) + std::to_string(batch++) + "_";
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

// Creating n variables, then looking each up by name as an owner does (zarConsole_GetVar
// again): with constant-time lookups, 10 times the variables cost about 10 times the time.
void BM_Variables(benchmark::State& state) {
    if (!Setup()) {
        state.SkipWithError("the mix prints");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> names = FreshNames("v", n * Iterations(n));
    size_t next = 0;
    for (auto _ : state) {
        size_t first = next;
        for (int i = 0; i < n; ++i) zarConsole_GetVar(names[next++].c_str(), PARAM_INT, "1", nullptr);
        zarVariable* found = nullptr;
        for (size_t i = first; i < next; ++i) found = zarConsole_GetVar(names[i].c_str(), PARAM_INT, "2", nullptr);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_Variables)->Arg(1000)->Iterations(Iterations(1000))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Variables)->Arg(10000)->Iterations(Iterations(10000))->Unit(benchmark::kMillisecond);

// Loading a variables file of n new variables, written as the console saves one ("cvars:",
// a "reg" line each, ":"), with zarConsole_ExecuteFile; the files are written before the
// timing starts.
void BM_VariablesFile(benchmark::State& state) {
    if (!Setup()) {
        state.SkipWithError("the mix prints");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> paths;
    for (int k = 0; k < Iterations(n); ++k) {
        std::string text = "//*** Environment variables ***\r\ncvars:";
        for (const std::string& name : FreshNames("f", n)) text += "\r\nreg " + name + " INT \"7\"";
        text += "\r\n:\r\n";
        paths.push_back(std::string(std::getenv("QZ_DATA_DIR")) + "/vars" + std::to_string(n) + "_" + std::to_string(k) + ".cfg");
        FILE* file = std::fopen(paths.back().c_str(), "wb");
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
            state.SkipWithError("cannot write the variables file");
            return;
        }
    }
    size_t next = 0;
    for (auto _ : state) benchmark::DoNotOptimize(zarConsole_ExecuteFile(paths[next++].c_str()));
    for (const std::string& path : paths) std::remove(path.c_str());
}
BENCHMARK(BM_VariablesFile)->Arg(1000)->Iterations(Iterations(1000))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VariablesFile)->Arg(10000)->Iterations(Iterations(10000))->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Fixed lengths for instruction counts per line under callgrind.
    qz::bench::RegisterFixedIterations({{"BM_ExecuteString", BM_ExecuteString}, {"BM_TokeniseOnly", BM_TokeniseOnly}});
    benchmark::Initialize(&argc, argv);
    qz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.Goal("console: ExecuteString / tokenise only", "BM_ExecuteString", "BM_TokeniseOnly", 2.0);
    reporter.Goal("console: 2,000 commands / 200 (register, look up, remove)", "BM_CommandTable/2000",
                  "BM_CommandTable/200", 12.0);
    reporter.Goal("console: 10,000 variables / 1,000 (create, look up)", "BM_Variables/10000/iterations:2",
                  "BM_Variables/1000/iterations:20", 12.0);
    reporter.Goal("console: 10,000-variable file / 1,000 (load)", "BM_VariablesFile/10000/iterations:2",
                  "BM_VariablesFile/1000/iterations:20", 12.0);
    benchmark::Shutdown();
    return 0;
}
