/*
 * Runs dumps and imports against a temporary installation and checks both the file's tags and the
 * records afterwards. Tests fill the global index through the fixture, dump it or write a dump by
 * hand, then import and compare. What is dumped is the search keyword list, while an import sets
 * the plain keywords and rebuilds the search list from them, so several tests look at both.
 */
#include "assetdb/keywords.h"

#include <gtest/gtest.h>

#include <memory>

#include "assetdb/category_lists.h"
#include "assetdb/test_installation.h"
#include "config/soup_file.h"

namespace {

class KeywordsTest : public TestInstallation {
protected:
    // Appends a record with its search keywords built, and hands back a pointer to the record the
    // index now owns. The list joins keywords, name words and category words: "tall" with "Water
    // Tower" gives "tall;water;tower".
    PymAssetRecord* Add(const KUID& kuid, const char* name, const char* keywords, const char* categories = "") {
        auto record = std::make_unique<PymAssetRecord>();
        record->kuid = kuid;
        record->name = name;
        record->keywords = keywords;
        record->categoryClass = categories;
        record->BuildSearchKeywords();
        return gPymAssetIndex.AppendRecord(std::move(record));
    }
    bool Import() { return PymImportKeywords(root_.string(), kKeywordsDumpName, "txt"); }
    SoupHandle LoadDump() {
        SoupHandle dump;
        EXPECT_TRUE(LoadSoupFile(Path(kKeywordsDumpName), Qub::PString(), dump, "txt"));
        return dump;
    }
};

TEST_F(KeywordsTest, AnEmptyIndexDumpsAnEmptyFile) {
    ASSERT_TRUE(PymDumpKeywords());
    ASSERT_TRUE(Exists(kKeywordsDumpName));
    EXPECT_EQ(LoadDump().GetTagCount(), 0u);
    EXPECT_TRUE(Import());
}

TEST_F(KeywordsTest, TheDumpHoldsSearchKeywordsByKuidTagInDisplayOrder) {
    Add(KUID(5, 10, 0), "Water Tower", "tall");
    Add(KUID(5, 11, 2), "Engine Shed", "", "LOCO");
    Add(KUID(-3, 12, 127), "Ballast", "grey");
    // Display order follows the names here: Ballast, Engine Shed, Water Tower, unlike the order
    // they were added in.
    gPymAssetIndex.Sort();
    ASSERT_TRUE(PymDumpKeywords());
    const SoupHandle dump = LoadDump();
    ASSERT_EQ(dump.GetTagCount(), 3u);
    // Version 127 of a negative user id is left out of the tag, as version 0 is for user 5;
    // version 2 needs the kuid2 form.
    EXPECT_EQ(dump.GetTagName(0), Qub::PString("<kuid:-3:12>"));
    EXPECT_EQ(dump.GetTagName(1), Qub::PString("<kuid2:5:11:2>"));
    EXPECT_EQ(dump.GetTagName(2), Qub::PString("<kuid:5:10>"));
    EXPECT_EQ(dump.GetString("<kuid2:5:11:2>"), Qub::PString("engine;shed;locomotive"));
    EXPECT_EQ(dump.GetString("<kuid:5:10>"), Qub::PString("tall;water;tower"));
}

TEST_F(KeywordsTest, ADumpImportedAtOnceKeepsEverySearchKeyword) {
    PymAssetRecord* tower = Add(KUID(5, 10, 0), "Water Tower", "tall;old");
    PymAssetRecord* shed = Add(KUID(5, 11, 2), "Engine Shed", "", "LOCO");
    const std::string towerBefore = tower->searchKeywords.Std();
    const std::string shedBefore = shed->searchKeywords.Std();
    ASSERT_TRUE(PymDumpKeywords());
    tower->keywords = "";
    tower->BuildSearchKeywords();
    // Clears the flags set so far, so that the check at the end sees only what the import did.
    ResetIndexChangeFlags();

    ASSERT_TRUE(Import());
    // The imported list already holds "water" and "tower" from the name; rebuilding must not add
    // them a second time.
    EXPECT_EQ(tower->searchKeywords.Std(), towerBefore);
    EXPECT_EQ(shed->searchKeywords.Std(), shedBefore);
    // Every word that was searchable is now a keyword of its own.
    EXPECT_TRUE(PymCategoryListMatches("tall;old;water;tower", tower->keywords.View()));
    EXPECT_TRUE(IndexChangeFlags() & kIndexChangedRecords);
}

TEST_F(KeywordsTest, AnEmptyListComesBackEmpty) {
    // With neither name, keywords nor category the search list is empty, which gives a tag without
    // value in the dump.
    PymAssetRecord* unnamed = Add(KUID(5, 12, 0), "", "");
    ASSERT_TRUE(PymDumpKeywords());
    unnamed->keywords = "added;later";
    unnamed->BuildSearchKeywords();
    ASSERT_TRUE(Import());
    EXPECT_EQ(unnamed->keywords.Std(), "");
    EXPECT_EQ(unnamed->searchKeywords.Std(), "");
}

TEST_F(KeywordsTest, TagsThatNameNoIndexedAssetAreSkipped) {
    PymAssetRecord* tower = Add(KUID(5, 10, 0), "Water Tower", "tall");
    // Three ways to be skipped: a KUID that is not indexed, a name that is no KUID, and an indexed
    // KUID whose tag is a container.
    Write(kKeywordsDumpName,
          "<kuid:5:99> \"elsewhere\"\n"
          "not-a-kuid \"junk\"\n"
          "<kuid:5:10>\n{\n  inner \"x\"\n}\n");
    ResetIndexChangeFlags();
    EXPECT_TRUE(Import());
    // A container holds no keywords; taking it would only wipe them.
    EXPECT_EQ(tower->keywords.Std(), "tall");
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 1);
    EXPECT_FALSE(IndexChangeFlags() & kIndexChangedRecords);
}

TEST_F(KeywordsTest, MissingOrUnreadableFilesChangeNothing) {
    PymAssetRecord* tower = Add(KUID(5, 10, 0), "Water Tower", "tall");
    EXPECT_FALSE(Import());
    // A folder under the dump's name exists but cannot be read as a file.
    std::filesystem::create_directories(root_ / kKeywordsDumpName);
    EXPECT_FALSE(Import());
    EXPECT_EQ(tower->keywords.Std(), "tall");
}

TEST_F(KeywordsTest, AFailedDumpLeavesTheOldFile) {
    Add(KUID(5, 10, 0), "Water Tower", "tall");
    // A folder with something in it cannot be replaced by a file, which forces the save to fail.
    std::filesystem::create_directories(root_ / kKeywordsDumpName / "inside");
    EXPECT_FALSE(PymDumpKeywords());
    EXPECT_TRUE(std::filesystem::is_directory(root_ / kKeywordsDumpName / "inside"));
}

}  // namespace
