/*
 * Turns the text of a goals file into goals and sets each one beside the measurements of a run.
 * ParseBenchGoals cuts a line into three columns, lets ParseMeasure fill in the kind and the
 * names, then ParseLimit the bound, which depends on that kind. FormatGoalTable later asks Measure
 * for the value of each goal, compares it with the bound and counts the outcomes. Nothing is kept
 * between calls: goals and measurements belong to the caller.
 */
#include "goals.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// An empty part between two separators is kept, but getline yields none after a last separator: "a
// | b |" gives two parts, "a | b | c |" gives three.
std::vector<std::string> Split(const std::string& s, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, separator)) parts.push_back(Trim(part));
    return parts;
}

std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> words;
    std::stringstream in(s);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

bool ParseMeasure(const std::string& text, BenchGoal& goal) {
    const std::vector<std::string> w = Words(text);
    if (w.empty()) return false;
    using Kind = BenchGoal::Kind;
    if ((w[0] == "counter" || w[0] == "info") && w.size() == 3) {
        goal.kind = w[0] == "counter" ? Kind::kCounter : Kind::kInfo;
        goal.bench = w[1];
        goal.counter = w[2];
        return true;
    }
    if ((w[0] == "rate" || w[0] == "cpu") && w.size() == 2) {
        goal.kind = w[0] == "rate" ? Kind::kRate : Kind::kCpu;
        goal.bench = w[1];
        return true;
    }
    if (w[0] == "cpu-ratio" && w.size() == 3) {
        goal.kind = Kind::kCpuRatio;
        goal.bench = w[1];
        goal.other = w[2];
        return true;
    }
    return false;
}

bool ParseLimit(const std::string& text, BenchGoal& goal) {
    // An info measure must have "-" as its goal and no other kind may, so goal.kind has to be set
    // before this is called. With "-", op stays 0, which marks a goal without a bound.
    if (text == "-") return goal.kind == BenchGoal::Kind::kInfo;
    if (goal.kind == BenchGoal::Kind::kInfo || text.size() < 3 || (text.compare(0, 2, "<=") && text.compare(0, 2, ">=")))
        return false;
    goal.op = text[0];
    char* end = nullptr;
    const std::string number = Trim(text.substr(2));
    goal.limit = std::strtod(number.c_str(), &end);
    // strtod has to use up the whole number: "<= 2.5" passes with op '<' and limit 2.5, while "<=
    // 2.5 ms" stops at the blank and is refused.
    return !number.empty() && *end == '\0';
}

// The measured value of the goal; false when a benchmark it needs has not run.
bool Measure(const BenchGoal& goal, const std::map<std::string, BenchMeasurement>& measured, double& value) {
    const auto bench = measured.find(goal.bench);
    if (bench == measured.end()) return false;
    const BenchMeasurement& m = bench->second;
    switch (goal.kind) {
        case BenchGoal::Kind::kCounter:
        case BenchGoal::Kind::kInfo: {
            const auto counter = m.counters.find(goal.counter);
            if (counter == m.counters.end()) return false;
            value = counter->second;
            return true;
        }
        case BenchGoal::Kind::kRate: {
            const auto rate = m.counters.find("bytes_per_second");
            if (rate == m.counters.end()) return false;
            // Bytes per second become millions of bytes per second, so the goals file states rates
            // in that unit: 250000000 is compared and shown as 250.
            value = rate->second / 1e6;
            return true;
        }
        case BenchGoal::Kind::kCpu:
            value = m.cpuSeconds;
            return true;
        case BenchGoal::Kind::kCpuRatio: {
            const auto other = measured.find(goal.other);
            // A baseline of zero time counts as not run, which keeps the division below from
            // giving infinity or NaN.
            if (other == measured.end() || other->second.cpuSeconds <= 0) return false;
            value = m.cpuSeconds / other->second.cpuSeconds;
            return true;
        }
    }
    return false;
}

std::string Number(double v) {
    char text[32];
    // Fewer decimals as the value grows: 1.234 gives "1.23", 12.34 gives "12.3" and 123.4 gives
    // "123". Negative values take two decimals, and text beyond 31 characters is cut.
    std::snprintf(text, sizeof text, v >= 100 ? "%.0f" : v >= 10 ? "%.1f" : "%.2f", v);
    return text;
}

}  // namespace

bool ParseBenchGoals(const std::string& text, std::vector<BenchGoal>& goals, std::string& error) {
    std::stringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> columns = Split(line, '|');
        BenchGoal goal;
        // The order matters: the column count guards the indexing, and ParseMeasure sets the kind
        // that ParseLimit reads. Goals of earlier lines stay in the list when a later line is
        // refused.
        if (columns.size() != 3 || columns[0].empty() || !ParseMeasure(columns[1], goal) ||
            !ParseLimit(columns[2], goal)) {
            error = "line " + std::to_string(number) + " is not \"what | measure | goal\": " + line;
            return false;
        }
        goal.what = columns[0];
        goals.push_back(goal);
    }
    return true;
}

std::string FormatGoalTable(const std::vector<BenchGoal>& goals, const std::map<std::string, BenchMeasurement>& measured) {
    std::string table = "\nGoals (bench/goals.txt)\n";
    char line[256];
    std::snprintf(line, sizeof line, "%-70s %9s %9s  %s\n", "what", "measured", "goal", "holds");
    table += line;
    table += std::string(98, '-') + "\n";
    int held = 0, missed = 0, absent = 0;
    for (const BenchGoal& goal : goals) {
        double value = 0;
        const bool ran = Measure(goal, measured, value);
        std::string verdict = "-";
        if (!ran) {
            verdict = "not run";
            ++absent;
        } else if (goal.op != 0) {
            // The unrounded value is compared, so 1.004 against "<= 1" reads "1.00", "<= 1.00" and
            // "NO". Goals without a bound that did run enter none of the three counts.
            const bool holds = goal.op == '<' ? value <= goal.limit : value >= goal.limit;
            verdict = holds ? "yes" : "NO";
            ++(holds ? held : missed);
        }
        const std::string limit = goal.op == 0 ? "-" : std::string(goal.op == '<' ? "<= " : ">= ") + Number(goal.limit);
        std::snprintf(line, sizeof line, "%-70.70s %9s %9s  %s\n", goal.what.c_str(), ran ? Number(value).c_str() : "-",
                      limit.c_str(), verdict.c_str());
        table += line;
    }
    std::snprintf(line, sizeof line, "%d held, %d missed, %d not run\n", held, missed, absent);
    table += line;
    return table;
}
