// The validation corpus end to end: every asset of vesk_corpus.h installed
// in one temporary installation with the shipped validation data and the
// sample interface text, checked by one batch of validate and status
// commands. Clean assets give no finding and are not stored as faulty;
// each broken variant gives exactly its findings.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assetdb/category_tables.h"
#include "program_runner.h"
#include "vesk_corpus.h"

namespace {

namespace fs = std::filesystem;

void Install(const TempInstallation& inst, const corpus::Asset& asset) {
    std::string folder = corpus::Folder(asset);
    inst.WriteFile(folder + "/config.txt", corpus::ConfigText(asset));
    for (const corpus::File& file : asset.files) inst.WriteFile(folder + "/" + file.path, file.content);
    for (const std::string& mesh : corpus::MeshFiles(asset)) inst.WriteFile(folder + "/" + mesh, corpus::MeshFile(mesh));
}

void InstallInterfaceText(const TempInstallation& inst) {
    inst.WriteFile("data/interfacetext.txt",
                   ReadWholeFile(std::string(KESTRO_SOURCE_DIR) + "/examples/installation/data/interfacetext.txt"));
}

// What one batch printed, one block of lines per command, each ending with
// its summary line.
std::vector<std::string> Blocks(const std::string& out) {
    std::vector<std::string> blocks;
    std::string block;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() && block.empty()) continue;
        block += line + "\n";
        if (line.rfind("OK (", 0) == 0) {
            blocks.push_back(block);
            block.clear();
        }
    }
    return blocks;
}

// The block that validate prints for the asset's expected findings.
std::string ExpectedBlock(const TempInstallation& inst, const corpus::Asset& asset) {
    std::string block;
    int errors = 0, warnings = 0;
    for (std::string finding : asset.findings) {
        finding = corpus::Replace(finding, "{folder}", inst.Root() + "/" + corpus::Folder(asset));
        finding = corpus::Replace(finding, "{hash}", corpus::HashFolder(asset));
        (finding[0] == '-' ? errors : warnings) += 1;
        block += finding.substr(0, 2) + corpus::Kuid(asset.id) + " : " + finding.substr(2) + "\n";
    }
    return block + "OK (" + std::to_string(errors) + " Errors, " + std::to_string(warnings) + " Warnings)\n";
}

// Runs validate on each asset, then status on each, in one batch.
struct BatchResult {
    std::map<int, std::string> validated;
    std::map<int, std::string> status;
};

BatchResult CheckAll(const TempInstallation& inst, const std::vector<corpus::Asset>& assets) {
    std::string batch;
    for (const corpus::Asset& asset : assets) batch += "validate \"" + corpus::Kuid(asset.id) + "\"\n";
    for (const corpus::Asset& asset : assets) batch += "status \"" + corpus::Kuid(asset.id) + "\"\n";
    inst.WriteFile("corpus.txt", batch);
    ProgramResult r = inst.Run({"@corpus.txt"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::string> blocks = Blocks(r.out);
    BatchResult result;
    if (blocks.size() != 2 * assets.size()) {
        ADD_FAILURE() << "unexpected output:\n" << r.out;
        return result;
    }
    for (size_t i = 0; i < assets.size(); ++i) {
        result.validated[assets[i].id] = blocks[i];
        result.status[assets[i].id] = blocks[assets.size() + i];
    }
    return result;
}

// The status letters of a status block: the seventh is E for a faulty asset.
bool StoredAsFaulty(const std::string& status) {
    size_t letters = status.find(" : ");
    return letters == std::string::npos || status.size() < letters + 10 || status[letters + 9] != 'e';
}

class Corpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        inst_ = std::make_unique<TempInstallation>();
        InstallInterfaceText(*inst_);
        std::vector<corpus::Asset> all;
        for (auto group : {corpus::CurrentAssets, corpus::LegacyAssets, corpus::MeshedAssets, corpus::BrokenAssets})
            for (const corpus::Asset& asset : group()) all.push_back(asset);
        for (const corpus::Asset& asset : all) Install(*inst_, asset);
        result_ = std::make_unique<BatchResult>(CheckAll(*inst_, all));
    }
    static void TearDownTestSuite() {
        result_.reset();
        inst_.reset();
    }

    static void ExpectClean(const std::vector<corpus::Asset>& assets) {
        for (const corpus::Asset& asset : assets) {
            EXPECT_EQ(result_->validated[asset.id], "OK (0 Errors, 0 Warnings)\n") << asset.name;
            EXPECT_FALSE(StoredAsFaulty(result_->status[asset.id])) << asset.name << ": " << result_->status[asset.id];
        }
    }

    static std::unique_ptr<TempInstallation> inst_;
    static std::unique_ptr<BatchResult> result_;
};

std::unique_ptr<TempInstallation> Corpus::inst_;
std::unique_ptr<BatchResult> Corpus::result_;

TEST_F(Corpus, HoldsAnAssetOfEveryKindOfTheKindTable) {
    std::set<std::string> kinds;
    for (const corpus::Asset& asset : corpus::CurrentAssets()) {
        size_t at = asset.config.find("\nkind \"");
        ASSERT_NE(at, std::string::npos) << asset.name;
        kinds.insert(asset.config.substr(at + 7, asset.config.find('"', at + 7) - at - 7));
    }
    for (const PymKindCategoryRow& row : PymKindCategoryTable()) EXPECT_EQ(kinds.count(row.kind), 1u) << row.kind;
}

TEST_F(Corpus, CurrentAssetsValidateClean) { ExpectClean(corpus::CurrentAssets()); }

TEST_F(Corpus, LegacyAssetsValidateCleanAfterTheUpgrade) { ExpectClean(corpus::LegacyAssets()); }

TEST_F(Corpus, MeshedAssetsValidateClean) { ExpectClean(corpus::MeshedAssets()); }

TEST_F(Corpus, BrokenVariantsGiveExactlyTheirFindings) {
    for (const corpus::Asset& asset : corpus::BrokenAssets()) {
        EXPECT_EQ(result_->validated[asset.id], ExpectedBlock(*inst_, asset)) << asset.name;
        // The scan that indexed the installation checked each asset when it
        // found it, maybe before the assets it refers to.
        if (asset.config.find("<kuid:") != std::string::npos) continue;
        bool errors = false;
        for (const std::string& finding : asset.findings) errors = errors || finding[0] == '-';
        EXPECT_EQ(StoredAsFaulty(result_->status[asset.id]), errors) << asset.name;
    }
}

// A reference to an asset that the index knows but whose folder is gone.
TEST(CorpusReferences, AnAssetNoLongerOnDiskIsNamed) {
    TempInstallation inst;
    std::vector<corpus::Asset> assets = corpus::CurrentAssets();
    for (const corpus::Asset& asset : assets) Install(inst, asset);
    corpus::Asset loco{.id = 300, .name = "Cabless Loco", .config = R"(username "Cabless Loco"
kind "traincar"
kestro-build 3.0
engine 1
interior <kuid:500:5>
enginespec <kuid:500:1>
)"};
    Install(inst, loco);
    ASSERT_EQ(inst.Run({"version"}).exitCode, 0);
    for (const corpus::Asset& asset : assets)
        if (asset.id == corpus::kInterior) fs::remove_all(inst.Root() + "/" + corpus::Folder(asset));
    ASSERT_EQ(inst.Run({"repairdatabase"}).exitCode, 0);
    loco.findings = {"! Asset <kuid:500:5> is not on disk", "- Tag 'enginespec' names an asset of the wrong category"};
    EXPECT_EQ(inst.Run({"validate", corpus::Kuid(300)}).out, ExpectedBlock(inst, loco));
}

}  // namespace
