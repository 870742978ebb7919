#pragma once
// The console table of Google Benchmark, keeping each benchmark's time per iteration so that
// a benchmark can print its ratios against a baseline of the same run after the table.
//
// Goal() also checks a ratio against its goal and, when QZ_BENCH_SUMMARY names a file, adds a
// row to it: scripts/qz bench gathers the rows of every benchmark into one table at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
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

    // A ratio found otherwise (instruction counts, call counts) against an upper goal.
    static bool Report(const std::string& what, double ratio, double goal, const std::string& pair = "") {
        const bool holds = ratio >= 0 && ratio <= goal;
        std::printf("%-60s %7.2fx  goal <= %.2fx  %s%s%s\n", what.c_str(), ratio, goal, holds ? "holds" : "MISSES",
                    pair.empty() ? "" : "  (", pair.empty() ? "" : (pair + ")").c_str());
        Record(what, ratio, goal);
        return holds;
    }

private:
    static void Record(const std::string& what, double ratio, double goal) {
        const char* path = std::getenv("QZ_BENCH_SUMMARY");
        if (!path || !*path) return;
        if (FILE* f = std::fopen(path, "a")) {
            if (ratio < 0)
                std::fprintf(f, "%s\t-\t%.2f\tnot measured\n", what.c_str(), goal);
            else
                std::fprintf(f, "%s\t%.2f\t%.2f\t%s\n", what.c_str(), ratio, goal, ratio <= goal ? "yes" : "no");
            std::fclose(f);
        }
    }

    std::map<std::string, double> times_;
};

}  // namespace qz::bench
