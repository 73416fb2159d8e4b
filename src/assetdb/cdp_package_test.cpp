/*
 * Tests packages as tag trees in memory and, in the last two cases, as files on disk. Items are
 * built by hand with Item and Table, added singly or through CdpArchiveBuilder, and the outcome is
 * read as plain lists: TagNames gives the order of tags and TableKUIDs the entries of a table.
 * Order is part of many expectations, so a change in when a tag is set can fail a test even if the
 * content is right. Handles share their trees, and several tests rely on that to change an item
 * after it was stored.
 */
#include "assetdb/cdp_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/soup_file.h"
#include "engine/thread.h"

namespace {

namespace fs = std::filesystem;

// Keeps the stored order, because the place of a tag tells when it was last set.
std::vector<std::string> TagNames(const SoupHandle& soup) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < soup.GetTagCount(); ++i) names.emplace_back(soup.GetTagName(i).View());
    return names;
}

// The table's KUIDs as tag texts, in order.
std::vector<std::string> TableKUIDs(const SoupHandle& package, const char* table) {
    SoupHandle t = package.GetContainer(table);
    std::vector<std::string> kuids;
    for (uint32_t i = 0; i < t.GetTagCount(); ++i)
        kuids.emplace_back(KUIDToTag(t.GetKUID(t.GetTagName(i), KUID::Null())).View());
    return kuids;
}

// Sets "kuid" first and "kind" second, an order the expected tag lists build on.
SoupHandle Item(const KUID& kuid, const char* kind = "scenery") {
    SoupHandle item;
    item.SetKUID(kuid, "kuid");
    item.SetString("kind", kind);
    return item;
}

SoupHandle Table(std::initializer_list<KUID> kuids) {
    SoupHandle table;
    int i = 0;
    // Names count up from "0" in argument order, so a table made here has no gaps in its
    // numbering.
    for (const KUID& k : kuids) table.SetKUID(k, Qub::PString::Format("%d", i++));
    return table;
}

TEST(CdpPackageTest, ChecksKindTableCountsAndVersion) {
    // For contents and assets, -1 means no table and 0 an empty one; version 0 and a null kind
    // leave out the tag.
    struct Case {
        const char* name;
        const char* kind;
        int contents;
        int assets;
        int version;
        const char* error;
    } cases[] = {
        {"kind in capitals, no tables", "ARCHIVE", -1, -1, 1, ""},
        {"table longer than the items", "archive", 2, 1, 1, "Content could not be read, as the CDP file is damaged"},
        {"newer version", "archive", 1, 1, 2, "This content requires a newer Kestro version"},
        {"not a package", "mesh", 0, 0, 1, "Content could not be read, as the file is not a valid CDP"},
        {"no kind", nullptr, 0, 0, 1, "Content could not be read, as the file is not a valid CDP"},
        {"no version", "archive", 0, 0, 0, "This content requires a newer Kestro version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoupHandle package;
        if (c.kind) package.SetString("kind", c.kind);
        if (c.version) package.SetInt("package-version", c.version);
        SoupHandle contents, assets;
        // Entries and items get the same KUIDs from index 0 up, so a mismatch lies in the number
        // alone: 2 against 1 in the damaged case.
        for (int i = 0; i < c.contents; ++i) contents.SetKUID(KUID(5, i, 0), Qub::PString::Format("%d", i));
        for (int i = 0; i < c.assets; ++i) {
            SoupHandle item = Item(KUID(5, i, 0));
            assets.SetContainer(KUIDToTag(KUID(5, i, 0)), item);
        }
        if (c.contents >= 0) package.SetContainer("contents-table", contents);
        if (c.assets >= 0) package.SetContainer("assets", assets);
        EXPECT_EQ(std::string(CheckCdpArchive(package).View()), c.error);
        // An error and an emptied package must go together; without an error the tree must still
        // be there.
        EXPECT_EQ(package.IsNull(), *c.error != '\0');
    }
}

TEST(CdpPackageTest, AddingTheSameAssetTwiceKeepsOneItem) {
    SoupHandle package;
    package.SetString("comment", "made by hand");
    SoupHandle a = Item(KUID(12, 34, 0));
    EXPECT_TRUE(AddAssetToCdpArchive(package, a).IsEmpty());
    // A separate tree with the same KUID: the refusal goes by the KUID, not by the identity of the
    // item.
    SoupHandle again = Item(KUID(12, 34, 0));
    EXPECT_EQ(std::string(AddAssetToCdpArchive(package, again).View()),
              "Unable to add content as an item with KUID <kuid:12:34> is already present");
    SoupHandle none;
    none.SetString("kind", "mesh");
    EXPECT_EQ(std::string(AddAssetToCdpArchive(package, none).View()),
              "Unable to add content as it doesnt not contain a valid KUID");
    EXPECT_EQ(CountCdpArchiveAssets(package), 1u);
    // The foreign tag stays in front because the others are set behind it. The two refused adds
    // must leave this order alone.
    EXPECT_EQ(TagNames(package), (std::vector<std::string>{"comment", "assets", "contents-table", "kuid-table",
                                                          "obsolete-table", "kind", "package-version"}));
    EXPECT_TRUE(CheckCdpArchive(package).IsEmpty());
}

TEST(CdpPackageTest, TablesListContentsOutsideDependenciesAndObsoletes) {
    // The third number shows in the tag text of d, <kuid2:3:9:1>, and is left out for the others,
    // where it is 0.
    const KUID a(1, 1, 0), b(1, 2, 0), c(2, 7, 0), d(3, 9, 1), e(4, 4, 0);
    SoupHandle package;
    SoupHandle itemA = Item(a);
    itemA.SetString("mesh-asset", "<kuid:1:2>");   // another item of the package
    itemA.SetKUID(c, "bogey");                      // outside the package
    SoupHandle tableA = Table({c, e});
    itemA.SetContainer("kuid-table", tableA);
    SoupHandle itemB = Item(b);
    itemB.SetKUID(d, "obsoletes-kuid");
    SoupHandle obsoleteB = Table({e});  // obsoleted, so not a dependency of B
    itemB.SetContainer("obsolete-table", obsoleteB);
    SoupHandle tableB = Table({e, a});
    itemB.SetContainer("kuid-table", tableB);
    // A contributes b, c and e; B contributes a and d, since e is in its own obsolete table. a and
    // b are contents, so c, e and d remain for "kuid-table".
    ASSERT_TRUE(AddAssetToCdpArchive(package, itemA).IsEmpty());
    ASSERT_TRUE(AddAssetToCdpArchive(package, itemB).IsEmpty());

    EXPECT_EQ(TableKUIDs(package, "contents-table"), (std::vector<std::string>{"<kuid:1:1>", "<kuid:1:2>"}));
    // Every KUID anywhere in an item counts, so B's "obsoletes-kuid" is listed
    // too; e stays because A depends on it.
    EXPECT_EQ(TableKUIDs(package, "kuid-table"),
              (std::vector<std::string>{"<kuid:2:7>", "<kuid:4:4>", "<kuid2:3:9:1>"}));
    // e comes before d because the collector reads the item's table first and "obsoletes-kuid"
    // after it.
    EXPECT_EQ(TableKUIDs(package, "obsolete-table"), (std::vector<std::string>{"<kuid:4:4>", "<kuid2:3:9:1>"}));
    EXPECT_EQ(FindCdpArchiveAsset(package, b), 1);
    EXPECT_EQ(FindCdpArchiveAsset(package, c), -1);
    EXPECT_EQ(GetCdpArchiveAsset(package, 1).GetKUID("kuid", KUID::Null()), b);
}

// The builder writes the tables once; the package must come out as adding
// each item with its own rebuild leaves it, also where a later item takes a
// KUID out of the tables that an earlier one put in.
TEST(CdpPackageTest, BuilderEndsAsAddingOneByOne) {
    const KUID a(1, 1, 0), b(1, 2, 0), c(2, 7, 0), d(3, 9, 1);
    // A function instead of one list: adding shares an item's tree with the package, so each of
    // the two packages gets items of its own.
    auto items = [&] {
        std::vector<SoupHandle> list;
        SoupHandle first = Item(a);
        first.SetKUID(b, "bogey");             // a later item: leaves "kuid-table"
        first.SetKUID(d, "obsoletes-kuid");    // a later item: leaves "obsolete-table"
        list.push_back(first);
        SoupHandle second = Item(c, "TrainCar");
        second.SetInt("engine", 1);
        SoupHandle obsolete = Table({a});      // an earlier item obsoleted: still in the package
        second.SetContainer("obsolete-table", obsolete);
        list.push_back(second);
        list.push_back(Item(b));
        list.push_back(Item(a));               // refused: already present
        // Gathered last, this item takes d out of the obsoletes that the first item entered. a
        // stays there, because the second item obsoletes it after a itself was gathered.
        list.push_back(Item(d));
        return list;
    };
    SoupHandle oneByOne;
    oneByOne.SetString("comment", "kept ahead");
    std::vector<std::string> errors;
    // Rebuilds the tables after each accepted item, which makes this package the yardstick for the
    // builder.
    for (SoupHandle& item : items()) errors.emplace_back(AddAssetToCdpArchive(oneByOne, item).View());

    SoupHandle built;
    built.SetString("comment", "kept ahead");
    CdpArchiveBuilder builder(built);
    std::vector<std::string> builderErrors;
    for (SoupHandle& item : items()) builderErrors.emplace_back(builder.Add(item).View());
    builder.Finish();

    EXPECT_EQ(builderErrors, errors);
    // Index 3 is the fourth item, the second one with KUID a.
    EXPECT_EQ(errors[3], "Unable to add content as an item with KUID <kuid:1:1> is already present");
    // Compares the whole trees as text, so names, values and order must agree, not just the tables
    // looked at below.
    EXPECT_EQ(SoupToText(built), SoupToText(oneByOne));
    // b and d became contents and dropped out. What is left is the default interior of the engine
    // traincar, which names none; its third number, 127, does not show in the tag text.
    EXPECT_EQ(TableKUIDs(built, "kuid-table"), (std::vector<std::string>{"<kuid:-10:172>"}));
    EXPECT_EQ(TableKUIDs(built, "obsolete-table"), (std::vector<std::string>{"<kuid:1:1>"}));
    EXPECT_EQ(TagNames(built), (std::vector<std::string>{"comment", "assets", "contents-table", "kuid-table",
                                                        "obsolete-table", "kind", "package-version"}));
}

// A builder over a loaded package continues it; an item that replaces a
// hand-made entry of its tag name takes that entry's KUID out of the tables.
TEST(CdpPackageTest, BuilderContinuesAPackageAndForgetsAReplacedEntry) {
    SoupHandle package;
    SoupHandle first = Item(KUID(9, 1, 0));
    ASSERT_TRUE(AddAssetToCdpArchive(package, first).IsEmpty());
    // Its own KUID is 9:3 but it is stored under the tag of 9:2. The contents list therefore knows
    // 9:3, and a later item 9:2 is not refused as present.
    SoupHandle misnamed = Item(KUID(9, 3, 0));
    misnamed.SetKUID(KUID(9, 4, 0), "bogey");
    // The handle shares the package's container, so setting an entry here changes the package
    // itself.
    SoupHandle assets = package.GetContainer("assets");
    assets.SetContainer("<kuid:9:2>", misnamed);
    RebuildCdpTables(package);
    EXPECT_EQ(TableKUIDs(package, "kuid-table"), (std::vector<std::string>{"<kuid:9:4>"}));

    CdpArchiveBuilder builder(package);
    SoupHandle second = Item(KUID(9, 2, 0));
    // The name is taken, so the entry is replaced and the lists are gathered again. Without that,
    // 9:3 would stay in the contents and 9:4 in the dependencies.
    ASSERT_TRUE(builder.Add(second).IsEmpty());
    builder.Finish();
    EXPECT_EQ(TableKUIDs(package, "contents-table"), (std::vector<std::string>{"<kuid:9:1>", "<kuid:9:2>"}));
    EXPECT_EQ(TableKUIDs(package, "kuid-table"), (std::vector<std::string>{}));
    // Two contents entries stand for two items; a leftover 9:3 would make three and the package
    // would be refused as damaged.
    EXPECT_TRUE(CheckCdpArchive(package).IsEmpty());
}

TEST(CdpPackageTest, EngineTraincarWithoutInteriorDependsOnTheDefaultCab) {
    SoupHandle package;
    // The capitals show that the kind is compared without regard to case.
    SoupHandle loco = Item(KUID(7, 1, 0), "TrainCar");
    loco.SetInt("engine", 1);
    SoupHandle wagon = Item(KUID(7, 2, 0), "traincar");
    wagon.SetInt("engine", 0);
    ASSERT_TRUE(AddAssetToCdpArchive(package, loco).IsEmpty());
    ASSERT_TRUE(AddAssetToCdpArchive(package, wagon).IsEmpty());
    EXPECT_EQ(TableKUIDs(package, "kuid-table"), (std::vector<std::string>{"<kuid:-10:172>"}));
}

TEST(CdpPackageTest, ItemToConfigDropsPackageTagsAndMergesDependencies) {
    SoupHandle item = Item(KUID(9, 9, 0), "Mesh");
    SoupHandle table;
    table.SetKUID(KUID(2, 2, 0), "0");
    // The gap after "0" shows that numbering goes on from the highest name, not from the number of
    // entries: the merged KUID becomes "5", not "2".
    table.SetKUID(KUID(3, 3, 0), "4");
    item.SetContainer("kuid-table", table);
    item.SetKUID(KUID(5, 5, 0), "preview-mesh-kuid");
    item.SetString("compression", "LZSS");
    item.SetString("fcid", "0:0");
    item.SetString(".cache", "x");
    item.SetString("folder-icon", "icon.tga");
    SoupHandle files;
    files.SetString("note.txt", "hello");
    item.SetContainer("files", files);
    item.SetString("username", "station");

    // Has to start as false, since the call sets it to true but does not reset it.
    bool changed = false;
    SoupHandle config = PackageItemToConfig(item, &changed);
    EXPECT_TRUE(changed);
    // "kind" has moved behind "username" because it was written again in lower case, and the table
    // comes last because it is set last. The package's own tags and ".cache" are gone.
    EXPECT_EQ(TagNames(config), (std::vector<std::string>{"kuid", "preview-mesh-kuid", "username", "kind", "kuid-table"}));
    EXPECT_EQ(std::string(config.GetString("kind").View()), "mesh");
    SoupHandle merged = config.GetContainer("kuid-table");
    EXPECT_EQ(TagNames(merged), (std::vector<std::string>{"0", "4", "5"}));
    EXPECT_EQ(merged.GetKUID("5", KUID::Null()), KUID(5, 5, 0));
    // The item itself is left as it was.
    EXPECT_TRUE(item.HasTag("files"));
    EXPECT_EQ(std::string(item.GetString("kind").View()), "Mesh");
}

TEST(CdpPackageTest, ItemToConfigOfACleanItemChangesNothing) {
    SoupHandle item = Item(KUID(9, 10, 0), "mesh");
    SoupHandle table = Table({KUID(2, 2, 0)});
    item.SetContainer("kuid-table", table);
    bool changed = false;
    SoupHandle config = PackageItemToConfig(item, &changed);
    // The table is set back into the configuration even here, but with no KUID added that is not
    // reported as a change.
    EXPECT_FALSE(changed);
    EXPECT_EQ(TagNames(config.GetContainer("kuid-table")), (std::vector<std::string>{"0"}));

    SoupHandle bare = Item(KUID(9, 11, 0), "mesh");
    // changed is still false from the call above, so it can be used again without a reset.
    config = PackageItemToConfig(bare, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(config.GetTagType("kuid-table"), kZRCContainer);
    EXPECT_EQ(config.GetContainer("kuid-table").GetTagCount(), 0u);
}

TEST(CdpPackageTest, SettingTheConfigurationKeepsTheCompression) {
    SoupHandle package;
    SoupHandle item = Item(KUID(1, 5, 0));
    item.SetString("compression", "LZSS");
    ASSERT_TRUE(AddAssetToCdpArchive(package, item).IsEmpty());
    SoupHandle config = Item(KUID(1, 5, 0), "mesh");
    config.SetString("username", "new");
    // Goes through the caller's handle; the stored item below shows the change because both share
    // one tree.
    SetPackageItemConfig(item, config);
    SoupHandle stored = GetCdpArchiveAsset(package, 0);
    // "compression" stands last because it is written back after the copy. There is no
    // "kuid-table", since the configuration had none.
    EXPECT_EQ(TagNames(stored), (std::vector<std::string>{"kuid", "kind", "username", "compression"}));
    EXPECT_EQ(std::string(GetPackageItemCompression(stored).View()), "LZSS");
    EXPECT_EQ(std::string(GetPackageItemCompression(InitPackageOptions()).View()), "LZSS");
}

TEST(CdpPackageTest, FilesChecksumIgnoresNamesAndFollowsTheBytes) {
    SoupHandle item = Item(KUID(8, 8, 0));
    // An item without files has the checksum zero, not an error.
    EXPECT_EQ(std::string(PackageChecksumText(PackageFilesChecksum(item)).View()), "0:0");
    SoupHandle files, sub;
    files.SetString("a.txt", "abcdefgh");
    sub.SetString("b.txt", "ijkl");
    // One file lies at the top and one in a subfolder, so the sum has to reach into folders.
    files.SetContainer("sub", sub);
    SetPackageItemFiles(item, files);
    StampPackageItemChecksum(item);
    EXPECT_TRUE(PackageItemChecksumMatches(item));
    // The same bytes under other names.
    SoupHandle renamed = Item(KUID(8, 8, 0)), files2, sub2;
    files2.SetString("z.txt", "abcdefgh");
    sub2.SetString("y.txt", "ijkl");
    files2.SetContainer("other", sub2);
    SetPackageItemFiles(renamed, files2);
    // The stamp of the first item is carried over, so a match shows that file and folder names do
    // not enter the sum.
    renamed.SetString("fcid", item.GetString("fcid").View());
    EXPECT_TRUE(PackageItemChecksumMatches(renamed));
    // sub2 is shared with the tree inside renamed, so this changes the last byte of a stored file
    // from l to m and the old stamp no longer fits.
    sub2.SetString("y.txt", "ijkm");
    EXPECT_FALSE(PackageItemChecksumMatches(renamed));
}

class CdpPackageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Named by the process alone, which is enough because the tests of one process run one
        // after another and TearDown deletes the folder between them.
        folder_ = fs::temp_directory_path() / ("kestro_cdp_package_" + std::to_string(Qub::Thread::GetProcessId()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string Path(const char* name) const { return (folder_ / name).string(); }
    fs::path folder_;
};

TEST_F(CdpPackageFileTest, WrittenPackageReadsBack) {
    SoupHandle package;
    SoupHandle item = Item(KUID(30, 1, 2));
    ASSERT_TRUE(AddAssetToCdpArchive(package, item).IsEmpty());
    ASSERT_TRUE(WriteCdpArchive(package, Path("pack.cdp")).IsEmpty());
    EXPECT_EQ(std::string(WriteCdpArchive(package, Path("pack.zip")).View()),
              "Unable to write archive file. Needs to be .cdp file extension");

    SoupHandle back;
    EXPECT_TRUE(ReadCdpArchive(Path("pack.cdp"), Qub::PString(), back).IsEmpty());
    EXPECT_EQ(FindCdpArchiveAsset(back, KUID(30, 1, 2)), 0);
    // back still holds the package read before, so the null check below shows that a failed read
    // also clears what was there.
    EXPECT_EQ(std::string(ReadCdpArchive(Path("missing.cdp"), Qub::PString(), back).View()),
              "Content could not be read, as the file is not a valid CDP");
    EXPECT_TRUE(back.IsNull());
}

TEST_F(CdpPackageFileTest, ItemsOfALoadedPackageTakeNewConfigurationsAndFiles) {
    SoupHandle package;
    SoupHandle item = Item(KUID(31, 1, 0));
    item.SetString("compression", "LZSS");
    SoupHandle files;
    files.SetString("old.txt", "x");
    SetPackageItemFiles(item, files);
    ASSERT_TRUE(AddAssetToCdpArchive(package, item).IsEmpty());
    ASSERT_TRUE(WriteCdpArchive(package, Path("pack.cdp")).IsEmpty());

    SoupHandle loaded;
    ASSERT_TRUE(ReadCdpArchive(Path("pack.cdp"), Qub::PString(), loaded).IsEmpty());
    SoupHandle stored = GetCdpArchiveAsset(loaded, 0);
    bool changed = false;
    // Made from an item of a loaded package, whose bytes belong to the file. This is the case in
    // which storing the configuration back needs copies of those bytes.
    SoupHandle config = PackageItemToConfig(stored, &changed);
    config.SetString("username", "renamed");
    // Drops the item's old files along with its other tags, so the new files have to be set after
    // this call.
    SetPackageItemConfig(stored, config);
    SoupHandle newFiles;
    newFiles.SetString("new.txt", "y");
    SetPackageItemFiles(stored, newFiles);
    ASSERT_TRUE(WriteCdpArchive(loaded, Path("again.cdp")).IsEmpty());

    SoupHandle back;
    ASSERT_TRUE(ReadCdpArchive(Path("again.cdp"), Qub::PString(), back).IsEmpty());
    SoupHandle result = GetCdpArchiveAsset(back, 0);
    // "username" was set after the table had moved to the end, and then came the compression and
    // the files, so the tags stand in the order of the calls above.
    EXPECT_EQ(TagNames(result), (std::vector<std::string>{"kuid", "kind", "kuid-table", "username", "compression", "files"}));
    EXPECT_EQ(std::string(result.GetString("username").View()), "renamed");
    // old.txt must be gone: setting files replaces the tree and does not merge into it.
    EXPECT_EQ(TagNames(GetPackageItemFiles(result)), (std::vector<std::string>{"new.txt"}));
}

}  // namespace
