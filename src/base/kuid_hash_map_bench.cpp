// Filling a KuidHashMap with n KUIDs and looking each one up: the time per
// KUID should be the same for 10,000 and 100,000.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/kuid_hash_map.h"

namespace {

struct Record {
    KUID kuid;
};

void BM_KuidHashMapFillAndFind(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Record> records;
    for (int i = 0; i < n; ++i) records.push_back({KUID(i % 40000, i / 40000 + i * 7, i % 3)});
    for (auto _ : state) {
        KuidHashMap<Record> map;
        for (Record& r : records) map.Insert(&r);
        size_t found = 0;
        for (const Record& r : records) found += map.Find(r.kuid).Get() == &r;
        if (found != records.size()) state.SkipWithError("look-up failed");
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_KuidHashMapFillAndFind)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
