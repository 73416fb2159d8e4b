#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/kuid.h"

namespace {

std::vector<std::string> Tags(int n) {
    std::vector<std::string> tags;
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

}  // namespace
