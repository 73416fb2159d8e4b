/*
 * Exercises the recovery steps on a test installation with real folders. Assets are written to
 * disk and indexed through the scanner, then the tree is altered directly to look like what a
 * killed run leaves, and the call under test has to bring disk and index back together. Temporary
 * folder names get a table of their own, because both the cleanup and the scans rely on telling
 * them apart from asset folders.
 */
#include "assetdb/folder_recovery.h"

#include <gtest/gtest.h>

#include "assetdb/folder_moves.h"
#include "assetdb/folder_scan.h"
#include "assetdb/test_installation.h"

namespace {

// The accepted rows are "temp", eight lower-case letters or digits, then a number:
// "temp0a1b2c3d42" splits into "temp", "0a1b2c3d" and "42". "tempabcdefg1" fails because the eight
// characters use up its digit and leave no number.
TEST(FolderMoves, TemporaryFolderNamesAreRecognisedExactly) {
    struct Case {
        const char* name;
        bool temporary;
    } cases[] = {
        {"tempabcdefgh1", true},    {"temp0a1b2c3d42", true},   {"tempabcdefgh", false},
        {"tempabcdefg1", false},     {"TEMPABCDEFGH1", false},
        {"tempabc_efgh1", false},    {"tempabcdefgh1x", false},  {"content abcdefgh1", false},
        {"Asset One", false},        {"temp", false},            {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsTemporaryFolderName(c.name), c.temporary) << c.name;
}

class FolderRecoveryTest : public TestInstallation {
protected:
    // Indexing goes through the scanner, so a new record carries the stamp of the folder as
    // written and later changes on disk show against it. The folder is given below "local":
    // "hash-01/kept" is stored as "local/hash-01/kept".
    PymAssetRecord* AddLocal(const std::string& folder, const std::string& kuid, const std::string& more = "") {
        WriteAsset("local/" + folder, kuid, more);
        EXPECT_TRUE(PymAddScannedAsset(folder, Qub::PString("local"), gPymAssetIndex, kScanLocal));
        return gPymAssetIndex.FindRecord(ParseKUID(kuid, true));
    }
};

// Only a run killed while it changed folders leaves temporary folders, and
// only then are they looked for; the discard folder is emptied every time.
TEST_F(FolderRecoveryTest, LeftoversGoAndEverythingElseStays) {
    WriteAsset("local/hash-01/tempabcdefgh1", "<kuid:5:1>");
    Write("local/hash-02/temp0123456712/half.tga", "x");
    Write("editing/tempzzzzzzzz3/config.txt", "kuid <kuid:5:3>\n");
    // Has the eight characters but no number after them, so it counts as an ordinary asset folder
    // and must stay.
    WriteAsset("local/hash-01/tempabcdefgh", "<kuid:5:4>");
    WriteAsset("local/hash-01/a", "<kuid:5:5>");
    WriteAsset("editing/Asset", "<kuid:5:6>");
    Write("cache/discard/folder abcdefgh1/config.txt", "kuid <kuid:5:5>\n");
    Write("cache/discard/stray.txt", "x");

    RemoveLeftoverFolders(false);
    EXPECT_TRUE(std::filesystem::is_empty(Path("cache/discard")));
    EXPECT_TRUE(Exists("local/hash-01/tempabcdefgh1/config.txt"));

    RemoveLeftoverFolders(true);
    for (const char* gone : {"local/hash-01/tempabcdefgh1", "local/hash-02/temp0123456712", "editing/tempzzzzzzzz3"})
        EXPECT_FALSE(Exists(gone)) << gone;
    for (const char* kept : {"local/hash-01/tempabcdefgh", "local/hash-01/a", "editing/Asset", "local/hash-02"})
        EXPECT_TRUE(Exists(kept)) << kept;
}

TEST_F(FolderRecoveryTest, ScansNeitherIndexNorDiscardATemporaryFolder) {
    WriteAsset("local/hash-01/tempabcdefgh1", "<kuid:5:1>");
    Write("local/hash-01/temp0123456712/half.tga", "x");
    // With no keys nothing counts as already indexed, so only the name check keeps the scan off
    // these two folders. Without it the first would become a record and the second, having no
    // configuration, would go to the trash.
    PymPathKeySet keys;
    const PymScanAbort never{false};
    ScanHashFolders(keys, gPymAssetIndex, Qub::PString("local"), never);
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 0);
    EXPECT_TRUE(Exists("local/hash-01/tempabcdefgh1/config.txt"));
    EXPECT_TRUE(Exists("local/hash-01/temp0123456712/half.tga"));
    EXPECT_TRUE(std::filesystem::is_empty(Path("trash")));
}

// An index recovered from an older copy meets the folders as the killed run left them.
TEST_F(FolderRecoveryTest, RecordsFollowTheFoldersAfterARecovery) {
    PymAssetRecord* deleted = AddLocal("hash-01/deleted", "<kuid:5:1>");
    PymAssetRecord* reverted = AddLocal("hash-01/reverted", "<kuid:5:2>");
    // Nothing is written at this path, so the refresh has to clear it while the local folder keeps
    // the record alive.
    reverted->editingFolder = "editing/gone";
    PymAssetRecord* committed = AddLocal("hash-01/committed", "<kuid:5:3>");
    WriteAsset("editing/open", "<kuid:5:3>");
    committed->editingFolder = "editing/open";
    AddLocal("hash-01/kept", "<kuid:5:4>");
    PymAssetRecord* fetchery = AddLocal("hash-01/listed", "<kuid:5:5>");
    // This flag is what lets the record outlive its folder; the deleted asset loses its folder
    // too, but also its record.
    fetchery->flagsA |= kRecordFetchery;
    ASSERT_NE(deleted, nullptr);

    std::filesystem::remove_all(Path("local/hash-01/deleted"));
    std::filesystem::remove_all(Path("local/hash-01/listed"));
    // The committed folder was swapped for its new content; the editing copy is still open.
    std::filesystem::remove_all(Path("local/hash-01/committed"));
    Write("local/hash-01/committed/config.txt", "kuid <kuid:5:3>\nusername \"New name\"\nkind \"scenery\"\n");
    ReconcileRecordsWithFolders();

    // Records are looked up again by KUID, as the call may have taken out those the earlier
    // pointers refer to.
    EXPECT_EQ(gPymAssetIndex.FindRecord(KUID(5, 1, 0)), nullptr);
    const PymAssetRecord* revertedNow = gPymAssetIndex.FindRecord(KUID(5, 2, 0));
    ASSERT_NE(revertedNow, nullptr);
    EXPECT_FALSE(revertedNow->IsOpenForEdit());
    EXPECT_EQ(revertedNow->localFolder.Std(), "local/hash-01/reverted");
    const PymAssetRecord* committedNow = gPymAssetIndex.FindRecord(KUID(5, 3, 0));
    ASSERT_NE(committedNow, nullptr);
    EXPECT_EQ(committedNow->name.Std(), "New name");
    EXPECT_EQ(committedNow->editingFolder.Std(), "editing/open");
    EXPECT_NE(gPymAssetIndex.FindRecord(KUID(5, 4, 0)), nullptr);
    const PymAssetRecord* listed = gPymAssetIndex.FindRecord(KUID(5, 5, 0));
    ASSERT_NE(listed, nullptr);
    EXPECT_FALSE(listed->IsLocal());
}

}  // namespace
