#include <benchmark/benchmark.h>

#include <chrono>

#include "base/file_utils.h"
#include "engine/bench_plain_io.h"
#include "engine/bench_tree.h"

namespace {

// The hash of a tree of 100,000 files against a readdir and stat walk of the
// same tree, the two taken in turn in every iteration so that both see the
// same machine: "x_readdir_stat" is the hash's time over the walk's.
void BM_FolderTreeHash(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string& root = Qub::BenchTree::Root();
    double hashSeconds = 0, walkSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(FolderTreeHash(Qub::PString(), root));
        auto hashed = Clock::now();
        state.PauseTiming();
        auto walkStart = Clock::now();
        benchmark::DoNotOptimize(Qub::BenchPlainIo::ReaddirStatWalk(root));
        walkSeconds += std::chrono::duration<double>(Clock::now() - walkStart).count();
        hashSeconds += std::chrono::duration<double>(hashed - start).count();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Qub::BenchTree::kTop * Qub::BenchTree::kSub * Qub::BenchTree::kFiles);
    state.counters["x_readdir_stat"] = hashSeconds / walkSeconds;
}
BENCHMARK(BM_FolderTreeHash)->Unit(benchmark::kMillisecond);

}  // namespace
