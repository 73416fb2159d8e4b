/*
 * Checks the listing at two levels: the helpers that turn text and KUIDs into one line are called
 * directly, and the whole command runs on a package built in memory and written to disk. That run
 * is judged by what it leaves behind: no errors in the log, two files beside the package and a
 * committed record in the asset index.
 */
#include "cli/fchparse.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "assetdb/cdp_package.h"
#include "assetdb/test_installation.h"

namespace {

TEST(FchParseTest, ListingTextIsOneLine) {
    // A carriage return and a line feed side by side, in either order, count as one break, while
    // two line feeds count as two. Backslashes are doubled, so a typed backslash and n stays
    // distinct from a real break.
    struct Case {
        std::string text;
        std::string listed;
    } cases[] = {
        {"plain", "plain"},
        {"a\r\nb", "a\\nb"},
        {"a\n\rb", "a\\nb"},
        {"a\n\nb", "a\\n\\nb"},
        {"a\r\n\r\nb", "a\\n\\nb"},
        {"a\rb\n", "a\\nb\\n"},
        {"c:\\path\\", "c:\\\\path\\\\"},
        {"\\n", "\\\\n"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeListingText(c.text), c.listed) << c.text;
}

TEST(FchParseTest, KuidTagsJoinedByCommas) {
    KUIDList list;
    EXPECT_EQ(JoinKUIDTags(list), "");
    // Revision 0 gives the short tag; revision 2 gives the kuid2 form with the revision at its
    // end.
    list.Add(KUID(5, 10, 0));
    EXPECT_EQ(JoinKUIDTags(list), "<kuid:5:10>");
    list.Add(KUID(-3, 7, 2));
    EXPECT_EQ(JoinKUIDTags(list), "<kuid:5:10>, <kuid2:-3:7:2>");
}

// In the process, so that the leak checker sees every reference the listing
// takes on the loaded package: the thumbnail is a view of its bytes.
class FchParseRunTest : public TestInstallation {};

TEST_F(FchParseRunTest, ListsAPackageAndWritesItsFilesBesideIt) {
    SoupHandle item;
    item.SetKUID(KUID(5, 10, 0), "kuid");
    item.SetString("username", "Listed");
    item.SetString("kind", "scenery");
    item.SetString("compression", "");
    SoupHandle files;
    files.MakeContainer();
    RefMP<ZRCRawDataCore> readme = ZRCRawDataCore::CreateCopy(6, "listed");
    files.GetChunk()->AddChild(Qub::PString("readme.txt"), files.GetChunk()->CreateChunk(kZRCRaw, readme.Get()).Get());
    SetPackageItemFiles(item, files);
    SoupHandle package;
    ASSERT_TRUE(AddAssetToCdpArchive(package, item).IsEmpty());
    const std::string jpeg = "thumbnail bytes";
    RefMP<ZRCRawDataCore> raw = ZRCRawDataCore::CreateCopy(jpeg.size(), jpeg.data());
    ZRCChunk::Ref thumbnail = package.GetChunk()->CreateChunk(kZRCRaw, raw.Get());
    package.GetChunk()->AddChild(Qub::PString("thumbnail"), thumbnail.Get());
    std::filesystem::create_directories(Path("in"));
    ASSERT_TRUE(WriteCdpArchive(package, Path("in/pack.cdp")).IsEmpty());

    ResultsLog log;
    EXPECT_TRUE(ParseCdpCommand(Path("in/pack.cdp"), log));
    EXPECT_EQ(log.ErrorCount(), 0);
    // The output names come from the item's KUID, not from pack.cdp: 5 and 10 with revision 0 give
    // "kuid 5 10".
    EXPECT_EQ(Read("in/kuid 5 10.jpg"), jpeg);
    SoupHandle written;
    ASSERT_TRUE(ReadCdpArchive(Path("in/kuid 5 10.cdp"), Qub::PString(), written).IsEmpty());
    EXPECT_TRUE(PackageItemChecksumMatches(GetCdpArchiveAsset(written, 0)));
    PymAssetRecord* record = gPymAssetIndex.FindRecord(KUID(5, 10, 0));
    // Asserted, not expected, because the lines below dereference the record.
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->IsOpenForEdit());
    EXPECT_TRUE(record->IsCommitted());
}

}  // namespace
