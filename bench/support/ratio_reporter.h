#pragma once
// The console table of Google Benchmark, keeping each benchmark's time per iteration so that
// a benchmark can print its ratios against a baseline of the same run after the table.
//
// Goal() also checks a ratio against its goal and, when QZ_BENCH_SUMMARY names a file, adds a
// row to it: scripts/qz bench gathers the rows of every benchmark into one table at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qz::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the median stands for the benchmark (a shared machine gives
            // outliers that would move a mean); skipped or failed runs give no time.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            if (run.error_occurred || run.iterations == 0) continue;
            times_[run.run_name.str()] = run.GetAdjustedRealTime();
            nanoseconds_[run.run_name.str()] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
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

    // measured / baseline against an upper goal; prints the line and records the row.
    // Returns whether the goal holds (false too when either side did not run).
    bool Goal(const std::string& what, const std::string& measured, const std::string& baseline,
              double goal) const {
        double ratio = 0;
        if (!Ratio(measured, baseline, &ratio)) {
            std::printf("%-60s not measured (%s / %s)\n", what.c_str(), measured.c_str(), baseline.c_str());
            Record(what, -1, goal);
            return false;
        }
        return Report(what, ratio, goal, measured + " / " + baseline);
    }

    // measured - baseline, in nanoseconds per iteration, against an upper limit: for goals
    // that are a cost of their own rather than a ratio (a frame over an empty loop).
    bool GoalExtraNs(const std::string& what, const std::string& measured, const std::string& baseline,
                     double limitNs) const {
        auto m = nanoseconds_.find(measured), b = nanoseconds_.find(baseline);
        if (m == nanoseconds_.end() || b == nanoseconds_.end()) {
            std::printf("%-60s not measured (%s - %s)\n", what.c_str(), measured.c_str(), baseline.c_str());
            Record(what, 0, limitNs, "ns", false);
            return false;
        }
        const double extra = m->second - b->second;
        const bool holds = extra <= limitNs;
        std::printf("%-60s %7.0fns  goal <= %.0fns  %s  (%s - %s)\n", what.c_str(), extra, limitNs,
                    holds ? "holds" : "MISSES", measured.c_str(), baseline.c_str());
        Record(what, extra, limitNs, "ns");
        return holds;
    }

    // A ratio found otherwise (instruction counts, call counts) against an upper goal.
    static bool Report(const std::string& what, double ratio, double goal, const std::string& pair = "") {
        const bool holds = ratio >= 0 && ratio <= goal;
        std::printf("%-60s %7.2fx  goal <= %.2fx  %s%s%s\n", what.c_str(), ratio, goal, holds ? "holds" : "MISSES",
                    pair.empty() ? "" : "  (", pair.empty() ? "" : (pair + ")").c_str());
        Record(what, ratio, goal);
        return holds;
    }

private:
    // One summary row: what, value, goal, holds, and the unit ("x" for a ratio). A value
    // below 0 is a ratio that was not measured; a cost (ns) passes `measured` itself, since
    // the baseline's noise may leave it below 0.
    static void Record(const std::string& what, double value, double goal, const char* unit = "x",
                       bool measured = true) {
        const char* path = std::getenv("QZ_BENCH_SUMMARY");
        if (!path || !*path) return;
        if (std::strcmp(unit, "x") == 0 && value < 0) measured = false;
        if (FILE* f = std::fopen(path, "a")) {
            if (!measured)
                std::fprintf(f, "%s\t-\t%.2f\tnot measured\t%s\n", what.c_str(), goal, unit);
            else
                std::fprintf(f, "%s\t%.2f\t%.2f\t%s\t%s\n", what.c_str(), value, goal, value <= goal ? "yes" : "no",
                             unit);
            std::fclose(f);
        }
    }

    std::map<std::string, double> times_;
    std::map<std::string, double> nanoseconds_;
};

}  // namespace qz::bench
