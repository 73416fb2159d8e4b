// The index file of 100,000 records with realistic names, categories,
// dependencies and keywords: written, read back and every KUID looked up.
// Each reports MB/s of the file; "ratio" is its CPU time over that of a plain
// write or read of the same number of bytes in 64 KiB pieces, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assetdb/asset_index.h"
#include "assetdb/bench_index.h"
#include "assetdb/index_file.h"

namespace {

constexpr int kRecords = 100000;
constexpr size_t kChunk = 64 * 1024;

// The name is fixed, so the write and read benchmarks use the same path and each overwrites what
// an earlier one left there.
std::string BenchFile() { return (std::filesystem::temp_directory_path() / "kestro_bench_assets.wkx").string(); }


void FillIndex() { bench_index::FillIndex(kRecords); }

// The plain write and read of bytes bytes in 64 KiB pieces.
double PlainWrite(const std::string& path, const std::vector<char>& image) {
    // The clock runs from before fopen until after fclose, so the bytes still buffered by stdio
    // are flushed inside the measured span.
    const double start = bench_index::ThreadCpuSeconds();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    // The last piece holds what remains: an image of 100,000 bytes goes out as 65,536 and then
    // 34,464.
    for (size_t at = 0; at < image.size(); at += kChunk) std::fwrite(image.data() + at, 1, std::min(kChunk, image.size() - at), out);
    std::fclose(out);
    return bench_index::CpuSince(start);
}

double PlainRead(const std::string& path) {
    const double start = bench_index::ThreadCpuSeconds();
    std::vector<char> back(kChunk);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    size_t total = 0;
    while (size_t n = std::fread(back.data(), 1, back.size(), in)) total += n;
    std::fclose(in);
    // Using the total keeps the compiler from dropping the sum as unused.
    benchmark::DoNotOptimize(total);
    return bench_index::CpuSince(start);
}

int64_t FileSize(const std::string& path) { return int64_t(std::filesystem::file_size(path)); }

void BM_IndexFileWrite(benchmark::State& state) {
    // The index is filled before the loop, so building the records is not part of the measured
    // time.
    FillIndex();
    const std::string path = BenchFile();
    double mine = 0, plain = 0;
    for (auto _ : state) {
        const double start = bench_index::ThreadCpuSeconds();
        if (!OpenAndWriteAssetIndex(path)) state.SkipWithError("write failed");
        mine += bench_index::CpuSince(start);
        // The plain file gets the size of the index file just written. Its image is built before
        // PlainWrite starts its clock, so allocating and filling it does not count towards plain.
        plain += PlainWrite(path + ".plain", std::vector<char>(size_t(FileSize(path)), 'x'));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FileSize(path));
    // Both sums cover the same iterations, so their number cancels out: 0.6 s against 0.2 s gives
    // 3.
    state.counters["ratio"] = mine / plain;
}
BENCHMARK(BM_IndexFileWrite)->Teardown(bench_index::EmptyIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexFileRead(benchmark::State& state) {
    FillIndex();
    const std::string path = BenchFile();
    // Writes its own input, so this benchmark can run without the write benchmark before it.
    OpenAndWriteAssetIndex(path);
    PlainWrite(path + ".plain", std::vector<char>(size_t(FileSize(path)), 'x'));
    double mine = 0, plain = 0;
    for (auto _ : state) {
        const double start = bench_index::ThreadCpuSeconds();
        if (!OpenAndReadAssetIndex(path)) state.SkipWithError("read failed");
        mine += bench_index::CpuSince(start);
        plain += PlainRead(path + ".plain");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FileSize(path));
    state.counters["ratio"] = mine / plain;
    state.counters["records"] = gPymAssetIndex.RecordCount();
}
BENCHMARK(BM_IndexFileRead)->Teardown(bench_index::EmptyIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexLookUpEveryKuid(benchmark::State& state) {
    FillIndex();
    for (auto _ : state) {
        size_t found = 0;
        // Each hit adds 1, so the sum equals kRecords only when no look-up gave null.
        for (int i = 0; i < kRecords; ++i) found += gPymAssetIndex.FindRecord(bench_index::RecordKuid(i)) != nullptr;
        if (found != size_t(kRecords)) state.SkipWithError("a record was not found");
    }
    // One item is one look-up, so the reported rate is look-ups per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_IndexLookUpEveryKuid)->Teardown(bench_index::EmptyIndex)->Unit(benchmark::kMillisecond);

}  // namespace
