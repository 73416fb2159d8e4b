// Packaging and installing many small assets: createcdp's work (each asset
// read into an item, the items gathered into one package, the file written)
// and installcdp's (every item extracted, committed and indexed) on
// generated installations. Run at two sizes: the assets per second should
// stay about the same when the package grows. And a package of 200 assets
// installed into an index of 100,000 records, against into an empty index.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "assetdb/access_guard.h"
#include "assetdb/archive_database.h"
#include "assetdb/asset_index.h"
#include "assetdb/bench_index.h"
#include "assetdb/bench_times.h"
#include "assetdb/cdp_package.h"
#include "assetdb/folder_layout.h"
#include "assetdb/generated_installation.h"
#include "assetdb/install.h"
#include "assetdb/lifecycle.h"
#include "assetdb/package_asset.h"
#include "assetdb/scratch_installation.h"
#include "base/file_utils.h"
#include "engine/file.h"

namespace {

namespace fs = std::filesystem;


KUID AssetKuid(int i) { return KUID(400000 + i % 300, i, 0); }

// An installation of count assets, indexed, each a config.txt and two small files.
std::string SourceInstallation(int count) {
    std::string root = ScratchFolder("kestro_bench_packages");
    for (int i = 0; i < count; ++i) {
        char folder[64];
        std::snprintf(folder, sizeof folder, "/local/hash-%02X/wagon %05d", i % 256, i);
        std::string path = root + folder;
        fs::create_directories(path);
        std::ofstream(path + "/config.txt") << "kuid " << KUIDToTag(AssetKuid(i)).c_str() << "\nusername \"Wagon " << i
                                            << "\"\nkind \"traincar\"\nkestro-build 3.5\nkuid-table\n{\n  0 "
                                            << KUIDToTag(AssetKuid((i + 1) % count)).c_str() << "\n}\n";
        std::ofstream(path + "/readme.txt") << "Wagon " << i << " of the freight set.\n";
        std::ofstream(path + "/body.im") << std::string(2048 + i % 512, static_cast<char>('a' + i % 26));
    }
    UseScratchInstallation(root);
    {
        PymAccessGuard guard(true, 0);
        PymRebuildIndex();
    }
    return root;
}

// createcdp of every asset of the source into root/pack.cdp.
bool WritePackage(int count, const std::string& root) {
    ResultsLog log;
    SoupHandle package;
    CdpArchiveBuilder builder(package);
    for (int i = 0; i < count; ++i) {
        SoupHandle item = PymPackageAsset(AssetKuid(i), log, kPackageAssetCompressed | kPackageAssetDropTextures);
        if (!builder.Add(item).IsEmpty()) return false;
    }
    builder.Finish();
    return WriteCdpArchive(package, root + "/pack.cdp").IsEmpty() && log.ErrorCount() == 0;
}

void BM_CreateCdp(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::string root = SourceInstallation(count);
    for (auto _ : state)
        if (!WritePackage(count, root)) state.SkipWithError("an asset was not packaged");
    state.counters["assets/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
    LeaveScratchInstallation();
    fs::remove_all(root);
}
BENCHMARK(BM_CreateCdp)->Teardown(bench_index::EmptyIndex)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_InstallCdp(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::string source = SourceInstallation(count);
    if (!WritePackage(count, source)) state.SkipWithError("the package was not written");
    LeaveScratchInstallation();
    std::string target = ScratchFolder("kestro_bench_install_target");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(target + "/local");
        fs::remove_all(target + "/editing");
        UseScratchInstallation(target);
        state.ResumeTiming();
        ResultsLog log;
        uint8_t leftBehind = 0;
        if (PymInstallCdpFile(source + "/pack.cdp", log, kPymInstallCommit, leftBehind, nullptr) != count)
            state.SkipWithError("an asset was not installed");
        state.PauseTiming();
        LeaveScratchInstallation();
        state.ResumeTiming();
    }
    state.counters["assets/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
    fs::remove_all(source);
    fs::remove_all(target);
}
BENCHMARK(BM_InstallCdp)->Teardown(bench_index::EmptyIndex)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The folder of an installed record, or empty.
std::string InstalledFolder(const std::string& root, const PymAssetRecord& record) {
    if (!record.localFolder.IsEmpty()) return root + "/" + Qub::ToSystemSeparators(record.localFolder.Std());
    if (!record.substPath.IsEmpty()) return root + "/local/" + Qub::ToSystemSeparators(record.substPath.Std());
    return std::string();
}

// installcdp of the package (count assets) into target, whose index holds
// the records of indexed generated assets (their folders are in target); the
// times the install took. What the install added goes again afterwards.
BenchTimes InstallIntoIndex(benchmark::State& state, const std::string& package, int count, const std::string& target,
                        int indexed) {
    UseScratchInstallation(target);
    generated_installation::IndexAssets(indexed);
    ::sync();  // the install does not wait for the writes of the setup
    ResultsLog log;
    uint8_t leftBehind = 0;
    BenchTimes times;
    const BenchTimes start = BenchTimes::Now();
    if (PymInstallCdpFile(package, log, kPymInstallCommit, leftBehind, nullptr) != count)
        state.SkipWithError("an asset was not installed");
    times.AddSince(start);
    if (gPymAssetIndex.RecordCount() != indexed + count) state.SkipWithError("the index lost records");
    for (int i = 0; i < count; ++i)
        if (const PymAssetRecord* record = gPymAssetIndex.FindRecord(AssetKuid(i)))
            fs::remove_all(InstalledFolder(target, *record));
    LeaveScratchInstallation();
    fs::remove_all(target + "/editing");
    fs::remove_all(target + "/cache");
    return times;
}

// "ratio": the processor time of 200 installs into an index of 100,000
// records (with their folders on disk) over that of the same into an empty
// index, in the same run; "wall_ratio" the same on the clock.
void BM_Install200IntoLargeIndex(benchmark::State& state) {
    constexpr int kPackaged = 200;
    constexpr int kIndexed = 100000;
    std::string source = SourceInstallation(kPackaged);
    if (!WritePackage(kPackaged, source)) state.SkipWithError("the package was not written");
    LeaveScratchInstallation();
    const std::string package = source + "/pack.cdp";
    const std::string emptyTarget = ScratchFolder("kestro_bench_install_empty");
    const std::string largeTarget = ScratchFolder("kestro_bench_install_large");
    generated_installation::MakeAssetFolders(largeTarget, kIndexed);
    BenchTimes large, empty;
    for (auto _ : state) {
        empty.Add(InstallIntoIndex(state, package, kPackaged, emptyTarget, 0));
        large.Add(InstallIntoIndex(state, package, kPackaged, largeTarget, kIndexed));
    }
    state.counters["ratio"] = large.cpu / empty.cpu;
    state.counters["wall_ratio"] = large.wall / empty.wall;
    state.counters["large_s"] = large.wall / double(state.iterations());
    state.counters["empty_s"] = empty.wall / double(state.iterations());
    fs::remove_all(source);
    fs::remove_all(emptyTarget);
    fs::remove_all(largeTarget);
}
BENCHMARK(BM_Install200IntoLargeIndex)->Teardown(bench_index::EmptyIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
