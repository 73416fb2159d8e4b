// Searches, filters and the keyword dump over indexes of 10,000 and 100,000
// records: the time per record should stay the same as the index grows.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "assetdb/access_guard.h"
#include "assetdb/asset_filter.h"
#include "assetdb/asset_index.h"
#include "assetdb/bench_index.h"
#include "assetdb/asset_search.h"
#include "assetdb/keywords.h"
#include "base/file_utils.h"

namespace {

// FillIndex picks from these lists by the record number modulo their lengths, 8, 5, 4 and 4, so a
// list and its modulus must change together. Record 7, for instance, gets "Water tower", "AU;NZ"
// and "tree;flora".
const char* const kNames[] = {"SD40-2 Union Pacific", "Class 66 EWS", "Signal box", "Station platform long",
                              "Oak tree autumn", "GP9 Chessie", "Boxcar 40ft", "Water tower"};
const char* const kCategories[] = {"TR;TV;LOCO", "TR;TV;ROLL", "BD;STA;ACTV", "FL;SCEN", "TO;SIG"};
const char* const kRegions[] = {"US", "UK;GB", "DE", "AU;NZ"};
const char* const kKeywords[] = {"diesel;locomotive;emd", "freight;wagon", "station;building", "tree;flora"};

// An open database whose index holds count records, built again only when
// the size changed or another benchmark replaced the index.
void FillIndex(int64_t count) {
    static int64_t filled = -1;
    // Serial of the first record built here. The count alone cannot tell this index from one of
    // the same size that another benchmark put in its place.
    static uint64_t firstSerial = 0;
    PymSetDatabaseOpen(true);
    PymAssetIndex& index = gPymAssetIndex;
    if (filled == count && index.RecordAt(0) && index.RecordAt(0)->Serial() == firstSerial) return;
    index.Clear();
    for (int64_t i = 0; i < count; ++i) {
        auto r = std::make_unique<PymAssetRecord>();
        // The content id is the record number, so no two KUIDs are equal, while user ids repeat
        // every 5000 records and versions run from 0 to 2. Record 5003 becomes user 100003,
        // content 5003, version 2.
        r->kuid = {100000 + int32_t(i % 5000), int32_t(i), int32_t(i % 3)};
        r->name = Qub::String(std::string(kNames[i % 8]) + " #" + std::to_string(i));
        r->categoryClass = kCategories[i % 5];
        r->categoryRegion = kRegions[i % 4];
        r->categoryEra = "1970;1980";
        r->keywords = kKeywords[i % 4];
        // Every third record has no local folder, so conditions on local content have something to
        // reject.
        if (i % 3 != 0) r->localFolder = Qub::String("local/hash-00/asset " + std::to_string(i));
        r->localRating = uint8_t(i % 6);
        r->installTime = 130000000000000000ull + uint64_t(i);
        // Comes after the texts are set and before the record is handed to the index.
        r->BuildSearchKeywords();
        index.AppendRecord(std::move(r));
    }
    // Links versions 0 and 2 of every 50th content id, which makes 200 links for 10,000 records,
    // so the number of links grows with the index.
    for (int64_t i = 0; i < count; i += 50)
        index.obsoletes.Add({100000 + int32_t(i % 5000), int32_t(i), 0}, {100000 + int32_t(i % 5000), int32_t(i), 2});
    index.Sort();
    filled = count;
    firstSerial = index.RecordAt(0)->Serial();
}

// Fills the index before the timed loop, so building it is not measured. The items processed are
// records, not matches, which makes the rates of both sizes comparable. The "found" counter shows
// whether the criteria matched anything.
void RunSearch(benchmark::State& state, const PymSearchCriteria& criteria) {
    FillIndex(state.range(0));
    size_t found = 0;
    for (auto _ : state) {
        // A new list for each pass; otherwise results would pile up from one pass to the next.
        KUIDList list;
        PymSearchAssets(criteria, list);
        found = list.Count();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SearchEveryRecord(benchmark::State& state) { RunSearch(state, PymSearchCriteria()); }

void BM_SearchCategoryPattern(benchmark::State& state) {
    PymSearchCriteria criteria;
    criteria.local = kPymMustHold;
    criteria.categoryPattern = "BD;-ACTV|LOCO|FL;SCEN";
    RunSearch(state, criteria);
}

// The conditions aim at the same records: those with i % 8 == 7 are named "Water tower", and since
// i % 4 is then 3 they also carry "tree;flora" and "AU;NZ".
void BM_SearchNameAndKeywords(benchmark::State& state) {
    PymSearchCriteria criteria;
    criteria.name = "TOWER";
    criteria.keywordPattern = "diesel;emd|tree";
    criteria.region = "Australia";
    RunSearch(state, criteria);
}

void BM_SearchStatusConditions(benchmark::State& state) {
    PymSearchCriteria criteria;
    criteria.upToDate = kPymMustHold;
    criteria.obsolete = kPymMustNotHold;
    // Ratings cycle from 0 to 5, so there are records below and above this range.
    criteria.lowestRating = 2;
    criteria.highestRating = 4;
    RunSearch(state, criteria);
}

void BM_SearchInKuidList(benchmark::State& state) {
    KUIDList wanted;
    // Every tenth record, 1,000 of 10,000. The formula has to match the one in FillIndex, or the
    // list would name assets that are not in the index.
    for (int64_t i = 0; i < state.range(0); i += 10) wanted.Add({100000 + int32_t(i % 5000), int32_t(i), int32_t(i % 3)});
    PymSearchCriteria criteria;
    // The criteria keep only a pointer, so the list must outlive the search.
    criteria.kuids = &wanted;
    RunSearch(state, criteria);
}

void BM_FilterGroup(benchmark::State& state) {
    FillIndex(state.range(0));
    PymFilterElementGroup group(false, true);
    group.Add(std::make_unique<PymFilterElementBool>(kStatusOpenForEdit));
    group.Add(std::make_unique<PymFilterElementBool>(kStatusObsolete));
    for (auto _ : state) {
        KUIDList list;
        PymFilterAssets(group, list);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The dump written to a temporary root and read back into the index.
void BM_KeywordDumpAndImport(benchmark::State& state) {
    FillIndex(state.range(0));
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "kestro_bench_keywords";
    std::filesystem::create_directories(root);
    const std::string saved = GetRootFolder();
    SetRootFolder(root.string());
    for (auto _ : state) {
        benchmark::DoNotOptimize(PymDumpKeywords());
        // Reads the dump written just before in the same pass, so the measured time is that of
        // writing and reading together.
        benchmark::DoNotOptimize(PymImportKeywords(root.string(), kKeywordsDumpName, "txt"));
    }
    // Put back before the temporary folder is deleted, so the root folder does not point at a
    // directory that is gone.
    SetRootFolder(saved);
    std::filesystem::remove_all(root);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each benchmark runs at both sizes, which arrive as state.range(0). A tenfold index should take
// about ten times as long; a larger factor means the cost per record grows.
BENCHMARK(BM_SearchEveryRecord)->Teardown(bench_index::EmptyIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCategoryPattern)->Teardown(bench_index::EmptyIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNameAndKeywords)->Teardown(bench_index::EmptyIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchStatusConditions)->Teardown(bench_index::EmptyIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchInKuidList)->Teardown(bench_index::EmptyIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterGroup)->Teardown(bench_index::EmptyIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordDumpAndImport)->Teardown(bench_index::EmptyIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
