/*
 * Measures parsing and writing of KUID text and the filling and searching of a KUIDList. Inputs
 * are built before the timed loop, except in the tag-writing benchmark, which derives each KUID
 * from a running counter. Items processed are counted in KUIDs, so the rates compare across list
 * sizes.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/kuid.h"

namespace {

std::vector<std::string> Tags(int n) {
    std::vector<std::string> tags;
    // The version cycles through 0, 1 and 2, so one tag in three is the short form without a
    // version; i = 4 gives user 148, content 4, version 1.
    for (int i = 0; i < n; ++i) tags.push_back(KUIDToTag(KUID(i * 37 % 400000, i, i % 3)).c_str());
    return tags;
}

void BM_ParseKUIDStrict(benchmark::State& state) {
    std::vector<std::string> tags = Tags(1000);
    for (auto _ : state)
        for (const std::string& t : tags) benchmark::DoNotOptimize(ParseKUID(t.c_str(), true));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tags.size()));
}
BENCHMARK(BM_ParseKUIDStrict);

void BM_ParseKUIDLenient(benchmark::State& state) {
    std::vector<std::string> texts;
    // Bare pairs such as 3:21 are read in lenient mode only; strict mode would give the null KUID.
    for (int i = 0; i < 1000; ++i) texts.push_back(std::to_string(i) + ":" + std::to_string(i * 7));
    for (auto _ : state)
        for (const std::string& t : texts) benchmark::DoNotOptimize(ParseKUID(t.c_str(), false));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_ParseKUIDLenient);

void BM_KUIDToTag(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KUIDToTag(KUID(i % 400000, i, i % 2)));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KUIDToTag);

// Filling a KUIDList with n KUIDs and looking each one up: the time per KUID
// should be the same for 10,000 and 100,000.
void BM_KUIDListFillAndFind(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<KUID> kuids;
    // The content id grows with i, so no two KUIDs are equal even where the user id repeats: i =
    // 40001 gives (1, 280008, 2).
    for (int i = 0; i < n; ++i) kuids.push_back(KUID(i % 40000, i / 40000 + i * 7, i % 3));
    for (auto _ : state) {
        KUIDList list;
        for (const KUID& k : kuids) list.Add(k);
        size_t found = 0;
        for (const KUID& k : kuids) found += list.Contains(k);
        if (found != kuids.size()) state.SkipWithError("look-up failed");
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_KUIDListFillAndFind)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
