/*
 * Times a plain walk of a benchmark tree and the opening of the files listed for it, once with the
 * names as stored and once in lower case. Both open benchmarks share OpenAll, so they differ only
 * in the spelling passed in.
 */
#include <benchmark/benchmark.h>

#include "engine/bench_plain_io.h"
#include "engine/bench_tree.h"
#include "engine/file.h"

namespace {

void BM_PlainReaddirStatWalk(benchmark::State& state) {
    const std::string& root = Qub::BenchTree::Root();
    for (auto _ : state) benchmark::DoNotOptimize(Qub::BenchPlainIo::ReaddirStatWalk(root));
    state.SetItemsProcessed(state.iterations() * Qub::BenchTree::kTop * Qub::BenchTree::kSub * Qub::BenchTree::kFiles);
}
BENCHMARK(BM_PlainReaddirStatWalk)->Unit(benchmark::kMillisecond);

void OpenAll(benchmark::State& state, bool lowerCase) {
    // The list is built before the timed loop, so its cost stays out of the result.
    std::vector<std::string> files = Qub::BenchTree::Files(lowerCase);
    for (auto _ : state) {
        size_t opened = 0;
        for (const std::string& path : files) {
            Qub::File file;
            opened += file.Open(path, Qub::File::kRead);
        }
        // A missed file would make the run look faster, so it is reported as an error.
        if (opened != files.size()) state.SkipWithError("a file was not found");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}

void BM_OpenExactCase(benchmark::State& state) { OpenAll(state, false); }
BENCHMARK(BM_OpenExactCase)->Unit(benchmark::kMillisecond);

// Every name misses its exact case and is found ignoring case.
void BM_OpenIgnoringCase(benchmark::State& state) { OpenAll(state, true); }
BENCHMARK(BM_OpenIgnoringCase)->Unit(benchmark::kMillisecond);

}  // namespace
