// Benchmark fixture: an asset index of many records with realistic names,
// categories, dependencies and keywords.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <memory>
#include <string>

#include "assetdb/asset_index.h"
#include "assetdb/dependency_table.h"

namespace bench_index {

// CPU seconds of the calling thread, system time included: ratios of these
// hold on a machine that other work keeps busy.
inline double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU seconds since start, of ThreadCpuSeconds.
inline double CpuSince(double start) { return ThreadCpuSeconds() - start; }

// The KUID of the i-th record of FillIndex.
inline KUID RecordKuid(int i) { return {100000 + i % 5000, i, i % 3}; }

// Replaces the index by count records, each depending on four others and
// on one library, with an obsolete link every 50 records, sorted.
inline void FillIndex(int count) {
    static const char* const kNames[] = {"SD40-2 Union Pacific", "Class 66 EWS", "Signal box", "Station platform long",
                                         "Oak tree autumn", "GP9 Chessie", "Boxcar 40ft", "Water tower"};
    static const char* const kCategories[] = {"TR;TV;LOCO", "TR;TV;ROLL", "BD;STA;ACTV", "FL;SCEN", "TO;SIG"};
    static const char* const kRegions[] = {"US", "UK;GB", "DE", "AU;NZ"};
    static const char* const kKeywords[] = {"diesel;locomotive;emd", "freight;wagon", "station;building",
                                            "tree;flora"};
    PymAssetIndex& index = gPymAssetIndex;
    index.Clear();
    for (int i = 0; i < count; ++i) {
        auto r = std::make_unique<PymAssetRecord>();
        r->kuid = RecordKuid(i);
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
    for (int i = 0; i < count; ++i) {
        KUIDList dependencies;
        for (int d = 1; d <= 4; ++d) dependencies.Add(index.RecordAt(size_t((i * 7 + d * 131) % count))->kuid);
        dependencies.Add({1, 2, 0});  // a library everything uses
        gPymDependencyTable.SetDependencies(index.RecordAt(size_t(i))->kuid, dependencies);
    }
    for (int i = 0; i < count; i += 50) index.obsoletes.Add({100000 + i % 5000, i, 0}, {100000 + i % 5000, i, 2});
    index.Sort();
}

// A teardown for benchmarks that fill the process-wide index: what they
// leave behind (records, interned names) would slow every later benchmark.
inline void EmptyIndex(const benchmark::State&) { gPymAssetIndex.Clear(); }

}  // namespace bench_index
