/*
 * Checks the asset record: its defaults, copying, merging, folder locations, disk size and stamp,
 * cached status bits and search keywords. Each test runs in a fixture that swaps the process-wide
 * root folder for a temporary one and empties the global asset index, because the record's methods
 * consult both. Tests of cached answers depend on their order of calls: ask once, change the
 * source, ask again to see the old answer, then invalidate and ask a last time.
 */
#include "assetdb/asset_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "assetdb/archive_sets.h"
#include "assetdb/asset_index.h"
#include "assetdb/category_lists.h"
#include "base/file_utils.h"

namespace {

namespace fs = std::filesystem;

// Saves the global root folder in SetUp and puts it back in TearDown, so a test may write below
// root_ without touching a real installation. The index is cleared at both ends, since entries
// left in its tables would change the answers of the next test.
class AssetRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        gPymAssetIndex.Clear();
        root_ = fs::temp_directory_path() / ("kestro_record_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Files left by a run that broke off would change the sizes and stamps measured below, so
        // the folder starts empty.
        fs::remove_all(root_);
        fs::create_directories(root_);
        previousRoot_ = GetRootFolder();
        SetRootFolder(root_.string());
    }
    void TearDown() override {
        SetRootFolder(previousRoot_);
        fs::remove_all(root_);
        gPymAssetIndex.Clear();
    }
    // Writes exactly size bytes, so expected disk sizes are plain sums. The temporary stream
    // closes at the end of its statement, so the file is complete on return.
    void WriteFile(const fs::path& path, size_t size) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    }

    fs::path root_;
    std::string previousRoot_;
};

TEST_F(AssetRecordTest, NewRecordValues) {
    PymAssetRecord r;
    EXPECT_EQ(r.kuid, KUID::Null());
    EXPECT_EQ(r.mapKuid, KUID::Null());
    EXPECT_EQ(r.sizeOnDisk, -1);
    EXPECT_EQ(r.localRating, 255);
    EXPECT_EQ(r.flagsA, 0x22);
    EXPECT_EQ(r.flagsB, 0);
    EXPECT_EQ(r.flagsC, kRecordPermitCommit | kRecordPermitEdit | kRecordPermitListing);
    EXPECT_FALSE(r.IsLocal());
}

// The serial belongs to the object and not to the asset: a copy has the same KUID and fields but a
// serial of its own.
TEST_F(AssetRecordTest, CopyKeepsFieldsButTakesNewIdentity) {
    PymAssetRecord a;
    a.kuid = {5, 10, 2};
    a.name = "Loco";
    a.substName = "local";
    a.flagsB = 0x81;
    a.installTime = 77;
    PymAssetRecord b(a);
    EXPECT_EQ(b.kuid, a.kuid);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.substName, a.substName);
    EXPECT_EQ(b.flagsB, a.flagsB);
    EXPECT_EQ(b.installTime, 77u);
    EXPECT_NE(b.Serial(), a.Serial());
}

// Merge folds the incoming record into the existing one and reports whether it did. Two different
// non-empty local folders are a conflict; an empty one gives way to the other. In the last row the
// paths differ only in the separator, so they count as equal and the existing spelling stays.
TEST_F(AssetRecordTest, MergeOfFolders) {
    struct Case {
        const char* existingLocal;
        const char* incomingLocal;
        bool merges;
        const char* result;
    } cases[] = {
        {"local\\a", "local\\b", false, "local\\a"},
        {"", "local\\a", true, "local\\a"},
        {"local\\a", "", true, "local\\a"},
        {"local\\a", "local/a", true, "local\\a"},
    };
    for (const Case& c : cases) {
        PymAssetRecord existing, incoming;
        existing.kuid = incoming.kuid = {1, 2, 0};
        existing.localFolder = c.existingLocal;
        incoming.localFolder = c.incomingLocal;
        incoming.flagsA = kRecordFetchery | kRecordBuiltinScan;
        incoming.flagsB = kRecordBuiltin;
        EXPECT_EQ(PymAssetRecord::Merge(existing, incoming), c.merges) << c.existingLocal << " + " << c.incomingLocal;
        EXPECT_STREQ(existing.localFolder.c_str(), c.result);
        if (c.merges) {
            EXPECT_TRUE(existing.flagsA & kRecordFetchery);
            EXPECT_TRUE(existing.flagsB & kRecordBuiltin);
            // The archive answer must not count as known after a merge, so that it is worked out
            // again.
            EXPECT_FALSE(existing.flagsA & kRecordInArchiveKnown);
        } else {
            // A refused merge leaves the existing flags as a new record has them; the incoming
            // bits must not leak in.
            EXPECT_EQ(existing.flagsA, kNewRecordFlagsA);
        }
    }
    // Neither record has a folder here, so only the differing KUIDs can cause the refusal.
    PymAssetRecord a, b;
    a.kuid = {1, 2, 0};
    b.kuid = {1, 3, 0};
    EXPECT_FALSE(PymAssetRecord::Merge(a, b));
}

// The setters take absolute paths and store them relative to the root, without a trailing slash.
// An empty path or one outside the root is refused and leaves the field empty.
TEST_F(AssetRecordTest, FoldersBelowTheRootOnly) {
    PymAssetRecord r;
    EXPECT_FALSE(r.SetLocalFolder(""));
    EXPECT_FALSE(r.SetLocalFolder("/elsewhere/local/x"));
    EXPECT_TRUE(r.localFolder.IsEmpty());
    // A non-zero stamp makes the reset by SetLocalFolder visible.
    r.folderStamp = 9;
    ASSERT_TRUE(r.SetLocalFolder((root_ / "local/hash-01/content a/").string()));
    EXPECT_STREQ(r.localFolder.c_str(), "local/hash-01/content a");
    EXPECT_EQ(r.folderStamp, 0);

    ASSERT_TRUE(r.SetEditingFolder((root_ / "editing/edit b").string()));
    EXPECT_NE(r.modifyTime, 0u);
    EXPECT_EQ(r.installTime, r.modifyTime);
    // Starts non-empty to show that the call clears the subst name and returns a full path
    // instead.
    Qub::PString subst = "x";
    std::string path;
    r.GetEditingFolderPath(subst, path);
    EXPECT_TRUE(subst.IsEmpty());
    EXPECT_EQ(path, (root_ / "editing/edit b").string());
}

// The leading "local" becomes the subst name and the rest its path: "local\hash-3F\x" gives
// "local" and "hash-3F\x".
TEST_F(AssetRecordTest, CommitMovesLocalFolderIntoTheLocalSubst) {
    PymAssetRecord r;
    r.localFolder = "local\\hash-3F\\x";
    r.MoveLocalFolderToSubst();
    EXPECT_STREQ(r.substPath.c_str(), "hash-3F\\x");
    EXPECT_EQ(r.substName, Qub::PString("local"));
    EXPECT_TRUE(r.localFolder.IsEmpty());

    r.localFolder = "local\\y";  // already committed: nothing moves
    r.MoveLocalFolderToSubst();
    EXPECT_STREQ(r.localFolder.c_str(), "local\\y");
}

// The built-in bits describe the subst location, so they go together with it, as does the folder
// stamp.
TEST_F(AssetRecordTest, ClearSubstLocationDropsBuiltinBits) {
    PymAssetRecord r;
    r.substName = "base";
    r.substPath = "x";
    r.folderStamp = 5;
    r.flagsA |= kRecordBuiltinScan;
    r.flagsB |= kRecordBuiltin;
    r.ClearSubstLocation();
    EXPECT_TRUE(r.substName.IsEmpty());
    EXPECT_EQ(r.folderStamp, 0);
    EXPECT_FALSE(r.flagsA & kRecordBuiltinScan);
    EXPECT_FALSE(r.flagsB & kRecordBuiltin);
}

// Without any folder the size is -1 and the stamp 1; the built-in flag turns that size into 0.
// With a folder the size counts subfolders too: 10 + 5 = 15.
TEST_F(AssetRecordTest, SizeStampAndScriptsOfTheContentFolder) {
    PymAssetRecord r;
    EXPECT_EQ(r.ComputeSizeOnDisk(), -1);
    EXPECT_EQ(r.ComputeFolderStamp(), 1);
    r.flagsB |= kRecordBuiltin;
    EXPECT_EQ(r.ComputeSizeOnDisk(), 0);

    WriteFile(root_ / "local/hash-01/a/config.txt", 10);
    WriteFile(root_ / "local/hash-01/a/sub/s.gse", 5);
    r.localFolder = "local/hash-01/a";
    EXPECT_EQ(r.ComputeSizeOnDisk(), 15);
    const int32_t stamp = r.ComputeFolderStamp();
    EXPECT_NE(stamp, 0);
    // One added byte in a new file must be enough to change the stamp.
    WriteFile(root_ / "local/hash-01/a/more.txt", 1);
    EXPECT_NE(r.ComputeFolderStamp(), stamp);
    // The only script lies in "sub", so the search has to descend. A folder that does not exist
    // simply has no scripts.
    EXPECT_TRUE(FolderHasScripts(Qub::PString(), (root_ / "local/hash-01/a").string()));
    EXPECT_FALSE(FolderHasScripts(Qub::PString(), (root_ / "local").string() + "/none"));
}

TEST_F(AssetRecordTest, ObsoleteBitIsCachedPerGeneration) {
    PymAssetRecord r;
    r.kuid = {5, 10, 0};
    EXPECT_FALSE(r.IsObsolete());
    ASSERT_TRUE(gPymAssetIndex.resolutions.Add({5, 10, 0}, {5, 10, 1}));
    EXPECT_FALSE(r.IsObsolete());  // still the cached answer
    // The cached answer carries the generation it was computed in; raising the generation makes it
    // stale, and the next call stores the new one in obsoleteStamp.
    RaiseGeneration();
    EXPECT_TRUE(r.IsObsolete());
    EXPECT_EQ(r.obsoleteStamp, ObsoleteGeneration());
}

// Unlike the obsolete bit, this answer follows the table at once, with no new generation needed.
TEST_F(AssetRecordTest, LatestVersionFollowsTheObsoletesTable) {
    PymAssetRecord r;
    r.kuid = {5, 10, 0};
    EXPECT_TRUE(r.IsLatestVersion());
    ASSERT_TRUE(gPymAssetIndex.obsoletes.Add({5, 10, 0}, {5, 10, 3}));
    EXPECT_FALSE(r.IsLatestVersion());
}

TEST_F(AssetRecordTest, InArchiveIsCachedUntilInvalidated) {
    PymAssetRecord r;
    r.kuid = {5, 10, 0};
    // With the known bit cleared, the next call has to ask the registered archive sets.
    r.flagsA &= uint8_t(~kRecordInArchiveKnown);
    auto set = std::make_unique<ArchivedAssetSet>();
    set->AddKuid({5, 10, 0});
    RegisterArchivedAssetSet(std::move(set));
    EXPECT_TRUE(r.IsInArchive());
    ClearArchivedAssetSets();
    EXPECT_TRUE(r.IsInArchive());  // cached
    r.flagsA &= uint8_t(~kRecordInArchiveKnown);
    EXPECT_FALSE(r.IsInArchive());
}

// The record's keywords come first, then the lower-cased name words, then words for certain
// categories, each only once. "steam" and "uk" are already there, so the name adds just "engine",
// and LOCO adds "locomotive".
TEST_F(AssetRecordTest, SearchKeywordsMergeWordsAndCategories) {
    PymAssetRecord r;
    r.keywords = "steam;uk";
    r.name = "Steam Engine (UK)";
    r.categoryClass = "TR;TV;LOCO";
    r.BuildSearchKeywords();
    EXPECT_STREQ(r.searchKeywords.c_str(), "steam;uk;engine;locomotive");
    // The localised name takes the place of the name, and the list is rebuilt from nothing, so
    // "engine" and "locomotive" disappear.
    r.localisedName = "Dampflok";
    r.categoryClass = "BD;ACTV";
    r.BuildSearchKeywords();
    EXPECT_STREQ(r.searchKeywords.c_str(), "steam;uk;dampflok;interactive");
}

// The one-pass merge gives what merging the lists one after another gives,
// also for lists with empty items, repeats and a '|' that ends the list part.
TEST_F(AssetRecordTest, SearchKeywordsAsTheListsMergedInTurn) {
    struct Case {
        const char* keywords;
        const char* name;
        const char* categoryClass;
    };
    // In the last row both category words are already present, while LOCOX and ROL only resemble
    // the patterns LOCO and ROLL.
    const Case cases[] = {
        {"", "", ""},
        {"", "Big big BIG train", "LOCO;LOCO"},
        {"a;;b;", "b a c", "ACTV|LOCO"},
        {"x|y", "y x y z z", "TEND;ROLL"},
        {"|", "one", "-ACTV;TEND"},
        {";;", "(Steam, Engine) 'quoted'", "ROLL|"},
        {"steam;uk", "uk;steam;locomotive", "TR;TV;LOCO;ACTV"},
        {"interactive", "tender", "ACTV;TEND;LOCOX;ROL"},
    };
    for (const Case& c : cases) {
        PymAssetRecord r;
        r.keywords = c.keywords;
        r.name = c.name;
        r.categoryClass = c.categoryClass;
        r.BuildSearchKeywords();
        std::string expected = PymMergeLists(c.keywords, PymSplitWords(c.name));
        // The order of this table matters, as it fixes the order in which category words are
        // appended to the expected text.
        const std::pair<const char*, const char*> words[] = {
            {"ACTV", "interactive"}, {"LOCO", "locomotive"}, {"TEND", "tender"}, {"ROLL", "rollingstock"}};
        for (const auto& [pattern, word] : words)
            if (PymCategoryListMatches(pattern, c.categoryClass)) expected = PymMergeLists(expected, word);
        EXPECT_EQ(r.searchKeywords.Std(), expected) << c.keywords << " / " << c.name << " / " << c.categoryClass;
    }
}

}  // namespace
