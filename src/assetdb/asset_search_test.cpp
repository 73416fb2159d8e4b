/*
 * Tests the keyword matcher on plain strings and the index search on a small installation of four
 * records. The fixture fills the global index, sorts it and adds resolution and obsolete entries;
 * each case then sets a few criteria and compares the content numbers found, order included. Since
 * untouched criteria accept everything, a case shows the effect of just the conditions it sets.
 */
#include "assetdb/asset_search.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "assetdb/test_installation.h"

namespace {

// The items of an alternative may occur in any order and inside words, as "eng;ste" does in "steam
// engine". A '|' at the start makes an empty alternative, which matches; one at the end does not.
TEST(KeywordsMatchTest, AlternativesOfSubstrings) {
    struct Case {
        const char* data;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"steam engine", "eng;ste", true},
        {"steam engine", "diesel|eng", true},
        {"steam engine", "", false},
        {"steam engine", "diesel", false},
        {"steam engine", "eng;diesel", false},
        {"steam engine", "eng|", true},
        {"diesel", "eng|", false},
        {"diesel", "|eng", true},  // an empty alternative matches
        {"diesel", ";;", true},
        {"steam engine", "ENG", false},  // case counts
        {"", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PymKeywordsMatch(c.data, c.pattern), c.matches) << c.data << " / " << c.pattern;
}

// The records differ in location, rating, build, times and flags so that a condition can tell them
// apart. A change to one of them can alter the expected lists of many cases.
class SearchTest : public TestInstallation {
protected:
    void SetUp() override {
        TestInstallation::SetUp();
        // Committed local content with a rating, both times and the faulty bit; the one record
        // with a modify time of 200.
        Add(1, [](PymAssetRecord& r) {
            r.name = "Steam Engine";
            r.localFolder = "local/a";
            r.categoryClass = "TR;TV;LOCO";
            r.categoryRegion = "GB;UK";
            r.categoryEra = "1950s";
            r.localRating = 3;
            r.build = 3.5f;
            r.installTime = 100;
            r.modifyTime = 200;
            r.keywords = "steam;engine";
            r.flagsB |= kRecordFaulty;
        });
        // Has no rating. The table entries added below make this record obsolete and out of date.
        Add(2, [](PymAssetRecord& r) {
            r.name = "Station";
            r.localFolder = "local/b";
            r.categoryClass = "BD;ACTV";
            r.categoryRegion = "DE";
            r.categoryEra = "1990s";
            r.build = 2.5f;
            r.installTime = 300;
            r.keywords = "platform";
            r.flagsA |= kRecordFavourite;
        });
        // Replaces the default user 7 by 8, so its KUID is 8, 3, 0. It has no folder, which makes
        // it the one record that is not local.
        Add(3, [](PymAssetRecord& r) {
            r.kuid.user = 8;
            r.name = "Goods Shed";
            r.flagsA |= kRecordFetchery;
            r.categoryClass = "BD";
            r.categoryRegion = "GB";
            r.localRating = 1;
            r.build = 4.0f;
        });
        // Has only an editing folder: it counts as local and open for edit but not as locally
        // available. Its missing name puts it first in the display order.
        Add(4, [](PymAssetRecord& r) {
            r.editingFolder = "editing/x";
            r.categoryClass = "SY;SCEN";
            r.mapKuid = KUID(9, 1, 0);
        });
        gPymAssetIndex.Sort();  // display order: 4 (no name), 3, 2, 1
        // The map KUID of record 4 resolves to 9, 2, 0, so a search for either KUID has to find
        // it.
        gPymAssetIndex.resolutions.Add(KUID(9, 1, 0), KUID(9, 2, 0));
        // Record 2 is replaced by record 1 in both tables, which the "obsolete" and "not up to
        // date" cases rely on.
        gPymAssetIndex.resolutions.Add(KUID(7, 2, 0), KUID(7, 1, 0));
        gPymAssetIndex.obsoletes.Add(KUID(7, 2, 0), KUID(7, 1, 0));
    }

    // The KUID is set before fill runs, so fill may change it. The keywords are built afterwards
    // because they derive from the fields fill sets. The index then takes ownership of the record.
    void Add(int content, const std::function<void(PymAssetRecord&)>& fill) {
        auto record = std::make_unique<PymAssetRecord>();
        record->kuid = KUID(7, content, 0);
        fill(*record);
        record->BuildSearchKeywords();
        gPymAssetIndex.AppendRecord(std::move(record));
    }

    // Returns the content numbers in the order found, without sorting, so that a wrong display
    // order fails the test as well.
    static std::vector<int> Contents(const PymSearchCriteria& criteria) {
        KUIDList found;
        PymSearchAssets(criteria, found);
        std::vector<int> contents;
        for (const KUID& kuid : found) contents.push_back(kuid.content);
        return contents;
    }
};

TEST_F(SearchTest, EachConditionSelectsInDisplayOrder) {
    // The criteria keep only a pointer to this list, so it has to live until the loop below has
    // run.
    KUIDList oneAndThree;
    oneAndThree.Add(KUID(7, 1, 0));
    oneAndThree.Add(KUID(8, 3, 0));
    struct Case {
        const char* what;
        std::function<void(PymSearchCriteria&)> set;
        std::vector<int> found;
    } cases[] = {
        {"defaults", [](PymSearchCriteria&) {}, {4, 3, 2, 1}},
        {"local", [](PymSearchCriteria& c) { c.local = kPymMustHold; }, {4, 2, 1}},
        {"not local", [](PymSearchCriteria& c) { c.local = kPymMustNotHold; }, {3}},
        {"locally available", [](PymSearchCriteria& c) { c.locallyAvailable = kPymMustHold; }, {2, 1}},
        {"open for edit", [](PymSearchCriteria& c) { c.openForEdit = kPymMustHold; }, {4}},
        {"no valid name", [](PymSearchCriteria& c) { c.validName = kPymMustNotHold; }, {4}},
        {"favourite", [](PymSearchCriteria& c) { c.favourite = kPymMustHold; }, {2}},
        {"faulty", [](PymSearchCriteria& c) { c.faulty = kPymMustHold; }, {1}},
        {"not faulty", [](PymSearchCriteria& c) { c.faulty = kPymMustNotHold; }, {4, 3, 2}},
        {"not up to date", [](PymSearchCriteria& c) { c.upToDate = kPymMustNotHold; }, {2}},
        {"obsolete", [](PymSearchCriteria& c) { c.obsolete = kPymMustHold; }, {2}},
        {"category list", [](PymSearchCriteria& c) { c.categoryPattern = "BD"; }, {3, 2}},
        {"category without", [](PymSearchCriteria& c) { c.categoryPattern = "BD;-ACTV"; }, {3}},
        {"category alternatives", [](PymSearchCriteria& c) { c.categoryPattern = "LOCO|SCEN"; }, {4, 1}},
        {"name holds, any case", [](PymSearchCriteria& c) { c.name = "STEAM"; }, {1}},
        {"name equals, any case",
         [](PymSearchCriteria& c) {
             // Mode 0 compares the whole name and ignores case, so "station" finds "Station".
             c.nameMode = 0;
             c.name = "station";
         },
         {2}},
        {"name equals a part",
         [](PymSearchCriteria& c) {
             // "Stat" is only the start of "Station"; mode 1 would find it, mode 0 must not.
             c.nameMode = 0;
             c.name = "Stat";
         },
         {}},
        {"name equals empty", [](PymSearchCriteria& c) { c.nameMode = 0; }, {4}},
        {"other name mode",
         [](PymSearchCriteria& c) {
             // A mode that is neither 0 nor 1 switches the name test off, so even a text that
             // occurs nowhere rejects no record.
             c.nameMode = 5;
             c.name = "xyz";
         },
         {4, 3, 2, 1}},
        {"reversed rating range ignored",
         [](PymSearchCriteria& c) {
             // The highest rating 1 lies below the lowest 3, so the range is ignored and unrated
             // records pass too.
             c.lowestRating = 3;
             c.highestRating = 1;
         },
         {4, 3, 2, 1}},
        {"rating range rejects no rating",
         [](PymSearchCriteria& c) {
             // Records 1 and 3 have the ratings 3 and 1, exactly the two ends. Records 2 and 4
             // keep the 255 of an unrated record, which lies above 3.
             c.lowestRating = 1;
             c.highestRating = 3;
         },
         {3, 1}},
        {"region by country name", [](PymSearchCriteria& c) { c.region = "Great Britain"; }, {3, 1}},
        {"region by code", [](PymSearchCriteria& c) { c.region = "DE"; }, {2}},
        {"region that names nothing", [](PymSearchCriteria& c) { c.region = "Atlantis"; }, {4, 3, 2, 1}},
        {"era", [](PymSearchCriteria& c) { c.eraPattern = "1950s"; }, {1}},
        {"user id", [](PymSearchCriteria& c) { c.userId = 8; }, {3}},
        {"KUID list", [&](PymSearchCriteria& c) { c.kuids = &oneAndThree; }, {3, 1}},
        {"install time, both ends inclusive",
         [](PymSearchCriteria& c) {
             // The install times 100 and 300 sit exactly on the bounds. Records 3 and 4 keep their
             // default time, which is below 100.
             c.installTime.earliest = 100;
             c.installTime.latest = 300;
         },
         {2, 1}},
        {"install time, open start", [](PymSearchCriteria& c) { c.installTime.latest = 100; }, {4, 3, 1}},
        {"modify time", [](PymSearchCriteria& c) { c.modifyTime.earliest = 200; }, {1}},
        {"build at least",
         [](PymSearchCriteria& c) {
             // Record 1 has exactly the threshold and must pass. Both 3.5 values are exact in
             // binary, so the equality is reliable.
             c.buildTest = 0;
             c.buildThreshold = 3.5f;
         },
         {3, 1}},
        {"build below",
         [](PymSearchCriteria& c) {
             // The counterpart of the case above: record 1 equals the threshold and must now fail.
             // Record 4 passes with its default build.
             c.buildTest = 1;
             c.buildThreshold = 3.5f;
         },
         {4, 2}},
        {"map KUID", [](PymSearchCriteria& c) { c.mapKuid = KUID(9, 2, 0); }, {4}},
        {"map KUID, resolved too", [](PymSearchCriteria& c) { c.mapKuid = KUID(9, 1, 0); }, {4}},
        {"keywords by substring", [](PymSearchCriteria& c) { c.keywordPattern = "steam;eng|plat"; }, {2, 1}},
        {"keywords as list",
         [](PymSearchCriteria& c) {
             // List mode compares whole items; "platform" is one in the keywords of record 2,
             // "platform;station;interactive".
             c.keywordMode = 0;
             c.keywordPattern = "platform";
         },
         {2}},
        {"keywords as list want whole items",
         [](PymSearchCriteria& c) {
             // The substring mode would find "plat" within "platform"; as a list item it matches
             // nothing.
             c.keywordMode = 0;
             c.keywordPattern = "plat";
         },
         {}},
        {"keywords hold name words and category words", [](PymSearchCriteria& c) { c.keywordPattern = "shed"; }, {3}},
    };
    for (const Case& c : cases) {
        // Fresh criteria for each case, so no condition carries over from the case before.
        PymSearchCriteria criteria;
        c.set(criteria);
        EXPECT_EQ(Contents(criteria), c.found) << c.what;
    }
}

// The getters find a record by its exact KUID; content 99 is not in the index and gives an empty
// text instead of an error.
TEST_F(SearchTest, RecordTextsByKuid) {
    EXPECT_EQ(PymGetAssetName(KUID(7, 1, 0)).Std(), "Steam Engine");
    EXPECT_EQ(PymGetAssetRegions(KUID(7, 1, 0)).Std(), "GB;UK");
    EXPECT_EQ(PymGetAssetEras(KUID(7, 2, 0)).Std(), "1990s");
    EXPECT_EQ(PymGetAssetName(KUID(7, 99, 0)).Std(), "");
}

// With no display entries the scan stops at its first step, so even the accepting defaults find
// nothing.
TEST_F(SearchTest, AnEmptyIndexGivesNothing) {
    gPymAssetIndex.Clear();
    EXPECT_TRUE(Contents(PymSearchCriteria()).empty());
}

}  // namespace
