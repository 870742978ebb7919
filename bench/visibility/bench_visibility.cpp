// The visibility tests' costs against the cheapest one, the point test, in the same run:
//   1024 exact sphere tests (batch form)  vs  1024 point tests;
//   1024 oriented-box tests               vs  1024 point tests.
// The sphere test should stay within a small factor of the point test: one transform and a few
// multiplications and one division per face, no square root, no trigonometry.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "qz/platform/d3dx8.h"
#include "qz/zar3DAPI.h"
#include "render/internal.h"

namespace {

constexpr int kCount = 1024;

struct Scene {
    std::vector<float> centres, radii, extents, axes;
    std::vector<ULONG> results;
    D3DXMATRIX view;
    Scene() {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> pos(-150, 150), depth(-20, 160), size(0.5f, 20);
        for (int i = 0; i < kCount; ++i) {
            centres.insert(centres.end(), {pos(rng), pos(rng), depth(rng)});
            radii.push_back(size(rng));
            extents.insert(extents.end(), {size(rng), size(rng), size(rng)});
        }
        results.resize(kCount);
        const D3DXVECTOR3 eye(10, 20, -30), at(0, 0, 50), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        qz::render::SetViewVolume(qz::render::MakeViewVolume(60, 1, 150, 0.75f));
    }
};
Scene& S() {
    static Scene scene;
    return scene;
}

void BM_Points(benchmark::State& state) {
    Scene& s = S();
    for (auto _ : state)
        for (int i = 0; i < kCount; ++i)
            benchmark::DoNotOptimize(zar3DAPI_ComputePointVisibility(&s.centres[3 * i], &s.view));
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Points);

void BM_Spheres(benchmark::State& state) {
    Scene& s = S();
    for (auto _ : state) {
        zar3DAPI_ComputeSphereVisibility(s.centres.data(), s.radii.data(), kCount, s.results.data(), &s.view);
        benchmark::DoNotOptimize(s.results.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Spheres);

void BM_OrientedBoxes(benchmark::State& state) {
    Scene& s = S();
    for (auto _ : state)
        for (int i = 0; i < kCount; ++i)
            benchmark::DoNotOptimize(
                zar3DAPI_ComputeOBBVisibility(&s.centres[3 * i], &s.extents[3 * i], nullptr, &s.view));
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_OrientedBoxes);

void PrintCost(const qz::bench::RatioReporter& r, const char* what, const char* measured) {
    double ratio = 0;
    if (r.Ratio(measured, "BM_Points", &ratio)) std::printf("%-36s %6.2fx the point test's cost\n", what, ratio);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintCost(reporter, "exact sphere test (batch):", "BM_Spheres");
    PrintCost(reporter, "oriented box, separating axes:", "BM_OrientedBoxes");
    benchmark::Shutdown();
    return 0;
}
