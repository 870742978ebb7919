#pragma once
// Instruction counts per frame need runs of a known length: with QZ_BENCH_ITERATIONS=N in
// the environment, each benchmark given here is registered once more as
// "<name>/iterations:N", which runs exactly N iterations and nothing else (no estimating
// runs). scripts/callgrind_draws.sh runs two such lengths under callgrind and takes the
// difference, which leaves out the set-up both runs share.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace qz::bench {

using BenchmarkFunction = void (*)(benchmark::State&);

inline void RegisterFixedIterations(std::initializer_list<std::pair<const char*, BenchmarkFunction>> benchmarks) {
    const char* text = std::getenv("QZ_BENCH_ITERATIONS");
    long n = text ? std::strtol(text, nullptr, 10) : 0;
    if (n <= 0) return;
    for (const auto& [name, function] : benchmarks) benchmark::RegisterBenchmark(name, function)->Iterations(n);
}

}  // namespace qz::bench
