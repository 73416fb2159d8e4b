// kestro_bench: the benchmarks, then one table of the goals in goals.txt
// beside what this run measured, so that one sees which goal holds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "goals.h"

namespace {

// Passes every run on to the console and keeps what the goals need.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
            BenchMeasurement& m = measured_[run.benchmark_name()];
            m.cpuSeconds = run.cpu_accumulated_time / double(run.iterations);
            for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
        }
    }
    const std::map<std::string, BenchMeasurement>& Measured() const { return measured_; }

private:
    std::map<std::string, BenchMeasurement> measured_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::ifstream file(KESTRO_BENCH_GOALS);
    if (!file) {
        std::fprintf(stderr, "kestro_bench: the goals file %s cannot be read\n", KESTRO_BENCH_GOALS);
        return 1;
    }
    std::stringstream text;
    text << file.rdbuf();
    std::vector<BenchGoal> goals;
    std::string error;
    if (!ParseBenchGoals(text.str(), goals, error)) {
        std::fprintf(stderr, "kestro_bench: %s: %s\n", KESTRO_BENCH_GOALS, error.c_str());
        return 1;
    }
    std::fputs(FormatGoalTable(goals, reporter.Measured()).c_str(), stdout);
    return 0;
}
