#include "assetdb/record_from_config.h"

#include <gtest/gtest.h>

#include <sstream>

#include <memory>
#include <string>

#include "assetdb/dependency_table.h"
#include "assetdb/test_installation.h"
#include "config/config_text.h"

namespace {

SoupHandle Parse(const std::string& text) {
    SoupHandle soup;
    EXPECT_TRUE(ParseSoupText(soup, text, true, nullptr));
    return soup;
}

TEST(AssetRecordFromConfigTest, PermissionsAndReskinBit) {
    struct Case {
        const char* what;
        const char* config;
        bool builtin;
        bool commit, edit, listing, reskin;
    } cases[] = {
        {"reskin", "product-type \"Reskin\"\n", false, true, true, true, true},
        {"old secret template", "kestro-build 2.4\nsecret 1\nproduct-type \"Template\"\n", false, true, true, false,
         false},
        {"old secret route", "kestro-build 2.4\nsecret 1\nproduct-type \"route\"\n", false, true, true, true, false},
        {"new secret over privileges", "kestro-build 3.5\nsecret 1\nprivileges\n{\npermit-listing 1\n}\n", false, true,
         true, false, false},
        {"new secret 0", "kestro-build 3.5\nsecret 0\nprivileges\n{\npermit-listing 0\n}\n", false, true, true, true,
         false},
        {"local ignores permit-edit", "kestro-build 3.5\nprivileges\n{\npermit-edit 0\npermit-commit 0\n}\n", false,
         true, true, true, false},
        {"builtin keeps permit-edit", "kestro-build 3.5\nprivileges\n{\npermit-edit 0\n}\n", true, true, false, true,
         false},
        {"builtin keeps permit-commit", "kestro-build 3.5\nprivileges\n{\npermit-commit 0\n}\n", true, false, true,
         true, false},
        {"privileges make old builds new", "kestro-build 2.0\nprivileges\n{\npermit-listing 0\n}\n", false, true, true,
         false, false},
    };
    for (const Case& c : cases) {
        PymAssetRecord record;
        record.flagsC = 0;
        if (c.builtin) record.flagsB |= kRecordBuiltin;
        record.sizeOnDisk = 0;
        ASSERT_TRUE(AssetRecordFromConfig(Parse(std::string("kuid <kuid:5:10>\n") + c.config), record, true)) << c.what;
        EXPECT_EQ((record.flagsC & kRecordPermitCommit) != 0, c.commit) << c.what;
        EXPECT_EQ((record.flagsC & kRecordPermitEdit) != 0, c.edit) << c.what;
        EXPECT_EQ((record.flagsC & kRecordPermitListing) != 0, c.listing) << c.what;
        EXPECT_EQ((record.flagsA & kRecordFromTintory) != 0, c.reskin) << c.what;
        EXPECT_FALSE(record.flagsA & kRecordInArchiveKnown) << c.what;
    }
}

TEST(AssetRecordFromConfigTest, KeywordsAndMapKuid) {
    struct Case {
        const char* config;
        const char* keywords;
        KUID mapKuid;
    } cases[] = {
        {"category-keyword \"Steam;DIESEL\"\ncompany \"Acme\"\n", "steam;diesel", KUID::Null()},
        {"company \"Acme Rail (UK)\"\n", "acme;rail;uk;", KUID::Null()},
        {"kind \"profile\"\nmap-kuid <kuid:7:8>\n", "", KUID(7, 8, 0)},
        {"kind \"scenery\"\nmap-kuid <kuid:7:8>\n", "", KUID::Null()},
    };
    for (const Case& c : cases) {
        PymAssetRecord record;
        record.sizeOnDisk = 0;
        ASSERT_TRUE(AssetRecordFromConfig(Parse(std::string("kuid <kuid:5:10>\n") + c.config), record, true));
        EXPECT_EQ(record.keywords.Std(), c.keywords) << c.config;
        EXPECT_EQ(record.mapKuid, c.mapKuid) << c.config;
    }
}

TEST(AssetRecordFromConfigTest, RefusesConfigurationsWithoutTagsOrKuid) {
    PymAssetRecord record;
    EXPECT_FALSE(AssetRecordFromConfig(SoupHandle(), record, true));
    EXPECT_FALSE(AssetRecordFromConfig(Parse("username \"x\"\n"), record, true));
    record.kuid = KUID(1, 2, 0);
    record.sizeOnDisk = 0;
    EXPECT_TRUE(AssetRecordFromConfig(Parse("username \"x\"\n"), record, false));
    EXPECT_EQ(record.kuid, KUID(1, 2, 0));
    EXPECT_EQ(record.name.Std(), "x");
}

class RecordDerivationTest : public TestInstallation {
protected:
    // Adds the local asset in folder, as a scan would.
    PymAssetRecord* Add(const std::string& folder, const std::string& kuid, const std::string& more = std::string()) {
        WriteAsset("local/" + folder, kuid, more);
        PymAssetRecord record;
        record.localFolder = "local/" + folder;
        SoupHandle config;
        EXPECT_TRUE(LoadRecordConfig(record, config));
        EXPECT_TRUE(AssetRecordFromConfig(config, record, true));
        EXPECT_TRUE(AddIndexRecord(gPymAssetIndex, record));
        return gPymAssetIndex.FindRecord(record.kuid);
    }
};

TEST_F(RecordDerivationTest, NewRecordTakesDependenciesTimesAndFolderStamp) {
    PymAssetRecord* a = Add("hash-01/a", "<kuid:5:1>", "kuid-table\n{\n0 <kuid:5:2>\n}\n");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->installTime, 0u);
    EXPECT_EQ(a->installTime, a->modifyTime);
    EXPECT_EQ(a->folderStamp, a->ComputeFolderStamp());
    EXPECT_GT(a->sizeOnDisk, 0);
    EXPECT_TRUE(a->flagsC & kRecordHasDependencies);
    KUIDList dependencies;
    gPymDependencyTable.CollectDependencies(a->kuid, dependencies);
    ASSERT_EQ(dependencies.Count(), 1u);
    EXPECT_EQ(*dependencies.At(0), KUID(5, 2, 0));
    EXPECT_TRUE(IndexChangeFlags() & kIndexChangedRecords);
}

TEST_F(RecordDerivationTest, SecondFolderOfOneKuidMergesOrConflicts) {
    Add("hash-01/a", "<kuid:5:1>");
    PymAssetRecord editing;
    editing.kuid = KUID(5, 1, 0);
    editing.editingFolder = "editing/e";
    EXPECT_TRUE(AddIndexRecord(gPymAssetIndex, editing));
    EXPECT_EQ(gPymAssetIndex.FindRecord(KUID(5, 1, 0))->editingFolder.Std(), "editing/e");

    PymAssetRecord elsewhere;
    elsewhere.kuid = KUID(5, 1, 0);
    elsewhere.localFolder = "local/hash-02/b";
    EXPECT_FALSE(AddIndexRecord(gPymAssetIndex, elsewhere));
    EXPECT_EQ(gPymAssetIndex.FindRecord(KUID(5, 1, 0))->localFolder.Std(), "local/hash-01/a");
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 1);
    EXPECT_FALSE(AddIndexRecord(gPymAssetIndex, PymAssetRecord()));
}

TEST_F(RecordDerivationTest, DependencyTestsEndInCyclesAndFindFaultsAndGaps) {
    PymAssetRecord* a = Add("hash-01/a", "<kuid:5:1>", "kuid-table\n{\n0 <kuid:5:2>\n}\n");
    PymAssetRecord* b = Add("hash-01/b", "<kuid:5:2>", "kuid-table\n{\n0 <kuid:5:1>\n}\n");
    PymAssetRecord* c = Add("hash-01/c", "<kuid:5:3>", "kuid-table\n{\n0 <kuid:5:2>\n1 <kuid:9:9>\n}\n");
    EXPECT_FALSE(RecordHasFaultyDependencies(*a));
    EXPECT_FALSE(RecordHasMissingDependencies(*a));
    EXPECT_TRUE(RecordHasMissingDependencies(*c));  // 9:9 is unknown

    // b turns faulty: the cached answers of a and c are dropped along the graph.
    b->flagsB |= kRecordFaulty;
    UpdateRecordDerivedState(*b, false);
    EXPECT_FALSE(a->flagsB & kRecordFaultyDepsKnown);
    EXPECT_FALSE(c->flagsB & kRecordMissingDepsKnown);
    EXPECT_TRUE(RecordHasFaultyDependencies(*a));
    EXPECT_TRUE(RecordHasFaultyDependencies(*c));
    EXPECT_TRUE(KuidHasMissingDependencies(KUID(9, 9, 0), true));
    EXPECT_FALSE(KuidHasFaultyDependencies(KUID(9, 9, 0)));
}

// Each asset of the chain depends on the one before it: the walks along it
// take no stack of their depth.
TEST_F(RecordDerivationTest, DependencyStatesWalkAChainOfAHundredThousand) {
    constexpr int kChain = 100000;
    for (int i = 1; i <= kChain; ++i) {
        auto record = std::make_unique<PymAssetRecord>();
        record->kuid = KUID(7, i, 0);
        record->localFolder = "local/hash-07/chain";
        gPymAssetIndex.AppendRecord(std::move(record));
    }
    for (int i = 2; i <= kChain; ++i) {
        KUIDList before;
        before.Add(KUID(7, i - 1, 0));
        gPymDependencyTable.SetDependencies(KUID(7, i, 0), before);
    }
    PymAssetRecord& top = *gPymAssetIndex.FindRecord(KUID(7, kChain, 0));
    PymAssetRecord& bottom = *gPymAssetIndex.FindRecord(KUID(7, 1, 0));
    EXPECT_FALSE(RecordHasMissingDependencies(top));
    EXPECT_FALSE(RecordHasFaultyDependencies(top));

    // The bottom turns faulty and needs an asset nobody has: every state above it is dropped, then found true.
    bottom.flagsB |= kRecordFaulty;
    KUIDList absent;
    absent.Add(KUID(7, 0, 0));
    gPymDependencyTable.SetDependencies(bottom.kuid, absent);
    UpdateRecordDerivedState(bottom, false);
    EXPECT_FALSE(top.flagsB & (kRecordMissingDepsKnown | kRecordFaultyDepsKnown));
    EXPECT_TRUE(RecordHasMissingDependencies(top));
    EXPECT_TRUE(RecordHasFaultyDependencies(top));
    EXPECT_TRUE(KuidHasMissingDependencies(KUID(7, kChain / 2, 0), false));
}

TEST_F(RecordDerivationTest, RefreshForgetsDeletedFolderAndRereadsChangedOne) {
    PymAssetRecord* a = Add("hash-01/a", "<kuid:5:1>", "kuid-table\n{\n0 <kuid:5:2>\n}\n");
    WriteAsset("local/hash-01/a", "<kuid:5:1>", "username \"Renamed\"\n");
    Write("local/hash-01/a/deep/run.gs", std::string(700, 's'));
    EXPECT_TRUE(PymRefreshAssetRecord(a));
    EXPECT_EQ(a->name.Std(), "Renamed");
    EXPECT_FALSE(a->flagsC & kRecordHasDependencies);
    // What the refresh derived from its one listing, the separate walks find too.
    EXPECT_EQ(a->sizeOnDisk, a->ComputeSizeOnDisk());
    EXPECT_GT(a->sizeOnDisk, 700);
    EXPECT_EQ(a->folderStamp, a->ComputeFolderStamp());
    EXPECT_EQ(a->hasScripts, 1);

    Add("hash-01/b", "<kuid:5:2>", "kuid-table\n{\n0 <kuid:5:3>\n}\n");
    PymAssetRecord* b = gPymAssetIndex.FindRecord(KUID(5, 2, 0));
    std::filesystem::remove_all(Path("local/hash-01/b"));
    EXPECT_TRUE(PymRefreshAssetRecord(b));
    EXPECT_TRUE(b->localFolder.IsEmpty());
    KUIDList dependencies;
    gPymDependencyTable.CollectDependencies(b->kuid, dependencies);
    EXPECT_TRUE(dependencies.IsEmpty());
    EXPECT_FALSE(PymRefreshAssetRecord(nullptr));
}

TEST_F(RecordDerivationTest, RefreshLeavesAnEditOverCommittedContentAlone) {
    PymAssetRecord* a = Add("hash-01/a", "<kuid:5:1>");
    WriteAsset("editing/e", "<kuid:5:1>", "username \"Edited\"\n");
    a->editingFolder = "editing/e";
    WriteAsset("local/hash-01/a", "<kuid:5:1>", "username \"Changed\"\n");
    EXPECT_FALSE(PymRefreshAssetRecord(a));
    EXPECT_EQ(a->name.Std(), "<kuid:5:1>");
}

TEST_F(RecordDerivationTest, OneSurveyAgreesWithTheSeparateWalks) {
    Write("local/hash-01/a/Config.TXT", "kuid <kuid:5:1>\n");
    Write("local/hash-01/a/config.chump", "not a tag file");
    Write("local/hash-01/a/meshes/body.im", std::string(300, 'm'));
    Write("local/hash-01/a/meshes/deep/script.GS", "include");
    Write("local/hash-01/a/empty/.keep", "");
    const std::string folder = Path("local/hash-01/a");
    const Qub::PString none;
    PymFolderSurvey survey;
    ASSERT_TRUE(SurveyFolderTree(none, folder, survey));
    EXPECT_EQ(survey.stamp, FolderTreeHash(none, folder));
    EXPECT_EQ(survey.size, FolderTreeSize(none, folder));
    EXPECT_TRUE(survey.hasScripts);
    EXPECT_EQ(survey.textConfig, folder + "/Config.TXT");
    EXPECT_EQ(survey.chumpConfig, folder + "/config.chump");
    EXPECT_STREQ(survey.validatedConfig, "config.chump");

    std::filesystem::remove(Path("local/hash-01/a/meshes/deep/script.GS"));
    ASSERT_TRUE(SurveyFolderTree(none, folder, survey));
    EXPECT_FALSE(survey.hasScripts);
    EXPECT_EQ(survey.stamp, FolderTreeHash(none, folder));
    EXPECT_FALSE(SurveyFolderTree(none, Path("local/none"), survey));
    EXPECT_EQ(survey.stamp, FolderTreeHash(none, Path("local/none")));
}

// The survey names the configuration a validation of the folder checks, as
// the folder's own existence tests find it: an entry of either name, of any
// kind and any case, "config.chump" first.
TEST_F(RecordDerivationTest, TheSurveyNamesTheConfigurationTheValidationChecks) {
    struct Case {
        const char* entries;  // files, and folders ending in '/'
        const char* validated;
    };
    const Case cases[] = {
        {"config.txt", "config.txt"},
        {"CONFIG.TXT config.chump", "config.chump"},
        {"config.chump/ config.txt", "config.chump"},
        {"config.txt.bak meshes/", nullptr},
        {"", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = "local/hash-02/v" + std::to_string(n++);
        std::filesystem::create_directories(Path(folder));
        std::stringstream names(c.entries);
        for (std::string name; names >> name;) {
            if (name.back() == '/')
                std::filesystem::create_directories(Path(folder + "/" + name));
            else
                Write(folder + "/" + name, "kuid <kuid:5:1>\n");
        }
        PymFolderSurvey survey;
        ASSERT_TRUE(SurveyFolderTree(Qub::PString(), Path(folder), survey)) << c.entries;
        const char* found = nullptr;
        for (const char* name : {"config.chump", "config.txt"}) {
            if (PathExists(Qub::PString(), Path(folder) + "/" + name)) {
                found = name;
                break;
            }
        }
        EXPECT_STREQ(survey.validatedConfig, c.validated) << c.entries;
        EXPECT_STREQ(found, c.validated) << c.entries;
    }
}

}  // namespace
