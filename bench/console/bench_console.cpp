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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.Goal("console: ExecuteString / tokenise only", "BM_ExecuteString", "BM_TokeniseOnly", 2.0);
    reporter.Goal("console: 2,000 commands / 200 (register, look up, remove)", "BM_CommandTable/2000",
                  "BM_CommandTable/200", 12.0);
    benchmark::Shutdown();
    return 0;
}
