/*
 * Exercises the asset index through its one global instance, gPymAssetIndex, so a test starts from
 * the state that the fixture's Clear leaves rather than from an index of its own. The first
 * fixture appends bare records in memory and checks look-up, the two orders, change flags, folder
 * keys and the KUID tables. The second derives from it and points the root folder at a temporary
 * directory, where real config.txt files feed the configuration loader and its cache. Record
 * pointers held by the tests are borrowed from the index, which owns the records.
 */
#include "assetdb/asset_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file_utils.h"

namespace {

namespace fs = std::filesystem;

// A global counter, because the backup hook is a plain function pointer and can carry no state of
// its own.
int gBackups = 0;
bool CountBackup() {
    ++gBackups;
    return true;
}

class AssetIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        gPymAssetIndex.Clear();
        gBackups = 0;
    }
    void TearDown() override {
        // Unregistered here so that a later test marking a record change does not run the counter.
        SetIndexBackupFunction(nullptr);
        gPymAssetIndex.Clear();
    }
    // The KUID is set before the record is handed over, because AppendRecord files it in the hash
    // under that KUID. The returned pointer stays owned by the index.
    PymAssetRecord* Add(const KUID& kuid, const char* name = "") {
        auto record = std::make_unique<PymAssetRecord>();
        record->kuid = kuid;
        record->name = name;
        return gPymAssetIndex.AppendRecord(std::move(record));
    }
    PymAssetIndex& index = gPymAssetIndex;
};

TEST_F(AssetIndexTest, RecordsByKuidAndInLoadOrder) {
    PymAssetRecord* a = Add({5, 10, 0});
    PymAssetRecord* b = Add({5, 10, 1});
    EXPECT_EQ(index.FindRecord({5, 10, 0}), a);
    EXPECT_EQ(index.FindRecord({5, 10, 1}), b);
    EXPECT_EQ(index.FindRecord({5, 11, 0}), nullptr);
    EXPECT_EQ(index.RecordAt(1), b);
    EXPECT_EQ(index.RecordAt(2), nullptr);
    EXPECT_EQ(index.RecordCount(), 2);
}

// The hash holds one record per KUID, the first. The second sits in the record list and display
// array, so removing the first must put the second into the hash. The count goes 2, 1, 0, and a
// third removal finds nothing.
TEST_F(AssetIndexTest, DuplicateKuidsFromOldFilesStayFindable) {
    PymAssetRecord* first = Add({5, 10, 0}, "first");
    PymAssetRecord* second = Add({5, 10, 0}, "second");
    EXPECT_EQ(index.FindRecord({5, 10, 0}), first);
    ASSERT_TRUE(index.RemoveRecord({5, 10, 0}));
    EXPECT_EQ(index.FindRecord({5, 10, 0}), second);
    EXPECT_EQ(index.RecordCount(), 1);
    EXPECT_TRUE(index.RemoveRecord({5, 10, 0}));
    EXPECT_FALSE(index.RemoveRecord({5, 10, 0}));
    EXPECT_EQ(index.RecordCount(), 0);
}

TEST_F(AssetIndexTest, RemovalsKeepTheLoadAndDisplayOrderOfTheRest) {
    // Contents 0 to 7 get the names "h" down to "a", so display order is the exact reverse of load
    // order.
    for (int i = 0; i < 8; ++i) Add({5, i, 0}, std::string(1, char('h' - i)).c_str());
    index.Sort();
    // Takes the first, a middle and the last record, in both orders at once.
    for (int gone : {0, 3, 7}) ASSERT_TRUE(index.RemoveRecord({5, gone, 0}));
    std::vector<int> loaded, shown;
    for (size_t i = 0; PymAssetRecord* r = index.RecordAt(i); ++i) loaded.push_back(r->kuid.content);
    for (size_t i = 0; PymAssetRecord* r = index.DisplayAt(i); ++i) shown.push_back(r->kuid.content);
    EXPECT_EQ(loaded, std::vector<int>({1, 2, 4, 5, 6}));
    EXPECT_EQ(shown, std::vector<int>({6, 5, 4, 2, 1}));
    EXPECT_EQ(index.RecordCount(), 5);
    EXPECT_EQ(index.FindRecord({5, 3, 0}), nullptr);
    // Five records remain, so the new one must come at position 5; a hole still counted would
    // shift it.
    Add({5, 9, 0});
    EXPECT_EQ(index.RecordAt(5)->kuid.content, 9);
}

// A folder can reach the index in two ways: already on the record when it is appended, or given
// later through SetEditingFolder. Both must be found.
TEST_F(AssetIndexTest, EditingFoldersAreFoundIgnoringCaseForAsLongAsARecordHasThem) {
    PymAssetRecord* loaded = Add({5, 1, 0});
    ASSERT_EQ(index.RecordCount(), 1);
    auto record = std::make_unique<PymAssetRecord>();
    record->kuid = {5, 2, 0};
    record->editingFolder = "editing/From File";
    PymAssetRecord* fromFile = index.AppendRecord(std::move(record));
    const std::string previousRoot = GetRootFolder();
    // The root is changed so that the absolute path below lies under it; the index compares
    // root-relative paths, here "editing/given".
    SetRootFolder("/kestro-root");
    ASSERT_TRUE(loaded->SetEditingFolder("/kestro-root/editing/Given"));
    SetRootFolder(previousRoot);

    EXPECT_TRUE(index.EditingFolderHeld("EDITING/from file", nullptr));
    EXPECT_FALSE(index.EditingFolderHeld("editing/from file", fromFile)) << "but by itself";
    EXPECT_TRUE(index.EditingFolderHeld(loaded->editingFolder.View(), nullptr));
    EXPECT_FALSE(index.EditingFolderHeld("editing/other", nullptr));

    // The index may still list the record under its old folder; the answer must come from what the
    // record has now.
    loaded->ClearEditingFolder();
    EXPECT_FALSE(index.EditingFolderHeld("editing/given", nullptr));
    ASSERT_TRUE(index.RemoveRecord({5, 2, 0}));
    EXPECT_FALSE(index.EditingFolderHeld("editing/from file", nullptr));
}

TEST_F(AssetIndexTest, NewAssetRecord) {
    PymAssetRecord* r = NewAssetRecord({7, 1, 0}, "");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name.c_str(), "New Asset");
    EXPECT_STREQ(r->categoryClass.c_str(), "?");
    EXPECT_STREQ(r->searchKeywords.c_str(), "new;asset");
    EXPECT_EQ(index.FindRecord({7, 1, 0}), r);

    // Zeroed so that the next check sees the refused call alone: a KUID already indexed yields
    // null and adds no record, yet the record change is still marked.
    ResetIndexChangeFlags();
    EXPECT_EQ(NewAssetRecord({7, 1, 0}, "again"), nullptr);
    EXPECT_EQ(IndexChangeFlags(), kIndexChangedRecords);
    EXPECT_EQ(index.RecordCount(), 1);

    // Without a KUID generator a null KUID gives no record.
    EXPECT_EQ(NewAssetRecord(KUID::Null(), "x"), nullptr);
    SetKuidGenerator([] { return KUID(7, 2, 0); });
    PymAssetRecord* generated = NewAssetRecord(KUID::Null(), "x");
    // Withdrawn before the assertion, which leaves the test on failure and would otherwise keep
    // the generator registered.
    SetKuidGenerator(nullptr);
    ASSERT_NE(generated, nullptr);
    EXPECT_EQ(generated->kuid, KUID(7, 2, 0));
}

TEST_F(AssetIndexTest, ChangeFlagsAndTheBackupOfTheFirstRecordChange) {
    SetIndexBackupFunction(CountBackup);
    ResetIndexChangeFlags();
    // The accumulated flags are kept apart from the change flags, so resetting those does not
    // empty them.
    TakeAccumulatedChangeFlags();
    MarkIndexChanged(kIndexChangedSettings);
    EXPECT_EQ(gBackups, 0);
    MarkIndexChanged(kIndexChangedRecords);
    // The record bit is already set from the line before, so this adds the dependency bit without
    // a second backup. The flags are then 0x40 | 0x01 | 0x02 = 0x43.
    MarkIndexChanged(kIndexChangedRecords | kIndexChangedDependencies);
    EXPECT_EQ(gBackups, 1);
    EXPECT_EQ(IndexChangeFlags(), kIndexChangedSettings | kIndexChangedRecords | kIndexChangedDependencies);
    EXPECT_EQ(TakeAccumulatedChangeFlags(), IndexChangeFlags());
    EXPECT_EQ(TakeAccumulatedChangeFlags(), 0u);

    // Once written (flags zeroed), the next record change backs up again.
    ResetIndexChangeFlags();
    MarkIndexChanged(kIndexChangedRecords);
    EXPECT_EQ(gBackups, 2);
}

TEST_F(AssetIndexTest, IndexFlagMarksOnlyRealChanges) {
    ResetIndexChangeFlags();
    // The flag is already false after Clear, so setting it to false must mark nothing.
    index.SetIndexFlag(false);
    EXPECT_EQ(IndexChangeFlags(), 0u);
    index.SetIndexFlag(true);
    EXPECT_EQ(IndexChangeFlags(), kIndexChangedFlag);
    index.Clear();
    EXPECT_FALSE(index.IndexFlag());
    EXPECT_EQ(IndexChangeFlags(), 0u);
}

TEST_F(AssetIndexTest, DisplayOrderIgnoresCase) {
    Add({1, 1, 0}, "beta");
    Add({1, 2, 0}, "Alpha");
    Add({1, 3, 0}, "alp");
    Add({1, 4, 0}, "");
    PymAssetRecord* localised = Add({1, 5, 0}, "zzz");
    // The localised name takes the place of "zzz" in the sort, which moves this record from last
    // to second, behind the empty name. Case is ignored, so "alp" precedes "Alpha" as its prefix;
    // by character code the capital would come first.
    localised->localisedName = "Aardvark";
    index.Sort();
    std::vector<int> order;
    for (size_t i = 0; PymAssetRecord* r = index.DisplayAt(i); ++i) order.push_back(r->kuid.content);
    EXPECT_EQ(order, std::vector<int>({4, 5, 3, 2, 1}));
    // Load order is kept apart from display order.
    EXPECT_EQ(index.RecordAt(0)->kuid.content, 1);
}

// In local and editing keys the first separator becomes a colon and later backslashes become
// slashes. The subst key joins name and path with a colon and keeps the backslash in the name.
TEST_F(AssetIndexTest, PathKeys) {
    PymAssetRecord* r = Add({1, 1, 0});
    r->localFolder = "local\\hash-3F\\x";
    r->editingFolder = "editing\\edit y";
    r->substName = "builtin\\1";
    r->substPath = "z";
    Add({1, 2, 0})->localFolder = "local\\";  // too short for a key
    PymPathKeySet keys;
    index.CollectPathKeys(keys);
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_TRUE(keys.count(Qub::PString("local:hash-3F/x")));
    EXPECT_TRUE(keys.count(Qub::PString("editing:edit y")));
    EXPECT_TRUE(keys.count(Qub::PString("builtin\\1:z")));
}

TEST_F(AssetIndexTest, ResolutionAndRelatives) {
    const KUID a0{4, 1, 0}, a1{4, 1, 1}, a2{4, 1, 2};
    EXPECT_EQ(PymResolveKUID(a0), a0);
    EXPECT_EQ(PymResolveKUID(KUID::Null()), KUID::Null());
    ASSERT_TRUE(index.resolutions.Add(a0, a2));
    EXPECT_EQ(PymResolveKUID(a0), a2);
    KUIDList list;
    list.Add(a0);
    list.Add(a1);
    ResolveKuidList(list);
    EXPECT_EQ(*list.At(0), a2);
    // No resolution was added for a1, so it stays as it is.
    EXPECT_EQ(*list.At(1), a1);

    ASSERT_TRUE(index.obsoletes.Add(a0, a2));
    ASSERT_TRUE(index.obsoletes.Add(a1, a2));
    KUIDList relatives;
    // a0 and a1 both end in a2, so asking for a1 gives a0, a2 and a1 itself: three KUIDs.
    EXPECT_TRUE(index.CollectRelatives(a1, relatives));
    EXPECT_EQ(relatives.Count(), 3u);
    EXPECT_TRUE(relatives.Contains(a0));
    EXPECT_TRUE(relatives.Contains(a2));
}

TEST_F(AssetIndexTest, ForgetAssetSoupEntryPrunesEmptyContainers) {
    const KUID k{12, 5, 0};
    SoupHandle user;
    user.SetInt(KUIDToTag(k), 1);
    user.SetInt(KUIDToTag({12, 6, 0}), 2);
    // The container's tag is the user number of the KUIDs in it, 12. Forgetting the first leaves
    // one tag; forgetting the second empties the container, which must then go too.
    index.assetSoup.SetContainer(Qub::PString("12"), user);
    index.ForgetAssetSoupEntry(k);
    EXPECT_EQ(index.assetSoup.GetContainer(Qub::PString("12")).GetTagCount(), 1u);
    index.ForgetAssetSoupEntry({12, 6, 0});
    EXPECT_FALSE(index.assetSoup.HasTag(Qub::PString("12")));
    EXPECT_TRUE(IndexChangeFlags() & kIndexChangedAssetSoup);
}

}  // namespace

namespace {

// The base SetUp runs first and the base TearDown last, so the index is cleared around the change
// of root folder.
class RecordConfigTest : public AssetIndexTest {
protected:
    void SetUp() override {
        AssetIndexTest::SetUp();
        // The process ID keeps test runs going on at the same time out of each other's directory.
        root_ = fs::temp_directory_path() / ("kestro_config_cache_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        previousRoot_ = GetRootFolder();
        SetRootFolder(root_.string());
    }
    void TearDown() override {
        SetRootFolder(previousRoot_);
        fs::remove_all(root_);
        AssetIndexTest::TearDown();
    }
    // A record whose local folder holds a config.txt naming it.
    PymAssetRecord* AddWithConfig(const KUID& kuid, const std::string& name) {
        const fs::path folder = root_ / "local" / name;
        fs::create_directories(folder);
        // The unnamed stream closes at the end of the statement, so the file is complete before a
        // test reads it.
        std::ofstream(folder / "config.txt") << "username \"" << name << "\"\n";
        PymAssetRecord* r = Add(kuid);
        r->localFolder = Qub::String("local/" + name);
        return r;
    }
    // Copies the text into a string of its own, so the result does not depend on the value
    // GetString returned.
    static std::string NameIn(const SoupHandle& config) { return std::string(config.GetString(Qub::PString("username")).View()); }

    fs::path root_;
    std::string previousRoot_;
};

// The cache is keyed by record serial, not address. Each new record must therefore load its own
// file, after a single removal as well as after Clear.
TEST_F(RecordConfigTest, CacheNeverServesAnotherRecordsConfiguration) {
    PymAssetRecord* a = AddWithConfig({1, 1, 0}, "first");
    EXPECT_EQ(NameIn(GetRecordConfig(a)), "first");
    ASSERT_TRUE(index.RemoveRecord({1, 1, 0}));
    // A record made now may well take the freed record's memory.
    PymAssetRecord* b = AddWithConfig({1, 2, 0}, "second");
    EXPECT_EQ(NameIn(GetRecordConfig(b)), "second");

    index.Clear();
    PymAssetRecord* c = AddWithConfig({1, 3, 0}, "third");
    EXPECT_EQ(NameIn(GetRecordConfig(c)), "third");
    EXPECT_TRUE(GetRecordConfig(nullptr).IsNull());
}

TEST_F(RecordConfigTest, ConfigurationSearchOrder) {
    PymAssetRecord* r = AddWithConfig({1, 4, 0}, "local copy");
    // This folder is never created; the local folder comes first in the search, so it must not
    // matter.
    r->editingFolder = "editing/none";
    SoupHandle config;
    EXPECT_TRUE(LoadRecordConfig(*r, config));
    EXPECT_EQ(NameIn(config), "local copy");
    // With no folder set there is nowhere to look: the loader returns false and the cached route
    // gives a null handle.
    PymAssetRecord* nowhere = Add({1, 5, 0});
    EXPECT_FALSE(LoadRecordConfig(*nowhere, config));
    EXPECT_TRUE(GetRecordConfig(nowhere).IsNull());
}

}  // namespace
