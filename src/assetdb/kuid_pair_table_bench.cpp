// Filling and looking up the pair and author tables at 10,000 and 100,000
// entries: the cost per entry must stay flat.
#include <benchmark/benchmark.h>

#include "assetdb/author_table.h"
#include "assetdb/kuid_pair_table.h"

namespace {

// The sources differ by content id and their users stay below 5000, while the targets' users start
// at 200000. No target is thus ever a source, and the adds measure plain insertion without
// redirects. One item is an add plus a look-up; building and destroying the table is timed too.
void BM_KuidPairTableFillAndLookUp(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KuidPairTable table;
        for (int i = 0; i < n; ++i) table.Add(KUID(i % 5000, i, 0), KUID(200000 + i / 4, i, 1));
        for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(table.Lookup(KUID(i % 5000, i, 0)));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KuidPairTableFillAndLookUp)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Formatting the names is part of the measured time, so compare the two sizes with each other, not
// with the pair table.
void BM_AuthorTableFillAndName(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        AuthorTable table;
        for (int i = 1; i <= n; ++i) table.Add(Qub::PString::Format("Author%d", i), 0, i);
        for (int i = 1; i <= n; ++i) benchmark::DoNotOptimize(table.Name(i));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AuthorTableFillAndName)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
