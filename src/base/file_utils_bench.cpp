#include <benchmark/benchmark.h>

#include "base/file_utils.h"
#include "engine/bench_tree.h"

namespace {

// Compare with BM_PlainReaddirStatWalk over the same tree.
void BM_FolderTreeHash(benchmark::State& state) {
    const std::string& root = Qub::BenchTree::Root();
    for (auto _ : state) benchmark::DoNotOptimize(FolderTreeHash(Qub::PString(), root));
    state.SetItemsProcessed(state.iterations() * Qub::BenchTree::kTop * Qub::BenchTree::kSub * Qub::BenchTree::kFiles);
}
BENCHMARK(BM_FolderTreeHash)->Unit(benchmark::kMillisecond);

}  // namespace
