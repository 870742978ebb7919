#pragma once
// The console table of Google Benchmark, keeping each benchmark's time per iteration so that
// a benchmark can print its ratios against a baseline of the same run after the table.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace qz::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the mean stands for the benchmark; skipped or failed runs
            // give no time.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
            if (run.error_occurred || run.iterations == 0) continue;
            times_[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time per iteration of `measured` over that of `baseline`; false when either did
    // not run or the baseline took no time.
    bool Ratio(const std::string& measured, const std::string& baseline, double* ratio) const {
        auto m = times_.find(measured), b = times_.find(baseline);
        if (m == times_.end() || b == times_.end() || b->second <= 0) return false;
        *ratio = m->second / b->second;
        return true;
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace qz::bench
