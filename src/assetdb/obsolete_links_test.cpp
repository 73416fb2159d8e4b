/*
 * Checks the obsolete links by writing small assets to a test installation, indexing them and
 * looking up single KUIDs in both tables of the global index. The tables map an obsoleted KUID to
 * the one that replaces it, and a null KUID means no link. The exact pair counts hold only while
 * the index contains nothing but the test's own assets.
 */
#include "assetdb/obsolete_links.h"

#include <gtest/gtest.h>

#include "assetdb/test_installation.h"

namespace {

class ObsoleteLinksTest : public TestInstallation {
protected:
    // The returned pointer is the index's own record, found again by KUID, and not the local one
    // built here.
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
    static std::string ObsoleteTable(const std::string& entries) { return "obsolete-table\n{\n" + entries + "}\n"; }
};

// Of the entries, 3:100 is skipped as the asset's own content and 4:50:1 as another author's,
// which leaves 3:77. Version 2 then adds versions 0 and 1. Build 2.9 gives 290, within the limit
// of 300, so both tables must agree.
TEST_F(ObsoleteLinksTest, OwnAuthorsEntriesAndEarlierVersions) {
    Add("hash-01/a", "<kuid2:3:100:2>",
        ObsoleteTable("0 <kuid:3:100>\n1 <kuid2:4:50:1>\n2 <kuid:3:77>\n") + "kestro-build 2.9\n");
    struct Case {
        KUID source;
        KUID target;
    } cases[] = {
        {{3, 77, 0}, {3, 100, 2}},
        {{3, 100, 0}, {3, 100, 2}},
        {{3, 100, 1}, {3, 100, 2}},
        {{4, 50, 1}, KUID::Null()},
        {{3, 100, 2}, KUID::Null()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gPymAssetIndex.obsoletes.Lookup(c.source), c.target) << KUIDToString(c.source);
        EXPECT_EQ(gPymAssetIndex.resolutions.Lookup(c.source), c.target) << KUIDToString(c.source);
    }
    EXPECT_EQ(gPymAssetIndex.obsoletes.Count(), 3u);
}

// The author filter and the loop over earlier versions both require a non-negative user. So 4:50
// stays although its author differs, and version 127 adds no pairs for versions 0 to 126.
TEST_F(ObsoleteLinksTest, NegativeUserKeepsEntriesAsTheyStand) {
    Add("hash-01/a", "<kuid:-3:100>", ObsoleteTable("0 <kuid:4:50>\n1 <kuid:-3:99>\n"));
    EXPECT_EQ(gPymAssetIndex.obsoletes.Lookup(KUID(4, 50, 0)), KUID(-3, 100, 127));
    EXPECT_EQ(gPymAssetIndex.obsoletes.Lookup(KUID(-3, 99, 127)), KUID(-3, 100, 127));
    EXPECT_EQ(gPymAssetIndex.obsoletes.Count(), 2u);
}

// Build 3.5 gives 350, above 300, so the pair from version 0 to version 1 enters the obsoletes
// table alone.
TEST_F(ObsoleteLinksTest, ResolutionOnlyForEnabledCommittedOlderBuilds) {
    Add("hash-01/new", "<kuid2:3:1:1>", "kestro-build 3.5\n");
    EXPECT_EQ(gPymAssetIndex.obsoletes.Lookup(KUID(3, 1, 0)), KUID(3, 1, 1));
    EXPECT_TRUE(gPymAssetIndex.resolutions.Lookup(KUID(3, 1, 0)).IsNull());

    // Build 2.0 would pass the limit, so the build is not what keeps this record out of the
    // resolutions. The null configuration lists no entries, and the one pair comes from the
    // version loop.
    PymAssetRecord editingOnly;
    editingOnly.kuid = KUID(3, 2, 1);
    editingOnly.editingFolder = "editing/x";
    editingOnly.build = 2.0f;
    RegisterObsoletes(gPymAssetIndex, editingOnly, SoupHandle());
    EXPECT_EQ(gPymAssetIndex.obsoletes.Lookup(KUID(3, 2, 0)), KUID(3, 2, 1));
    EXPECT_TRUE(gPymAssetIndex.resolutions.Lookup(KUID(3, 2, 0)).IsNull());
}

TEST_F(ObsoleteLinksTest, RemovingARecordKeepsTheLinksOfWhatItObsoleted) {
    Add("hash-01/a", "<kuid2:3:10:1>", "kestro-build 2.9\n");
    Add("hash-01/b", "<kuid:3:20>", ObsoleteTable("0 <kuid2:3:10:1>\n") + "kestro-build 2.9\n");
    // The lookup gives the end of the chain 3:10:0, 3:10:1, 3:20:0 and not its first step.
    EXPECT_EQ(gPymAssetIndex.obsoletes.Lookup(KUID(3, 10, 0)), KUID(3, 20, 0));
    EXPECT_EQ(PymResolveKUID(KUID(3, 10, 1)), KUID(3, 20, 0));

    EXPECT_TRUE(RemoveIndexRecord(gPymAssetIndex, KUID(3, 20, 0)));
    EXPECT_EQ(gPymAssetIndex.FindRecord(KUID(3, 20, 0)), nullptr);
    // Removal drops the pairs ending at 3:20:0, then registers 3:10:1 again, which brings back its
    // own link from version 0.
    EXPECT_EQ(gPymAssetIndex.obsoletes.Lookup(KUID(3, 10, 0)), KUID(3, 10, 1));
    EXPECT_EQ(PymResolveKUID(KUID(3, 10, 0)), KUID(3, 10, 1));
    EXPECT_EQ(PymResolveKUID(KUID(3, 10, 1)), KUID(3, 10, 1));
    EXPECT_FALSE(RemoveIndexRecord(gPymAssetIndex, KUID(3, 20, 0)));
}

}  // namespace
