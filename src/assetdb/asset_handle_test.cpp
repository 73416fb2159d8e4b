/*
 * Checks how handles share one record, how long they keep it alive and which content folder they
 * report. The records are appended to the global index first, because a handle made from a raw
 * pointer needs a record that a shared pointer already owns.
 */
#include "assetdb/asset_handle.h"

#include <gtest/gtest.h>

#include "assetdb/asset_index.h"

namespace {

class AssetHandleTest : public ::testing::Test {
protected:
    // The index is global, so it is emptied on both sides of a test to keep records from reaching
    // the next one.
    void SetUp() override { gPymAssetIndex.Clear(); }
    void TearDown() override { gPymAssetIndex.Clear(); }

    PymAssetRecord* Add(const KUID& kuid) {
        auto record = std::make_unique<PymAssetRecord>();
        record->kuid = kuid;
        return gPymAssetIndex.AppendRecord(std::move(record));
    }
};

TEST_F(AssetHandleTest, EmptyHandleAndItsCopy) {
    PymAssetHandle empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.GetKUID(), KUID::Null());
    PymAssetHandle copy(empty);
    EXPECT_FALSE(copy.IsValid());
    EXPECT_FALSE(copy.IsForEdit());
    EXPECT_EQ(copy.ShareCount(), 0);
}

TEST_F(AssetHandleTest, CopiesShareOnePart) {
    PymAssetHandle opened(Add({5, 10, 0}), true);
    EXPECT_EQ(opened.ShareCount(), 1);
    {
        // The inner block ends the copy's life, which must bring the count from 2 back to 1.
        PymAssetHandle copy(opened);
        EXPECT_TRUE(copy.IsForEdit());
        EXPECT_EQ(copy.GetKUID(), KUID(5, 10, 0));
        EXPECT_EQ(opened.ShareCount(), 2);
    }
    EXPECT_EQ(opened.ShareCount(), 1);
    PymAssetHandle assigned;
    assigned = opened;
    EXPECT_EQ(opened.ShareCount(), 2);
    assigned.Release();
    EXPECT_FALSE(assigned.IsValid());
    EXPECT_EQ(opened.ShareCount(), 1);
}

// The index gives up its share in two ways, by removing one record and by clearing the rest; in
// both cases the handle's share remains.
TEST_F(AssetHandleTest, KeepsRecordAliveAfterIndexLetsGo) {
    PymAssetHandle kept(Add({5, 10, 0}), false);
    PymAssetHandle removed(Add({5, 11, 0}), false);
    ASSERT_TRUE(gPymAssetIndex.RemoveRecord({5, 11, 0}));
    EXPECT_EQ(gPymAssetIndex.FindRecord({5, 11, 0}), nullptr);
    EXPECT_EQ(removed.GetKUID(), KUID(5, 11, 0));
    gPymAssetIndex.Clear();
    EXPECT_EQ(kept.GetKUID(), KUID(5, 10, 0));
    // Writing to the record shows that it is still usable memory, beyond the KUID read before.
    kept.GetRecord()->name = "still here";
    EXPECT_STREQ(kept.GetRecord()->name.c_str(), "still here");
}

TEST_F(AssetHandleTest, ContentFolderByMode) {
    PymAssetRecord* record = Add({5, 10, 0});
    Qub::PString subst;
    std::string path;
    EXPECT_FALSE(PymAssetHandle(record, false).GetContentFolder(subst, path));
    EXPECT_TRUE(path.empty());

    record->substName = "local";
    record->substPath = "hash-0F/content x";
    EXPECT_TRUE(PymAssetHandle(record, false).GetContentFolder(subst, path));
    EXPECT_EQ(subst, Qub::PString("local"));
    EXPECT_EQ(path, "hash-0F/content x");
    // The same record has no editing folder, so the edit handle fails and must also clear the
    // "local" left in subst by the call before.
    EXPECT_FALSE(PymAssetHandle(record, true).GetContentFolder(subst, path));
    EXPECT_TRUE(subst.IsEmpty());
}

}  // namespace
