// The validation of real content: every asset of the validation corpus
// (tests/cli/vesk_corpus.h) checked through the database's guarded
// validation, against reading the same configurations alone; and the
// library's start-up on the shipped VeskData (string table, named lists,
// kind definitions), against reading the bytes of its files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../tests/cli/vesk_corpus.h"
#include "assetdb/lifecycle.h"
#include "assetdb/scratch_installation.h"
#include "assetdb/validation_services.h"
#include "base/log.h"
#include "config/soup_file.h"
#include "validation/built_data_folder.h"
#include "validation/data_manager.h"
#include "validation/error_handler.h"
#include "validation/validation_driver.h"

namespace {

namespace fs = std::filesystem;

const fs::path kShippedData = VeskLib::BuiltDataFolder();

std::vector<corpus::Asset> Corpus() {
    std::vector<corpus::Asset> all;
    for (auto group : {corpus::CurrentAssets, corpus::LegacyAssets, corpus::BrokenAssets})
        for (const corpus::Asset& asset : group()) all.push_back(asset);
    return all;
}

void Write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

void StartLibrary() {
    SetMainThread();
    if (!VeskLib::ErrorHandler::Exists()) VeskLib::ErrorHandler::CreateInstance();
}

// The corpus written into a fresh installation, indexed, with the library
// started on the shipped data and registered as the database's validation.
class CorpusInstallation {
public:
    CorpusInstallation() : assets_(Corpus()) {
        std::string pattern = (fs::temp_directory_path() / "kestro_bench_corpus_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        for (const corpus::Asset& asset : assets_) {
            fs::path folder = root_ / corpus::Folder(asset);
            Write(folder / "config.txt", corpus::ConfigText(asset));
            for (const corpus::File& file : asset.files) Write(folder / file.path, file.content);
        }
        StartLibrary();
        VeskLib::VeskLibInitialise(kShippedData.string());
        UseScratchInstallation(root_.string());
        {
            PymAccessGuard guard(true, 0);
            PymRebuildIndex();
        }
        PymSetValidationServices(&services_);
    }
    ~CorpusInstallation() {
        PymSetValidationServices(nullptr);
        LeaveScratchInstallation();
        fs::remove_all(root_);
    }
    const std::vector<corpus::Asset>& Assets() const { return assets_; }
    std::string FolderOf(const corpus::Asset& asset) const { return (root_ / corpus::Folder(asset)).string(); }

private:
    std::vector<corpus::Asset> assets_;
    fs::path root_;
    VeskLib::VeskValidationServices services_;
};

void BM_ValidateCorpus(benchmark::State& state) {
    CorpusInstallation installation;
    for (auto _ : state) {
        for (const corpus::Asset& asset : installation.Assets()) {
            ResultsLog log;
            benchmark::DoNotOptimize(PymValidateAssetFolder(Qub::PString(), installation.FolderOf(asset), log));
        }
    }
    state.counters["assets/s"] = benchmark::Counter(double(installation.Assets().size()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ValidateCorpus)->Iterations(100)->Unit(benchmark::kMillisecond);

// The baseline: only the reading of each configuration that the check does first.
void BM_ReadCorpusConfigs(benchmark::State& state) {
    CorpusInstallation installation;
    for (auto _ : state) {
        for (const corpus::Asset& asset : installation.Assets()) {
            SoupHandle config;
            benchmark::DoNotOptimize(LoadSoupFile(installation.FolderOf(asset) + "/config.txt", Qub::PString(), config));
        }
    }
    state.counters["assets/s"] = benchmark::Counter(double(installation.Assets().size()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadCorpusConfigs)->Iterations(100)->Unit(benchmark::kMillisecond);

// Start-up's part (string table, personal details, named lists) and the
// first check's (the kind definitions).
void BM_LoadVeskData(benchmark::State& state) {
    StartLibrary();
    for (auto _ : state) {
        VeskLib::VeskLibInitialise(kShippedData.string());
        VeskLib::DataManager::Instance().LoadDefinitions();
    }
}
BENCHMARK(BM_LoadVeskData)->Unit(benchmark::kMillisecond);

// The baseline: the bytes of every file of the folder, read once.
void BM_ReadVeskDataBytes(benchmark::State& state) {
    for (auto _ : state) {
        size_t total = 0;
        for (const auto& entry : fs::directory_iterator(kShippedData)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            total += bytes.size();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadVeskDataBytes)->Unit(benchmark::kMillisecond);

}  // namespace
