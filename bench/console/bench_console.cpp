// zarConsole_ExecuteString over a typical mix of lines, against only tokenising the same
// lines (splitting at ";" and spaces outside quotes), in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "console/internal.h"

namespace {

const char* const kLines[] = {
    "move 1",
    "Kernel:pause",
    "look \"a long argument\" 2 \"x y\"",
    "go 5",                          // alias: "move %1; Kernel:pause"
    "move 1; Kernel:pause; look a b",
};

LONG Handler(ULONG id, int, char**) { return static_cast<LONG>(id); }

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    char folder[] = "/tmp/qz_bench_console_XXXXXX";
    setenv("QZ_DATA_DIR", mkdtemp(folder), 1);
    qz::console::InitCommandRegistry();
    zarConsole_Initialize();
    zarConsole_EnableInvisibleOutput(0);  // no output is printed by the mix anyway
    zarConsole_RegisterCommand("move", 1, Handler, 0, 0, 0);
    zarConsole_RegisterCommand("look", 3, Handler, 0, 2, 0);
    zarConsole_RegisterCommand("Kernel", "pause", 0, Handler, 6001, 0, 0);
    zarConsole_ExecuteString("Alias go \"move %1; Kernel:pause\"");
}

// The baseline: the same splitting the executor does before it looks anything up.
int Tokenise(const char* line) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", line);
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
    Setup();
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio;
    if (reporter.Ratio("BM_ExecuteString", "BM_TokeniseOnly", &ratio))
        std::printf("ExecuteString / tokenise-only time ratio: %.2f\n", ratio);
    benchmark::Shutdown();
    return 0;
}
