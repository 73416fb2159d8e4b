// The index file of 100,000 records with realistic names, categories,
// dependencies and keywords: written, read back and every KUID looked up.
// Each reports MB/s of the file; "ratio" is its time over a plain write or
// read of the same number of bytes in 64 KiB pieces, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assetdb/asset_index.h"
#include "assetdb/dependency_table.h"
#include "assetdb/index_file.h"

namespace {

constexpr int kRecords = 100000;
constexpr size_t kChunk = 64 * 1024;

const char* const kNames[] = {"SD40-2 Union Pacific", "Class 66 EWS", "Signal box", "Station platform long",
                              "Oak tree autumn", "GP9 Chessie", "Boxcar 40ft", "Water tower"};
const char* const kCategories[] = {"TR;TV;LOCO", "TR;TV;ROLL", "BD;STA;ACTV", "FL;SCEN", "TO;SIG"};
const char* const kRegions[] = {"US", "UK;GB", "DE", "AU;NZ"};
const char* const kKeywords[] = {"diesel;locomotive;emd", "freight;wagon", "station;building", "tree;flora"};

std::string BenchFile() { return (std::filesystem::temp_directory_path() / "kestro_bench_assets.wkx").string(); }

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void FillIndex() {
    PymAssetIndex& index = gPymAssetIndex;
    index.Clear();
    for (int i = 0; i < kRecords; ++i) {
        auto r = std::make_unique<PymAssetRecord>();
        r->kuid = {100000 + i % 5000, i, i % 3};
        r->name = Qub::String(std::string(kNames[i % 8]) + " #" + std::to_string(i));
        r->categoryClass = kCategories[i % 5];
        r->categoryRegion = kRegions[i % 4];
        r->categoryEra = "1970;1980";
        r->keywords = kKeywords[i % 4];
        r->substName = "local";
        r->substPath = Qub::String("hash-" + std::to_string(i % 256) + "/content 8f3k2j1a" + std::to_string(i));
        r->description = "A detailed model with working lights, several liveries and sounds.";
        r->installTime = 130000000000000000ull + uint64_t(i);
        r->sizeOnDisk = 100000 + i;
        r->folderStamp = i * 7;
        r->BuildSearchKeywords();
        index.AppendRecord(std::move(r));
    }
    for (int i = 0; i < kRecords; ++i) {
        KUIDList dependencies;
        for (int d = 1; d <= 4; ++d) dependencies.Add(index.RecordAt(size_t((i * 7 + d * 131) % kRecords))->kuid);
        dependencies.Add({1, 2, 0});  // a library everything uses
        gPymDependencyTable.SetDependencies(index.RecordAt(size_t(i))->kuid, dependencies);
    }
    for (int i = 0; i < kRecords; i += 50) index.obsoletes.Add({100000 + i % 5000, i, 0}, {100000 + i % 5000, i, 2});
    index.Sort();
}

// The plain write and read of bytes bytes in 64 KiB pieces.
double PlainWrite(const std::string& path, const std::vector<char>& image) {
    auto start = std::chrono::steady_clock::now();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    for (size_t at = 0; at < image.size(); at += kChunk) std::fwrite(image.data() + at, 1, std::min(kChunk, image.size() - at), out);
    std::fclose(out);
    return Seconds(start);
}

double PlainRead(const std::string& path) {
    auto start = std::chrono::steady_clock::now();
    std::vector<char> back(kChunk);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    size_t total = 0;
    while (size_t n = std::fread(back.data(), 1, back.size(), in)) total += n;
    std::fclose(in);
    benchmark::DoNotOptimize(total);
    return Seconds(start);
}

int64_t FileSize(const std::string& path) { return int64_t(std::filesystem::file_size(path)); }

void BM_IndexFileWrite(benchmark::State& state) {
    FillIndex();
    const std::string path = BenchFile();
    double mine = 0, plain = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!OpenAndWriteAssetIndex(path)) state.SkipWithError("write failed");
        mine += Seconds(start);
        plain += PlainWrite(path + ".plain", std::vector<char>(size_t(FileSize(path)), 'x'));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FileSize(path));
    state.counters["ratio"] = mine / plain;
}
BENCHMARK(BM_IndexFileWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexFileRead(benchmark::State& state) {
    FillIndex();
    const std::string path = BenchFile();
    OpenAndWriteAssetIndex(path);
    PlainWrite(path + ".plain", std::vector<char>(size_t(FileSize(path)), 'x'));
    double mine = 0, plain = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!OpenAndReadAssetIndex(path)) state.SkipWithError("read failed");
        mine += Seconds(start);
        plain += PlainRead(path + ".plain");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FileSize(path));
    state.counters["ratio"] = mine / plain;
    state.counters["records"] = gPymAssetIndex.RecordCount();
}
BENCHMARK(BM_IndexFileRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexLookUpEveryKuid(benchmark::State& state) {
    FillIndex();
    for (auto _ : state) {
        size_t found = 0;
        for (int i = 0; i < kRecords; ++i) found += gPymAssetIndex.FindRecord({100000 + i % 5000, i, i % 3}) != nullptr;
        if (found != size_t(kRecords)) state.SkipWithError("a record was not found");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_IndexLookUpEveryKuid)->Unit(benchmark::kMillisecond);

}  // namespace
