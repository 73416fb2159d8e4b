/*
 * Checks the asset queries against small assets written to a test installation and scanned into
 * the global index. Tests then either change the returned record directly, to reach states such as
 * uncommitted or faulty, or add files to the asset's folder and the cache. Thumbnail results are
 * compared as one "subst:path" text, together with the result code.
 */
#include "assetdb/asset_info.h"

#include <gtest/gtest.h>

#include <string>

#include "assetdb/asset_ops.h"
#include "assetdb/folder_scan.h"
#include "assetdb/test_installation.h"

namespace {

class AssetInfoTest : public TestInstallation {
protected:
    // The returned pointer is the record in the index itself, so a change made through it is seen
    // by the next query.
    PymAssetRecord* AddLocal(const std::string& folder, const KUID& kuid, const std::string& more) {
        WriteAsset("local/" + folder, KUIDToTag(kuid).c_str(), more);
        EXPECT_TRUE(PymAddScannedAsset(folder, Qub::PString("local"), gPymAssetIndex, kScanLocal));
        return gPymAssetIndex.FindRecord(kuid);
    }
    // A where of ":" means that neither output was written.
    int Thumbnail(const KUID& kuid, int32_t size, std::string& where) {
        PymGetAssetThumbnailRequest request;
        request.kuid = kuid;
        request.wantedSize = size;
        int result = PymGetAssetThumbnail(request);
        where = std::string(request.outSubst.View()) + ":" + request.outPath;
        return result;
    }

    const KUID a_{5, 1, 0};
};

TEST_F(AssetInfoTest, UnknownAssetsGiveTheDefaults) {
    PymAssetInfo info;
    // The fields are spoiled first, so the expectations below show that a failed query still
    // resets them.
    info.size = 7;
    info.filled = 1;
    info.statusBits2 = 0xFF;
    EXPECT_FALSE(PymGetAssetInfo(a_, info, kAssetInfoAll));
    EXPECT_EQ(info.filled, 0);
    EXPECT_EQ(info.size, -1);
    EXPECT_EQ(info.statusBits1, kAssetUpToDate);
    EXPECT_EQ(info.statusBits2, 0);
    EXPECT_EQ(info.rating, 255);
    EXPECT_FALSE(PymIsAssetFaulty(a_));
    EXPECT_FALSE(PymHasFaultyDependencies(a_));
    // An asset that is not known counts as missing its dependencies only when the caller asks for
    // absent assets to count.
    EXPECT_TRUE(PymHasMissingDependencies(a_, true));
    EXPECT_FALSE(PymHasMissingDependencies(a_, false));
    EXPECT_TRUE(PymGetAssetConfig(a_).IsNull());
}

TEST_F(AssetInfoTest, RequestBitsChooseThePartsAndStatusBitsAreAlwaysFilled) {
    AddLocal("hash-01/a", a_, "kestro-build 3.5\ncategory-region \"GB\"\n");
    // The returned handle is dropped, yet the record stays open for edit, as the status bits below
    // expect.
    PymOpenAsset(a_, true, nullptr);

    PymAssetInfo info;
    ASSERT_TRUE(PymGetAssetInfo(a_, info, 0));
    EXPECT_TRUE(info.displayName.IsEmpty());
    EXPECT_TRUE(info.categoryClass.IsEmpty());
    EXPECT_TRUE(info.categoryKeyword.IsEmpty());
    // With no request bits kAssetUpToDate is just the default of the struct; the other two bits
    // come from the record.
    EXPECT_EQ(info.statusBits1, kAssetUpToDate | kAssetLocallyModified | kAssetOnDisk);
    EXPECT_EQ(info.statusBits2, kAssetOpenForEdit | kAssetEditPermitted);
    EXPECT_EQ(info.statusBits3, kAssetCommitPermitted | kAssetListingPermitted);
    EXPECT_EQ(info.userId, 5);
    EXPECT_EQ(info.filled, 1);

    ASSERT_TRUE(PymGetAssetInfo(a_, info, kAssetInfoAll));
    EXPECT_EQ(info.displayName.Std(), "<kuid:5:1>");
    EXPECT_EQ(info.categoryClass.Std(), "SY;SCEN");
    EXPECT_EQ(info.categoryRegion.Std(), "GB");
    EXPECT_EQ(info.categoryKeyword, Qub::PString("scenery"));
}

TEST_F(AssetInfoTest, FaultsCountOnlyForCommittedAssets) {
    PymAssetRecord* record = AddLocal("hash-01/a", a_, "kestro-build 3.5\n");
    record->flagsB |= kRecordFaulty;
    EXPECT_TRUE(PymIsAssetFaulty(a_));
    EXPECT_TRUE(PymHasFaultyDependencies(a_));
    // Without a local folder and with an editing folder the record is no longer committed. The
    // faulty flag is still set, so only the commit state changes the answer.
    record->localFolder = Qub::String();
    record->editingFolder = "editing/a";
    EXPECT_FALSE(PymIsAssetFaulty(a_));
}

TEST_F(AssetInfoTest, AnUnknownDependencyIsMissing) {
    AddLocal("hash-01/a", a_, "kestro-build 3.5\nkuid-table\n{\n0 <kuid:5:99>\n}\n");
    // The second asset lists no dependencies and serves as the counterexample.
    AddLocal("hash-01/b", KUID(5, 2, 0), "kestro-build 3.5\n");
    EXPECT_TRUE(PymHasMissingDependencies(a_, false));
    EXPECT_FALSE(PymHasMissingDependencies(KUID(5, 2, 0), false));
    KUIDList dependencies;
    EXPECT_TRUE(PymGetAssetDependencies(a_, dependencies));
    EXPECT_TRUE(dependencies.Contains(KUID(5, 99, 0)));
}

TEST_F(AssetInfoTest, DescriptionIsTheStoredTextElseTheConfigurations) {
    PymAssetRecord* record = AddLocal("hash-01/a", a_, "kestro-build 3.5\ndescription \"From the file\"\n");
    EXPECT_EQ(PymGetAssetDescription(a_).Std(), "From the file");
    // The file still holds its own text, so the next expectation shows that the stored one takes
    // precedence.
    record->description = "Stored";
    EXPECT_EQ(PymGetAssetDescription(a_).Std(), "Stored");
    EXPECT_TRUE(PymGetAssetDescription(KUID(5, 9, 0)).IsEmpty());
}

TEST_F(AssetInfoTest, OlderContentOffersItsIconTextureBySize) {
    // Build 2.0 gives 200, not above 290, and there is no thumbnail list, so the legacy names are
    // tried.
    AddLocal("hash-01/loco", a_, "kestro-build 2.0\n");
    // Only the description of the small texture exists; the path handed back still ends in
    // ".texture".
    Write("local/hash-01/loco/loco_art/loco_art_icon.texture.txt", "icon");
    Write("local/hash-01/loco/loco_art/loco_art_512.texture", "big");
    struct Case {
        int32_t size;
        const char* where;
    } cases[] = {
        {128, "local:hash-01/loco/loco_art/loco_art_icon.texture"},
        {129, "local:hash-01/loco/loco_art/loco_art_512.texture"},
    };
    // 128 is the last size served by the icon and 129 the first served by the 512 texture.
    for (const Case& c : cases) {
        std::string where;
        EXPECT_EQ(Thumbnail(a_, c.size, where), kThumbnailFound) << c.size;
        EXPECT_EQ(where, c.where);
    }
}

TEST_F(AssetInfoTest, ThumbnailListsGiveTheNearestImageAndTheFirstOfATie) {
    // At size 128 the entries score 128, 128 and 384, so the first of the tie wins. At 200 they
    // score 272, 56 and 312, so the second wins. At 512 the third scores 0 and wins, but its path
    // climbs out of the folder and the result is kThumbnailNone.
    AddLocal("hash-01/a", a_,
             "kestro-build 3.5\nthumbnails\n{\n"
             "0\n{\nimage \"small.jpg\"\nwidth 64\nheight 48\n}\n"
             "1\n{\nimage \"big.jpg\"\nwidth 256\nheight 256\n}\n"
             "2\n{\nimage \"../../../settings/out.jpg\"\nwidth 512\nheight 512\n}\n}\n");
    Write("local/hash-01/a/small.jpg", "s");
    Write("local/hash-01/a/big.jpg", "b");
    // This file exists where the third entry points, so its refusal comes from the path and not
    // from an absent file.
    Write("settings/out.jpg", "outside");
    struct Case {
        int32_t size;
        int result;
        const char* where;
    } cases[] = {
        {128, kThumbnailFound, "local:hash-01/a/small.jpg"},
        {200, kThumbnailFound, "local:hash-01/a/big.jpg"},
        {512, kThumbnailNone, ":"},
    };
    for (const Case& c : cases) {
        std::string where;
        EXPECT_EQ(Thumbnail(a_, c.size, where), c.result) << c.size;
        EXPECT_EQ(where, c.where) << c.size;
    }

    // The same request gave small.jpg above; a cached file now takes precedence over the list.
    Write("cache/thumbnails/kuid 5 1.jpg", "cached");
    std::string where;
    EXPECT_EQ(Thumbnail(a_, 128, where), kThumbnailFound);
    EXPECT_EQ(where, "cache:thumbnails/kuid 5 1.jpg");
}

}  // namespace
