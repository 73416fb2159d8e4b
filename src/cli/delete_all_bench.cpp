// fchdeleteall on generated installations of 10,000 and 100,000 indexed
// assets. "ratio" is its processor time (the kernel's included) over that of
// removing the same asset folders with a plain recursive delete, in the same
// run: it should stay the same at both sizes (the command is linear) and
// within 2. "wall_ratio" is the same for the time on the clock, which waits
// for the disk too.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "assetdb/bench_times.h"
#include "assetdb/generated_installation.h"
#include "assetdb/scratch_installation.h"
#include "cli/search_commands.h"

namespace {

namespace fs = std::filesystem;
namespace gen = generated_installation;

void BM_DeleteAllLocal(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::string root = (fs::temp_directory_path() / "kestro_bench_deleteall_XXXXXX").string();
    if (!::mkdtemp(root.data())) std::abort();
    BenchTimes command, plain;
    for (auto _ : state) {
        gen::WriteAssetFolders(root, count);
        UseScratchInstallation(root);
        gen::IndexAssets(count);
        ::sync();  // both deletes start with the writes done
        ResultsLog log;
        BenchTimes start = BenchTimes::Now();
        if (DeleteAllLocalAssetsCommand(log)) state.SkipWithError("an asset folder was not removed");
        command.AddSince(start);
        if (gPymAssetIndex.RecordCount() != 0) state.SkipWithError("records left in the index");
        LeaveScratchInstallation();

        gen::WriteAssetFolders(root, count);
        ::sync();
        start = BenchTimes::Now();
        for (int i = 0; i < count; ++i) fs::remove_all(gen::AssetFolder(root, i));
        plain.AddSince(start);
    }
    state.counters["ratio"] = command.cpu / plain.cpu;
    state.counters["wall_ratio"] = command.wall / plain.wall;
    state.counters["assets/s"] = benchmark::Counter(double(count) * double(state.iterations()) / command.wall);
    fs::remove_all(root);
}
BENCHMARK(BM_DeleteAllLocal)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
