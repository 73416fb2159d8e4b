// The goals of goals.txt and the table that sets them beside what a run measured.
#pragma once

#include <map>
#include <string>
#include <vector>

struct BenchMeasurement {
    double cpuSeconds = 0;  // per iteration
    std::map<std::string, double> counters;
};

struct BenchGoal {
    enum class Kind { kCounter, kRate, kCpu, kCpuRatio, kInfo };
    std::string what;
    Kind kind = Kind::kCounter;
    std::string bench;    // the benchmark measured
    std::string other;    // the baseline of kCpuRatio
    std::string counter;  // of kCounter and kInfo
    char op = 0;          // '<' (at most), '>' (at least) or 0 (no goal)
    double limit = 0;
};

// False, with the line at fault in error, for a line the format does not take.
bool ParseBenchGoals(const std::string& text, std::vector<BenchGoal>& goals, std::string& error);

// One line a goal: what, the measured value, the goal and whether it holds
// ("not run" when a benchmark it needs has not run).
std::string FormatGoalTable(const std::vector<BenchGoal>& goals, const std::map<std::string, BenchMeasurement>& measured);
