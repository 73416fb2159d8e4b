// The rebuild of the index of a generated installation of 20,000 asset
// folders (each a small config.txt), and the load of the index it writes.
// "ratio" is the CPU time over that of a plain walk that lists the hash folders and reads
// every config.txt (for the rebuild), or over reading the index file's bytes
// (for the load), measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assetdb/access_guard.h"
#include "assetdb/asset_index.h"
#include "assetdb/bench_index.h"
#include "assetdb/folder_layout.h"
#include "assetdb/index_file.h"
#include "assetdb/lifecycle.h"
#include "base/file_utils.h"
#include "engine/file.h"
#include "engine/file_find.h"

namespace {

constexpr int kAssets = 20000;

// The installation, built once per process and removed at exit; the
// database is open on it.
const std::string& Installation() {
    static const std::string root = [] {
        namespace fs = std::filesystem;
        std::string path = (fs::temp_directory_path() / "kestro_bench_install_XXXXXX").string();
        if (!::mkdtemp(path.data())) std::abort();
        for (int i = 0; i < kAssets; ++i) {
            char folder[64];
            std::snprintf(folder, sizeof folder, "/local/hash-%02X/content %05d", i % 256, i);
            fs::create_directories(path + folder);
            std::ofstream(path + folder + "/config.txt")
                << "kuid <kuid:" << 100000 + i % 500 << ":" << i << ">\nusername \"Freight car " << i
                << "\"\nkind \"traincar\"\ncategory-class \"XB\"\nkestro-build 3.5\nkuid-table\n{\n  0 <kuid:"
                << 100000 + (i + 1) % 500 << ":" << (i + 1) % kAssets << ">\n  1 <kuid:-3:10>\n}\n";
        }
        static std::string toRemove = path;
        std::atexit([] { std::filesystem::remove_all(toRemove); });
        SetRootFolder(path);
        CreateUserDataFolders(path);
        PymSetDatabaseOpen(true);
        return path;
    }();
    return root;
}

// Lists every hash folder and reads every config.txt, as a rebuild must at least.
size_t PlainWalk(const std::string& root) {
    size_t bytes = 0;
    std::vector<char> buffer(4096);
    for (int h = 0; h < 256; ++h) {
        char hash[32];
        std::snprintf(hash, sizeof hash, "/local/hash-%02X", h);
        Qub::File::Find find;
        if (!find.Open(root + hash + "/*")) continue;
        while (const Qub::File::Find::Entry* entry = find.Next()) {
            if (!entry->IsFolder()) continue;
            Qub::File file;
            if (!file.Open(entry->path + "/config.txt", Qub::File::kRead)) continue;
            while (size_t n = file.Read(buffer.data(), buffer.size())) bytes += n;
        }
    }
    return bytes;
}

void BM_RebuildIndex(benchmark::State& state) {
    const std::string& root = Installation();
    double rebuild = 0, walk = 0;
    for (auto _ : state) {
        state.PauseTiming();
        double start = bench_index::ThreadCpuSeconds();
        benchmark::DoNotOptimize(PlainWalk(root));
        walk += bench_index::CpuSince(start);
        state.ResumeTiming();
        start = bench_index::ThreadCpuSeconds();
        {
            PymAccessGuard guard(true, 0);
            PymRebuildIndex();
        }
        rebuild += bench_index::CpuSince(start);
        if (gPymAssetIndex.RecordCount() != kAssets) state.SkipWithError("assets missing from the rebuilt index");
    }
    state.counters["ratio"] = rebuild / walk;
    state.counters["assets/s"] = benchmark::Counter(double(kAssets), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RebuildIndex)->Teardown(bench_index::EmptyIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadIndex(benchmark::State& state) {
    const std::string& root = Installation();
    const std::string file = root + "/assets.wkx";
    if (!std::filesystem::exists(file)) {
        PymAccessGuard guard(true, 0);
        PymRebuildIndex();
        PymThread_WriteDatabaseLocal();
    }
    double load = 0, read = 0;
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        state.PauseTiming();
        double start = bench_index::ThreadCpuSeconds();
        Qub::File bytes;
        if (bytes.Open(file, Qub::File::kRead))
            while (bytes.Read(buffer.data(), buffer.size()) != 0) {
            }
        read += bench_index::CpuSince(start);
        state.ResumeTiming();
        start = bench_index::ThreadCpuSeconds();
        {
            PymAccessGuard guard(true, 0);
            if (!OpenAndReadAssetIndex(file)) state.SkipWithError("the written index cannot be read");
        }
        load += bench_index::CpuSince(start);
    }
    state.counters["ratio"] = load / read;
}
BENCHMARK(BM_LoadIndex)->Teardown(bench_index::EmptyIndex)->Unit(benchmark::kMillisecond);

}  // namespace
