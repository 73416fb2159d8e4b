/*
 * Drives the display order with small hand-made lists, with random changes checked against a plain
 * vector, and once through the asset index. The fixture owns the records, while the order under
 * test holds bare pointers to them. A rename takes two steps, changing the name and calling
 * NoteRenamed; the order reads names only when it sorts, so either step may come first.
 */
#include "assetdb/asset_display_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "assetdb/asset_index.h"
#include "assetdb/asset_record.h"
#include "base/case_fold.h"

namespace {

// The expected order, worked out straight from the folding table without the eight-byte prefixes
// the class uses.
bool FoldedLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return CaseFoldTable[static_cast<uint8_t>(x)] < CaseFoldTable[static_cast<uint8_t>(y)];
    });
}

class DisplayOrderTest : public ::testing::Test {
protected:
    PymAssetRecord* Make(const std::string& name) {
        // Owned by pointer, so records stay at their address when the vector grows.
        records_.push_back(std::make_unique<PymAssetRecord>());
        records_.back()->name = name;
        return records_.back().get();
    }
    PymAssetRecord* Append(const std::string& name) {
        PymAssetRecord* r = Make(name);
        order_.Append(r);
        return r;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (size_t i = 0; PymAssetRecord* r = order_.At(i); ++i) names.push_back(r->name.Std());
        return names;
    }

    PymDisplayOrder order_;
    std::vector<std::unique_ptr<PymAssetRecord>> records_;
};

TEST_F(DisplayOrderTest, SortsByFoldedNameWithPrefixesFirstAndAppendsUnsortedUntilTheNextSort) {
    for (const char* name : {"Freight car 10", "freight car 1", "Boxcar", "", "FREIGHT CAR 2", "box"}) Append(name);
    order_.Sort();
    EXPECT_EQ(Names(), (std::vector<std::string>{"", "box", "Boxcar", "freight car 1", "Freight car 10",
                                                 "FREIGHT CAR 2"}));
    Append("Aardvark");
    Append("Freight car 15");
    EXPECT_EQ(Names().back(), "Freight car 15") << "unsorted until the next sort";
    // Two unsorted among eight is more than one eighth, so this sort rebuilds the whole order.
    order_.Sort();
    EXPECT_EQ(Names(), (std::vector<std::string>{"", "Aardvark", "box", "Boxcar", "freight car 1", "Freight car 10",
                                                 "Freight car 15", "FREIGHT CAR 2"}));
    EXPECT_EQ(order_.Count(), 8u);
}

TEST_F(DisplayOrderTest, ARenamedRecordMovesAtTheNextSortAndOnlyThen) {
    for (const char* name : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india"})
        Append(name);
    order_.Sort();
    PymAssetRecord* bravo = order_.At(1);
    bravo->name = "zulu";
    order_.NoteRenamed(bravo);
    EXPECT_EQ(order_.At(1), bravo) << "still in its old place";
    // One rename and nothing unsorted: this sort takes the merging path, lifting out one entry and
    // putting it behind "india".
    order_.Sort();
    EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                                 "india", "zulu"}));
    // A rename to a name that folds alike keeps the place.
    order_.At(0)->name = "ALPHA";
    order_.NoteRenamed(order_.At(0));
    // The folded text is unchanged, so the sort leaves the entry where it is; the new spelling
    // shows because Names reads the record.
    order_.Sort();
    EXPECT_EQ(Names().front(), "ALPHA");
}

TEST_F(DisplayOrderTest, RemovedRecordsLeaveNoGapAndTheRestKeepTheirOrder) {
    std::vector<PymAssetRecord*> r;
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}) r.push_back(Append(name));
    order_.Sort();
    PymAssetRecord* late = Append("0 late");
    order_.NoteRenamed(r[4]);  // renamed, then removed before any sort
    r[4]->name = "x";
    // Covers both kinds of key: r[4] is found under its sorted name "e" despite the rename, late
    // by its number of appending.
    for (PymAssetRecord* gone : {r[0], r[1], r[4], r[9], late}) order_.Remove(gone);
    order_.Remove(r[0]);  // a second time: nothing
    EXPECT_EQ(order_.Count(), 6u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"c", "d", "f", "g", "h", "i"}));
    // Removing r[4] also took it off the list of renames, and no unsorted record is left, so this
    // sort returns without moving anything.
    order_.Sort();
    EXPECT_EQ(Names(), (std::vector<std::string>{"c", "d", "f", "g", "h", "i"}));
    EXPECT_EQ(order_.At(6), nullptr);
}

// Random appends, renames, removals and sorts against a plain list: between
// sorts the order is the list's; after a sort it holds the same records,
// sorted. Many renames at once take the sort-everything path.
TEST_F(DisplayOrderTest, AgreesWithAPlainListUnderRandomChanges) {
    std::mt19937 random(17);
    // Few words and numbers give many names that fold alike, which exercises the search among
    // equal keys.
    const char* const words[] = {"Freight car ", "freight CAR ", "Box", "box", "", "Signal box long name "};
    const auto name = [&] {
        std::string n = words[random() % 6];
        if (random() % 2) n += std::to_string(random() % 40);
        return n;
    };
    std::vector<PymAssetRecord*> model;
    for (int step = 0; step < 3000; ++step) {
        // Out of 100: 40 append, 25 rename, three of those with 300 renames at a time, 20 remove
        // and 15 sort. An empty list gets an append whatever the number.
        const unsigned op = random() % 100;
        if (op < 40 || model.empty()) {
            PymAssetRecord* r = Append(name());
            model.push_back(r);
        } else if (op < 65) {
            const size_t renames = op < 62 ? 1 : 300;
            for (size_t k = 0; k < renames; ++k) {
                PymAssetRecord* r = model[random() % model.size()];
                r->name = name();
                order_.NoteRenamed(r);
            }
        } else if (op < 85) {
            const size_t at = random() % model.size();
            order_.Remove(model[at]);
            model.erase(model.begin() + long(at));
        } else {
            order_.Sort();
            std::vector<PymAssetRecord*> shown;
            for (size_t i = 0; PymAssetRecord* r = order_.At(i); ++i) shown.push_back(r);
            ASSERT_TRUE(std::is_sorted(shown.begin(), shown.end(), [](PymAssetRecord* a, PymAssetRecord* b) {
                return FoldedLess(a->name.Std(), b->name.Std());
            })) << "step " << step;
            // Sorted by address, the two lists can be compared as sets of records.
            std::vector<PymAssetRecord*> a = shown, b = model;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            ASSERT_EQ(a, b) << "step " << step;
            // Records whose names fold alike may come in either order, so the model takes over the
            // order shown.
            model = shown;
        }
        ASSERT_EQ(order_.Count(), model.size());
        if (op >= 85) continue;
        std::vector<PymAssetRecord*> shown;
        for (size_t i = 0; PymAssetRecord* r = order_.At(i); ++i) shown.push_back(r);
        ASSERT_EQ(shown, model) << "step " << step;
    }
}

// Through the index: a name changed and followed by BuildSearchKeywords, as
// every change of a name is, takes its place at the index's next sort.
TEST(IndexDisplayOrderTest, ARecordRenamedFromItsConfigurationIsSortedAgain) {
    PymAssetIndex& index = gPymAssetIndex;
    // The index is global, so it is emptied here and at the end to keep records from reaching
    // other tests.
    index.Clear();
    for (int i = 0; i < 5; ++i) {
        auto record = std::make_unique<PymAssetRecord>();
        record->kuid = KUID(3, i, 0);
        record->name = std::string(1, char('b' + i));
        record->BuildSearchKeywords();
        index.AppendRecord(std::move(record));
    }
    index.Sort();
    // The record named "f"; its new name sorts ahead of "b".
    PymAssetRecord* last = index.DisplayAt(4);
    last->name = "A first";
    last->BuildSearchKeywords();
    index.Sort();
    EXPECT_EQ(index.DisplayAt(0), last);
    ASSERT_TRUE(index.RemoveRecord(last->kuid));
    EXPECT_EQ(index.DisplayAt(0)->name.Std(), "b");
    EXPECT_EQ(index.RecordCount(), 4);
    index.Clear();
}

}  // namespace
