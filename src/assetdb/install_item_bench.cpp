// Installing one package item of many files (extracted into the editing
// folder, committed into the asset's local folder, indexed) against writing
// the same files into one folder with plain open and write, in the same run:
// the "x_plain_write" counter is the install's time over the plain writes'.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assetdb/scratch_installation.h"
#include "assetdb/cdp_package.h"
#include "assetdb/install.h"
#include "engine/bench_plain_io.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The files of the item: names as packages store them (lower case), small contents.
struct Files {
    std::vector<std::string> names;
    std::vector<std::string> contents;
};

Files MakeFiles(int count) {
    Files files;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "part%05d.dat", i);
        files.names.push_back(name);
        files.contents.push_back("part " + std::to_string(i) + " " + std::string(100 + i % 200, 'x'));
    }
    return files;
}

// An item holding the files in one folder, stored without compression.
SoupHandle ItemOf(const Files& content) {
    SoupHandle config, files, item;
    config.SetKUID(KUID(400123, 77, 0), "kuid");
    config.SetString("username", "Many files");
    config.SetString("kind", "scenery");
    config.SetFloat("kestro-build", 3.5f);
    ZRCChunk::Ref container = files.GetOrMakeContainer();
    for (size_t i = 0; i < content.names.size(); ++i) {
        RefMP<ZRCRawDataCore> data = ZRCRawDataCore::CreateCopy(content.contents[i].size(), content.contents[i].data());
        container->AddChild(Qub::PString(content.names[i]), container->CreateChunk(kZRCRaw, data.Get()).Get());
    }
    SetPackageItemConfig(item, config);
    item.SetString("compression", std::string());
    SetPackageItemFiles(item, files);
    return item;
}

// Seconds to write the files into a new folder with open and write alone.
double WritePlainFiles(const std::string& folder, const Files& files) {
    fs::create_directories(folder);
    auto start = Clock::now();
    if (!Qub::BenchPlainIo::WriteFiles(folder, files.names, files.contents)) std::abort();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove_all(folder);
    return seconds;
}

void BM_InstallItemOfManyFiles(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const Files files = MakeFiles(count);
    SoupHandle item = ItemOf(files);
    const std::string root = ScratchFolder("kestro_bench_item");
    double installSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(root + "/local");
        fs::remove_all(root + "/editing");
        UseScratchInstallation(root);
        state.ResumeTiming();
        auto start = Clock::now();
        ResultsLog log;
        uint8_t leftBehind = 0;
        if (PymInstallAssetFromPackage(item, log, kPymInstallCommit, leftBehind, nullptr).IsNull())
            state.SkipWithError("the item was not installed");
        installSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        LeaveScratchInstallation();
        plainSeconds += WritePlainFiles(root + "/plain", files);
        state.ResumeTiming();
    }
    fs::remove_all(root);
    state.counters["files/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_plain_write"] = installSeconds / plainSeconds;
}
BENCHMARK(BM_InstallItemOfManyFiles)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
