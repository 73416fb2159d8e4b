/*
 * Runs the folder scanner over small trees and checks both sides of its result: which records the
 * index gains and where the folders end up. Each scan takes a set of path keys. The fixture fills
 * it from the index, so folders already indexed are skipped, while other tests pass an empty set
 * to make the scanner meet a folder as if for the first time.
 */
#include "assetdb/folder_scan.h"

#include <gtest/gtest.h>

#include "assetdb/test_installation.h"

namespace {

class FolderScanTest : public TestInstallation {
protected:
    void ScanLocal() {
        PymPathKeySet keys;
        gPymAssetIndex.CollectPathKeys(keys);
        ScanHashFolders(keys, gPymAssetIndex, Qub::PString("local"), never_);
    }
    PymScanAbort never_{false};
};

TEST_F(FolderScanTest, LocalFoldersBecomeRecords) {
    WriteAsset("local/hash-01/a", "<kuid:5:1>");
    WriteAsset("local/hash-01/b", "<kuid:5:2>");
    // "hash-FE" is number 254 of 0 to 255, so this checks the upper end of the loop and its
    // hexadecimal names.
    WriteAsset("local/hash-FE/c", "<kuid2:5:3:4>");
    ScanLocal();
    ASSERT_EQ(gPymAssetIndex.RecordCount(), 3);
    const PymAssetRecord* c = gPymAssetIndex.FindRecord(KUID(5, 3, 4));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->localFolder.Std(), "local/hash-FE/c");
    EXPECT_EQ(c->name.Std(), "<kuid2:5:3:4>");
    EXPECT_FALSE(c->flagsB & kRecordBuiltin);
}

TEST_F(FolderScanTest, FoldersThatCannotBeRecordsLeaveTheScannedTree) {
    WriteAsset("local/hash-01/good", "<kuid:5:1>");
    Write("local/hash-01/noconfig/mesh.im", "x");
    // Shares its name with the folder in hash-01, which is scanned first and takes
    // "trash/noconfig"; this one therefore gets a fresh name starting with "unknown".
    Write("local/hash-02/noconfig/sub/texture.tga", "y");
    Write("local/hash-01/nokuid/config.txt", "username \"x\"\n");
    // Hash folders are scanned in ascending order, so the good one is indexed before this is read,
    // and the twin is turned away.
    WriteAsset("local/hash-03/twin", "<kuid:5:1>");  // conflicts with good
    // Nested folders without a single file are deleted outright, so nothing of them reaches the
    // trash.
    std::filesystem::create_directories(Path("local/hash-01/empty/inner"));
    ScanLocal();

    EXPECT_EQ(gPymAssetIndex.RecordCount(), 1);
    EXPECT_EQ(gPymAssetIndex.FindRecord(KUID(5, 1, 0))->localFolder.Std(), "local/hash-01/good");
    for (const char* gone : {"local/hash-01/noconfig", "local/hash-02/noconfig", "local/hash-01/nokuid",
                             "local/hash-03/twin", "local/hash-01/empty"})
        EXPECT_FALSE(Exists(gone)) << gone;
    EXPECT_EQ(Read("trash/noconfig/mesh.im"), "x");
    EXPECT_TRUE(Exists("trash/nokuid/config.txt"));
    EXPECT_TRUE(Exists("trash/twin/config.txt"));
    int unknown = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Path("trash")))
        if (entry.path().filename().string().rfind("unknown", 0) == 0) {
            ++unknown;
            EXPECT_EQ(Read("trash/" + entry.path().filename().string() + "/sub/texture.tga"), "y");
        }
    EXPECT_EQ(unknown, 1);

    // Nothing is left that a second scan would meet again.
    ScanLocal();
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 1);
}

TEST_F(FolderScanTest, IndexedFoldersAreSkippedAndChangedOnesMarkedFaulty) {
    WriteAsset("local/hash-01/a", "<kuid:5:1>");
    ScanLocal();
    PymAssetRecord* a = gPymAssetIndex.FindRecord(KUID(5, 1, 0));
    const int32_t stamp = a->folderStamp;
    ScanLocal();
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 1);
    EXPECT_FALSE(a->flagsB & kRecordFaulty);

    // The same folder found again without its key (as in a recovery from an
    // older copy) after it changed on disk.
    gPymAssetIndex.SetIndexFlag(false);
    // The added file changes the folder's stamp but not its KUID, so the scan merges into the
    // known record and then finds that the computed stamp differs from the stored one.
    Write("local/hash-01/a/extra.txt", "new");
    PymPathKeySet none;
    ScanHashFolders(none, gPymAssetIndex, Qub::PString("local"), never_);
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 1);
    // The old stamp has to stay: overwriting it would hide that the folder changed.
    EXPECT_EQ(a->folderStamp, stamp);
    EXPECT_TRUE(a->flagsB & kRecordFaulty);
    EXPECT_TRUE(gPymAssetIndex.IndexFlag());
}

TEST_F(FolderScanTest, ProductSubstFoldersAreBuiltin) {
    WriteAsset("builtin/1/trains/loco", "<kuid:-3:10>", "kestro-build 3.5\nprivileges\n{\npermit-edit 0\n}\n");
    PymPathKeySet keys;
    ScanSubstFolders(keys, gPymAssetIndex, Qub::PString("builtin\\1"), never_);
    // The tag gives no version, and with its negative user id it reads as version 127.
    const PymAssetRecord* loco = gPymAssetIndex.FindRecord(KUID(-3, 10, 127));
    ASSERT_NE(loco, nullptr);
    EXPECT_EQ(loco->substPath.Std(), "trains/loco");
    EXPECT_EQ(loco->substName, Qub::PString("builtin\\1"));
    EXPECT_TRUE(loco->flagsB & kRecordBuiltin);
    EXPECT_TRUE(loco->flagsA & kRecordBuiltinScan);
    EXPECT_FALSE(loco->flagsC & kRecordPermitEdit);
}

TEST_F(FolderScanTest, EditingFoldersAndAbort) {
    WriteAsset("editing/edit one", "<kuid:5:7>");
    // Set before the scan starts, so the listing stops at its first entry and nothing is added or
    // discarded.
    PymScanAbort abort{true};
    PymPathKeySet keys;
    ScanAssetFolders(keys, gPymAssetIndex, Qub::PString("editing"), std::string(), kScanEditing, abort);
    ScanHashFolders(keys, gPymAssetIndex, Qub::PString("local"), abort);
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 0);
    EXPECT_TRUE(Exists("editing/edit one/config.txt"));

    ScanAssetFolders(keys, gPymAssetIndex, Qub::PString("editing"), std::string(), kScanEditing, never_);
    const PymAssetRecord* e = gPymAssetIndex.FindRecord(KUID(5, 7, 0));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->editingFolder.Std(), "editing/edit one");
    // 3 is no known location, so the call returns false before it reads the folder.
    EXPECT_FALSE(PymAddScannedAsset("edit one", Qub::PString("editing"), gPymAssetIndex, 3));
}

}  // namespace
