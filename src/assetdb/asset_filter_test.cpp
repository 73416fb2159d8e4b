/*
 * Checks status elements and groups on records built in memory, then the walk over the global
 * index. The first tests need no index: they set folders and bits on a local record and compare
 * the answer with a table. The later ones append records to gPymAssetIndex through the
 * TestInstallation fixture and look at which KUIDs PymFilterAssets returns, and in which order.
 */
#include "assetdb/asset_filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "assetdb/test_installation.h"

namespace {

std::unique_ptr<PymFilterElement> Status(uint32_t kind) { return std::make_unique<PymFilterElementBool>(kind); }

// Builds a flat group with one status child per kind, in the given order, which matters for both
// the text and the equality of groups.
std::unique_ptr<PymFilterElementGroup> Group(bool all, bool negate, std::vector<uint32_t> kinds) {
    auto group = std::make_unique<PymFilterElementGroup>(all, negate);
    for (uint32_t kind : kinds) group->Add(Status(kind));
    return group;
}

TEST(AssetFilterTest, StatusWordsAndEquality) {
    EXPECT_EQ(PymFilterElementBool(kStatusLocal).GetName(), Qub::PString("local"));
    EXPECT_EQ(PymFilterElementBool(kStatusFavourite).GetName(), Qub::PString("favorite"));
    EXPECT_EQ(PymFilterElementBool(kStatusWarnings).GetName(), Qub::PString("warnings"));
    // 19 is kStatusKindCount, the first number past the table, so this checks the bound of the
    // word lookup. The value text does not depend on the kind.
    EXPECT_EQ(PymFilterElementBool(19).GetName(), Qub::PString("unknown"));
    EXPECT_EQ(PymFilterElementBool(19).GetValueText(), Qub::PString("true"));

    EXPECT_TRUE(PymFilterElementBool(0).Equals(PymFilterElementBool(0)));
    EXPECT_FALSE(PymFilterElementBool(0).Equals(PymFilterElementBool(3)));
    // Two unknown kinds have the same word and value.
    EXPECT_TRUE(PymFilterElementBool(19).Equals(PymFilterElementBool(40)));
}

// Each case changes a new record in one small way and asks for one kind. The pairs around fetchery
// show that a local folder overrides the listing, and those around faulty and warnings show that
// the bit alone is not enough without committed content.
TEST(AssetFilterTest, StatusTestsReadTheRecordsLocationsAndBits) {
    struct Case {
        const char* what;
        std::function<void(PymAssetRecord&)> setUp;
        uint32_t kind;
        bool holds;
    } cases[] = {
        {"nowhere", [](PymAssetRecord&) {}, kStatusLocal, false},
        {"nowhere is location-unknown", [](PymAssetRecord&) {}, kStatusLocationUnknown, true},
        {"editing copy is local", [](PymAssetRecord& r) { r.editingFolder = "editing/x"; }, kStatusLocal, true},
        {"editing copy is not available", [](PymAssetRecord& r) { r.editingFolder = "editing/x"; },
         kStatusLocallyAvailable, false},
        {"subst content is available", [](PymAssetRecord& r) { r.substPath = "x"; }, kStatusLocallyAvailable, true},
        {"listed, not local", [](PymAssetRecord& r) { r.flagsA |= kRecordFetchery; }, kStatusFetchery, true},
        {"listed and local",
         [](PymAssetRecord& r) {
             // Both conditions are set at once, so the fetchery test must fail on its second half,
             // the record being local.
             r.flagsA |= kRecordFetchery;
             r.localFolder = "local/x";
         },
         kStatusFetchery, false},
        {"listed is not location-unknown", [](PymAssetRecord& r) { r.flagsA |= kRecordFetchery; },
         kStatusLocationUnknown, false},
        {"faulty bit without content",
         [](PymAssetRecord& r) {
             // The editing folder makes the record local but not committed, so the faulty bit is
             // ignored.
             r.flagsB |= kRecordFaulty;
             r.editingFolder = "editing/x";
         },
         kStatusFaulty, false},
        {"faulty committed",
         [](PymAssetRecord& r) {
             // The same bit as in the case before, now with a local folder, which counts as
             // committed content.
             r.flagsB |= kRecordFaulty;
             r.localFolder = "local/x";
         },
         kStatusFaulty, true},
        {"warnings without content", [](PymAssetRecord& r) { r.flagsB |= kRecordWarnings; }, kStatusWarnings, false},
        {"warnings committed",
         [](PymAssetRecord& r) {
             // Here the content comes from a subst path instead of a local folder; either one
             // makes the record committed.
             r.flagsB |= kRecordWarnings;
             r.substPath = "x";
         },
         kStatusWarnings, true},
        {"no name", [](PymAssetRecord&) {}, kStatusValidName, false},
        {"localised name", [](PymAssetRecord& r) { r.localisedName = "Lok"; }, kStatusValidName, true},
        {"new record enabled", [](PymAssetRecord&) {}, kStatusLocallyEnabled, true},
        {"listing permitted", [](PymAssetRecord&) {}, kStatusListingPrivilege, true},
        {"favourite bit", [](PymAssetRecord& r) { r.flagsA |= kRecordFavourite; }, kStatusFavourite, true},
        {"builtin bit", [](PymAssetRecord& r) { r.flagsB |= kRecordBuiltin; }, kStatusBuiltin, true},
        {"reskin bit", [](PymAssetRecord& r) { r.flagsA |= kRecordFromTintory; }, kStatusFromTintory, true},
        {"unknown kind", [](PymAssetRecord& r) { r.flagsA = 0xFF; }, 19, false},
    };
    for (const Case& c : cases) {
        // A new record for each case keeps the bits and folders of one case from leaking into the
        // next.
        PymAssetRecord record;
        c.setUp(record);
        EXPECT_EQ(PymStatusHolds(c.kind, record), c.holds) << c.what;
    }
}

// One record goes through groups of differing flags. The first three cases have no children, where
// only negate decides. In the others, local and locally-modified hold for the record while
// open-for-edit and fetchery do not, so {open-for-edit, local} fails under all but passes under
// any.
TEST(AssetFilterTest, GroupsCombineTheirChildren) {
    PymAssetRecord local;
    local.localFolder = "local/x";  // local, available, modified; not open for edit
    struct Case {
        bool all, negate;
        std::vector<uint32_t> kinds;
        bool matches;
    } cases[] = {
        {true, false, {}, true},
        {true, true, {}, false},
        {false, false, {}, true},
        {true, false, {kStatusLocal, kStatusLocallyModified}, true},
        {true, false, {kStatusLocal, kStatusOpenForEdit}, false},
        {false, false, {kStatusOpenForEdit, kStatusLocal}, true},
        {false, false, {kStatusOpenForEdit, kStatusFetchery}, false},
        {false, true, {kStatusOpenForEdit, kStatusFetchery}, true},
        {true, true, {kStatusLocal, kStatusLocallyModified}, false},
    };
    for (const Case& c : cases) {
        // The message prints the flags and the number of children, as the cases have no names.
        EXPECT_EQ(Group(c.all, c.negate, c.kinds)->Matches(local), c.matches)
            << "all " << c.all << " negate " << c.negate << " children " << c.kinds.size();
    }
}

TEST(AssetFilterTest, GroupTextAndEquality) {
    auto group = Group(true, false, {kStatusLocal, kStatusFaulty});
    EXPECT_EQ(group->GetName(), Qub::PString("group"));
    // The children follow each other without a separator, so "local:true" runs straight into
    // "faulty:true".
    EXPECT_EQ(group->GetValueText(), Qub::PString("(local:truefaulty:true)"));
    auto nested = std::make_unique<PymFilterElementGroup>(false, false);
    nested->Add(Group(true, false, {kStatusLocal}));
    // A nested group contributes its name "group" and its own bracketed text.
    EXPECT_EQ(nested->GetValueText(), Qub::PString("(group:(local:true))"));

    EXPECT_TRUE(group->Equals(*Group(true, false, {kStatusLocal, kStatusFaulty})));
    // The same children in another order make a different group, although both would match the
    // same records.
    EXPECT_FALSE(group->Equals(*Group(true, false, {kStatusFaulty, kStatusLocal})));
    // This group and the next have the same text as the first one; only the comparison of the
    // flags tells them apart.
    EXPECT_FALSE(group->Equals(*Group(false, false, {kStatusLocal, kStatusFaulty})));
    EXPECT_FALSE(group->Equals(*Group(true, true, {kStatusLocal, kStatusFaulty})));
    EXPECT_FALSE(group->Equals(*Group(true, false, {kStatusLocal})));
    // A status element with the group's word and text is still no group.
    EXPECT_FALSE(group->Equals(PymFilterElementBool(kStatusLocal)));
}

// The tests share the global index and need a database that is open at the start, since
// PymFilterAssets lists nothing without its guard.
class FilterAssetsTest : public TestInstallation {};

// The records are appended in the order delta, Alpha, charlie, bravo. After sorting by name the
// local ones come as bravo, charlie, delta, so the contents expected are 4, 3, 1, which differs
// from the append order 1, 3, 4.
TEST_F(FilterAssetsTest, ListsMatchingRecordsInDisplayOrder) {
    const struct {
        int content;
        const char* name;
        bool local;
    } records[] = {{1, "delta", true}, {2, "Alpha", false}, {3, "charlie", true}, {4, "bravo", true}};
    for (const auto& r : records) {
        auto record = std::make_unique<PymAssetRecord>();
        record->kuid = KUID(7, r.content, 0);
        record->name = r.name;
        // Alpha gets no folder at all, so it is the one record the local filter must leave out.
        if (r.local) record->localFolder = "local/x" + std::to_string(r.content);
        gPymAssetIndex.AppendRecord(std::move(record));
    }
    gPymAssetIndex.Sort();

    KUIDList found;
    PymFilterAssets(PymFilterElementBool(kStatusLocal), found);
    ASSERT_EQ(found.Count(), 3u);
    EXPECT_EQ(*found.At(0), KUID(7, 4, 0));
    EXPECT_EQ(*found.At(1), KUID(7, 3, 0));
    EXPECT_EQ(*found.At(2), KUID(7, 1, 0));

    KUIDList none;
    // A negated group without children matches no record, so the walk visits the whole index and
    // adds nothing.
    PymFilterAssets(*Group(true, true, {}), none);
    EXPECT_TRUE(none.IsEmpty());
}

// The record would match the local filter; the list stays empty only because the guard is not held
// once the database is closed.
TEST_F(FilterAssetsTest, AClosedDatabaseGivesNothing) {
    auto record = std::make_unique<PymAssetRecord>();
    record->kuid = KUID(7, 1, 0);
    record->localFolder = "local/x";
    gPymAssetIndex.AppendRecord(std::move(record));
    PymSetDatabaseOpen(false);
    KUIDList found;
    PymFilterAssets(PymFilterElementBool(kStatusLocal), found);
    EXPECT_TRUE(found.IsEmpty());
}

}  // namespace
