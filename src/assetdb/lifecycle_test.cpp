/*
 * Runs the load, recovery, rebuild and write of the index against real files in a test
 * installation, with chosen file operations made to fail. The tests share one global index and its
 * change flags with the code they check, and looking into an index file reads it into that same
 * global. So a test first checks what is in memory, then clears it, and only then compares the
 * files on disk. The later fixture goes through start-up and shut-down instead of calling the load
 * and write directly.
 */
#include "assetdb/lifecycle.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "assetdb/database.h"
#include "assetdb/folder_scan.h"
#include "assetdb/index_file.h"
#include "assetdb/index_file_fixture.h"
#include "assetdb/ipc.h"
#include "assetdb/test_installation.h"
#include "engine/qlog.h"

namespace {

// Fails the operations it is told to fail; otherwise acts on disk.
class FailingIndexFiles : public PymIndexFiles {
public:
    // A refused write returns before the base class is called, so it leaves the disk as it was,
    // with no half-written working copy.
    bool Write(const std::string& path) override { return !failWrite && PymIndexFiles::Write(path); }
    bool Remove(const std::string& path) override { return path != failRemove && PymIndexFiles::Remove(path); }
    // Only the target is compared. With the root index file as the failing target, moving a good
    // working copy to the backup still succeeds, which the recovery tests depend on.
    bool Move(const std::string& from, const std::string& to) override {
        return to != failMoveTo && PymIndexFiles::Move(from, to);
    }
    bool failWrite = false;
    // Compared with the whole path handed to the operation, so tests set these two with Path() and
    // not with a relative name.
    std::string failRemove;
    std::string failMoveTo;
};

class LifecycleTest : public TestInstallation {
protected:
    void SetUp() override {
        TestInstallation::SetUp();
        Qub::Log::SetSink([this](const std::string& line) { log_.push_back(line); });
    }
    // The log sink captures this fixture, and the index files in use may point to files_, a member
    // of it. Both are unset here so that neither outlives the test that installed it.
    void TearDown() override {
        PymSetIndexFiles(nullptr);
        Qub::Log::SetSink(nullptr);
        TestInstallation::TearDown();
    }

    // The KUIDs an index file holds; empty when it cannot be read.
    std::set<int32_t> ContentIdsIn(const std::string& relative) {
        // Reads through gPymAssetIndex, so whatever was loaded is lost. Check the memory contents
        // before calling this. The flags are reset afterwards so that this look at a file leaves
        // no write due.
        std::set<int32_t> ids;
        if (OpenAndReadAssetIndex(Path(relative)))
            for (int32_t i = 0; i < gPymAssetIndex.RecordCount(); ++i) ids.insert(gPymAssetIndex.RecordAt(i)->kuid.content);
        gPymAssetIndex.Clear();
        ResetIndexChangeFlags();
        return ids;
    }
    std::set<int32_t> ContentIdsInMemory() {
        std::set<int32_t> ids;
        for (int32_t i = 0; i < gPymAssetIndex.RecordCount(); ++i) ids.insert(gPymAssetIndex.RecordAt(i)->kuid.content);
        return ids;
    }
    // Assets 1..n in local hash folders, and their index written to assets.wkx.
    void WriteIndexOf(int n) {
        // Spreads the assets over three folders by i % 3: for n = 3, a1 goes to hash-01, a2 to
        // hash-02 and a3 to hash-00. The index is emptied at the end, so the caller starts with
        // files only.
        for (int i = 1; i <= n; ++i) WriteAsset("local/hash-0" + std::to_string(i % 3) + "/a" + std::to_string(i),
                                                "<kuid:5:" + std::to_string(i) + ">");
        PymLoadDatabase();
        ASSERT_TRUE(PymThread_WriteDatabaseLocal());
        gPymAssetIndex.Clear();
        ResetIndexChangeFlags();
    }
    // Finds the text anywhere in a line, not just at its start. Lines gather over the whole test,
    // so after a loop of cases a hit shows that at least one of them logged it.
    bool Logged(const std::string& start) const {
        for (const std::string& line : log_)
            if (line.find(start) != std::string::npos) return true;
        return false;
    }

    std::vector<std::string> log_;
    FailingIndexFiles files_;
};

TEST_F(LifecycleTest, FreshInstallationIsRebuiltThenWrittenThenReadWithoutRescan) {
    WriteAsset("local/hash-01/a", "<kuid:5:1>");
    WriteAsset("editing/e", "<kuid:5:2>");
    PymLoadDatabase();
    EXPECT_EQ(ContentIdsInMemory(), (std::set<int32_t>{1, 2}));
    EXPECT_TRUE(gPymAssetIndex.IndexFlag());
    // A rebuild only fills memory. The records flag marks the write that is still due, and no root
    // file exists until that write is made.
    EXPECT_TRUE(IndexChangeFlags() & kIndexChangedRecords);
    EXPECT_FALSE(Exists("assets.wkx"));

    EXPECT_TRUE(PymThread_WriteDatabaseLocal());
    EXPECT_EQ(IndexChangeFlags(), 0u);
    EXPECT_TRUE(Exists("assets.wkx"));
    EXPECT_FALSE(Exists("cache/assets.wkx"));

    // This folder appears after the index was written. The second load must not find it, which
    // shows that a readable index file is taken as it is, without a scan.
    WriteAsset("local/hash-02/b", "<kuid:5:3>");
    gPymAssetIndex.Clear();
    PymLoadDatabase();
    EXPECT_EQ(ContentIdsInMemory(), (std::set<int32_t>{1, 2}));
}

TEST_F(LifecycleTest, RecoveryFromTheWorkingCopyMovesItToTheBackupAndAddsFoldersOnDisk) {
    WriteIndexOf(3);
    // Leaves the state of a write that stopped between finishing the working copy and moving it
    // into place.
    std::filesystem::rename(Path("assets.wkx"), Path("cache/assets.wkx"));
    WriteAsset("local/hash-02/late", "<kuid:5:9>");
    PymLoadDatabase();
    EXPECT_EQ(ContentIdsInMemory(), (std::set<int32_t>{1, 2, 3, 9}));
    gPymAssetIndex.Clear();
    EXPECT_FALSE(Exists("cache/assets.wkx"));
    // The backup holds the three assets of the copy that was read, while the new root file also
    // has asset 9. The working copy had to be moved aside first, because the new index is written
    // under that same name.
    EXPECT_EQ(ContentIdsIn("cache/assets.bku"), (std::set<int32_t>{1, 2, 3}));
    EXPECT_EQ(ContentIdsIn("assets.wkx"), (std::set<int32_t>{1, 2, 3, 9}));
}

TEST_F(LifecycleTest, RecoveryFromTheBackupWritesANewIndexFileAndKeepsTheBackup) {
    WriteIndexOf(2);
    std::filesystem::rename(Path("assets.wkx"), Path("cache/assets.bku"));
    const std::string backup = Read("cache/assets.bku");
    Write("assets.wkx", "damaged");
    // Both files ahead of the backup exist but cannot be read, so the recovery has to go by a
    // successful read and not by existence.
    Write("cache/assets.wkx", std::string(40, '\0'));
    PymLoadDatabase();
    EXPECT_EQ(ContentIdsInMemory(), (std::set<int32_t>{1, 2}));
    gPymAssetIndex.Clear();
    // Compared byte for byte: the backup must be the very same file, not one with equal contents
    // written anew.
    EXPECT_EQ(Read("cache/assets.bku"), backup);
    EXPECT_EQ(ContentIdsIn("assets.wkx"), (std::set<int32_t>{1, 2}));
}

TEST_F(LifecycleTest, GoodCopyOutlivesARecoveryWhoseWriteFails) {
    struct Case {
        const char* what;
        const char* copy;
        bool failWrite;
    } cases[] = {
        {"from the working copy, rename fails", "cache/assets.wkx", false},
        {"from the working copy, write fails", "cache/assets.wkx", true},
        {"from the backup, rename fails", "cache/assets.bku", false},
        {"from the backup, write fails", "cache/assets.bku", true},
    };
    for (const Case& c : cases) {
        // Copies left by the case before would be recovered by the load inside WriteIndexOf. A
        // kept working copy with assets 1, 2, 3 and 9 would then spoil the expected starting set
        // of 1, 2 and 3.
        std::filesystem::remove_all(Path("cache/assets.wkx"));
        std::filesystem::remove_all(Path("cache/assets.bku"));
        WriteIndexOf(3);
        std::filesystem::rename(Path("assets.wkx"), Path(c.copy));
        Write("assets.wkx", "damaged root file");
        WriteAsset("local/hash-05/late", "<kuid:5:9>");  // added by the recovery
        files_.failWrite = c.failWrite;
        files_.failMoveTo = Path("assets.wkx");
        PymSetIndexFiles(&files_);

        PymLoadDatabase();
        EXPECT_EQ(ContentIdsInMemory(), (std::set<int32_t>{1, 2, 3, 9})) << c.what;
        EXPECT_TRUE(IndexChangeFlags() & kIndexChangedRecords) << c.what;
        // A later record change runs no backup over the good copy.
        MarkIndexChanged(kIndexChangedRecords);
        gPymAssetIndex.Clear();
        ResetIndexChangeFlags();
        // Holds for both sources: a good working copy has been moved to the backup name by now,
        // and a good backup has stayed where it was.
        EXPECT_EQ(ContentIdsIn("cache/assets.bku"), (std::set<int32_t>{1, 2, 3})) << c.what;
        if (!c.failWrite) {
            // When only the rename failed, the complete new index, asset 9 included, waits as the
            // working copy for the next start.
            EXPECT_EQ(ContentIdsIn("cache/assets.wkx"), (std::set<int32_t>{1, 2, 3, 9})) << c.what;
        }
        PymSetIndexFiles(nullptr);
        // Otherwise the rebuild in the next case would put asset 9 into the index that is meant to
        // lack it.
        std::filesystem::remove_all(Path("local/hash-05/late"));
    }
    EXPECT_TRUE(Logged("PymThread_WriteDatabaseLocal> Rename(\""));
    EXPECT_TRUE(Logged("PymThread_WriteDatabaseLocal> gPymAssetIndex.WriteDatabase(\""));
}

TEST_F(LifecycleTest, FailedRenameKeepsTheWrittenFileAndTheIndexDue) {
    WriteIndexOf(2);
    WriteAsset("local/hash-01/more", "<kuid:5:7>");
    PymLoadDatabase();  // reads the file: assets 1 and 2
    {
        // The load above read the file without scanning, so asset 7 is still unknown. The path
        // keys of the indexed assets are collected first and handed to the scan, which then adds
        // the new folder.
        PymPathKeySet keys;
        gPymAssetIndex.CollectPathKeys(keys);
        PymScanAbort never{false};
        ScanHashFolders(keys, gPymAssetIndex, Qub::PString("local"), never);
    }
    ASSERT_EQ(ContentIdsInMemory(), (std::set<int32_t>{1, 2, 7}));
    ASSERT_TRUE(Exists("cache/assets.bku"));  // the first record change backed the file up

    // An older file in the root that cannot be deleted: the move cannot replace it.
    std::filesystem::copy_file(Path("cache/assets.bku"), Path("assets.wkx"));
    // With both operations failing, the write must log each of them, return false and leave the
    // index due.
    files_.failRemove = Path("assets.wkx");
    files_.failMoveTo = Path("assets.wkx");
    PymSetIndexFiles(&files_);
    EXPECT_FALSE(PymThread_WriteDatabaseLocal());
    EXPECT_TRUE(Logged("PymThread_WriteDatabaseLocal> Unlink(\""));
    EXPECT_TRUE(Logged("PymThread_WriteDatabaseLocal> Rename(\""));
    EXPECT_TRUE(IndexChangeFlags() & kIndexChangedRecords);
    MarkIndexChanged(kIndexChangedRecords | kIndexChangedSettings);

    PymSetIndexFiles(nullptr);
    const std::set<int32_t> all{1, 2, 7};
    gPymAssetIndex.Clear();
    ResetIndexChangeFlags();
    // All three assets are in the working copy although the root file could not be replaced, so
    // nothing scanned since the last good write is lost.
    EXPECT_EQ(ContentIdsIn("cache/assets.wkx"), all);
    EXPECT_EQ(ContentIdsIn("cache/assets.bku"), (std::set<int32_t>{1, 2}));
}

// Copies made by hand, of index builds older than this program's: reading
// one must not back the damaged root file up over it.
TEST_F(LifecycleTest, RecoveryFromACopyOfAnOlderIndexBuildKeepsThatCopy) {
    const int32_t recorded = index_fixture::kRecordKuid.content;
    struct Case {
        uint32_t version;
        const char* copy;
        bool failWrite;
    } cases[] = {
        {30, "cache/assets.wkx", false}, {34, "cache/assets.wkx", false}, {34, "cache/assets.wkx", true},
        {30, "cache/assets.bku", false}, {34, "cache/assets.bku", false}, {34, "cache/assets.bku", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.copy) + " of version " + std::to_string(c.version) +
                     (c.failWrite ? ", write fails" : ""));
        std::filesystem::remove_all(Path("cache/assets.wkx"));
        std::filesystem::remove_all(Path("cache/assets.bku"));
        const std::string copy = index_fixture::OldIndexFile(c.version);
        Write(c.copy, copy);
        Write("assets.wkx", "damaged root file");
        files_.failWrite = c.failWrite;
        PymSetIndexFiles(&files_);

        PymLoadDatabase();
        EXPECT_EQ(ContentIdsInMemory(), (std::set<int32_t>{recorded}));
        PymSetIndexFiles(nullptr);
        gPymAssetIndex.Clear();
        ResetIndexChangeFlags();
        // The old copy must reach the backup name unconverted, byte for byte, whichever of the two
        // names it started under and whether or not the new write succeeded.
        EXPECT_EQ(Read("cache/assets.bku"), copy);
        if (!c.failWrite) {
            EXPECT_EQ(ContentIdsIn("assets.wkx"), (std::set<int32_t>{recorded}));
        }
    }
}

// A root file of an older build that turns out damaged after its build was
// read is not backed up over the good working copy.
TEST_F(LifecycleTest, AnOlderBuildDamagedLaterOnLeavesTheCopiesAlone) {
    std::string damaged = index_fixture::OldIndexFile(33);
    const size_t marker = damaged.find("eNIA");  // the end marker of the archive record
    ASSERT_NE(marker, std::string::npos);
    // Flips the lowest bit of the marker's first letter, turning "e" into "d". What lies ahead of
    // the marker is unchanged, so the reader gets past the build number before it meets the
    // damage.
    damaged[marker] ^= 1;
    const std::string working = index_fixture::OldIndexFile(33);
    Write("assets.wkx", damaged);
    Write("cache/assets.wkx", working);
    PymLoadDatabase();
    EXPECT_EQ(ContentIdsInMemory(), (std::set<int32_t>{index_fixture::kRecordKuid.content}));
    gPymAssetIndex.Clear();
    ResetIndexChangeFlags();
    EXPECT_EQ(Read("cache/assets.bku"), working);
}

TEST_F(LifecycleTest, AFailedWriteIsToldToTheNextCommandOnce) {
    WriteIndexOf(1);
    PymLoadDatabase();
    MarkIndexChanged(kIndexChangedRecords);
    PymSetIndexFiles(&files_);
    // Gives the text of the one reported line, or an empty string when nothing was reported. Each
    // call uses a fresh log, so the count of 1 covers that call alone.
    const auto told = [] {
        ResultsLog log;
        return PymReportIndexWriteFailure(log) && log.ErrorCount() == 1 ? std::string(log.LineAt(0)->text.View())
                                                                         : std::string();
    };
    files_.failWrite = true;
    EXPECT_FALSE(PymThread_WriteDatabaseLocal());
    EXPECT_FALSE(PymThread_WriteDatabaseLocal());  // the retry fails for the same reason
    EXPECT_EQ(told(), "The asset index could not be written to \"" + Path("cache/assets.wkx") +
                          "\"; the index file written before is kept.");
    EXPECT_EQ(told(), "");
    // A third failure of the same kind stays silent although the report was already fetched. A
    // write has to succeed before the same failure is told again.
    EXPECT_FALSE(PymThread_WriteDatabaseLocal());
    EXPECT_EQ(told(), "");

    files_.failWrite = false;
    EXPECT_TRUE(PymThread_WriteDatabaseLocal());
    EXPECT_EQ(told(), "");
    MarkIndexChanged(kIndexChangedRecords);
    files_.failMoveTo = Path("assets.wkx");
    EXPECT_FALSE(PymThread_WriteDatabaseLocal());
    // This message differs from the earlier one because the working copy was written completely
    // and only the move failed.
    EXPECT_EQ(told(), "The new asset index could not be moved to \"" + Path("assets.wkx") + "\"; it is kept as \"" +
                          Path("cache/assets.wkx") + "\", which the next start reads.");
    // A write that succeeds makes the next failure told again, as before the test.
    files_.failMoveTo.clear();
    EXPECT_TRUE(PymThread_WriteDatabaseLocal());
}

TEST_F(LifecycleTest, UnreadableCopiesEndInARebuild) {
    WriteAsset("local/hash-01/a", "<kuid:5:1>");
    Write("assets.wkx", "x");
    Write("cache/assets.wkx", "y");
    Write("cache/assets.bku", "z");
    PymLoadDatabase();
    EXPECT_EQ(ContentIdsInMemory(), (std::set<int32_t>{1}));
}

class DatabaseTest : public LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        // Start-up must begin from a closed database here, so that opening it is the work of
        // PymInitialise and not of the fixture.
        PymSetDatabaseOpen(false);
    }
    void TearDown() override {
        // Shutting down may still write the index, so it comes before the base tear-down takes
        // away the log sink and the installation.
        PymShutdown();
        LifecycleTest::TearDown();
    }
    void Open(uint8_t allowRebuild = 1) {
        PymDatabaseOptions options;
        // The root is passed with a trailing slash, and the start-up test expects GetRootFolder()
        // to return it without one.
        options.rootFolder = root_.string() + "/";
        options.allowRebuild = allowRebuild;
        PymInitialise(options);
        ASSERT_TRUE(PymIsDatabaseOpen());
        PymStopDatabaseThreads();  // the reload thread has made the first load
    }
};

TEST_F(DatabaseTest, StartUpLoadsAndShutDownWritesWhenChanged) {
    // Shutting down a database that was not opened does nothing and returns 0, in contrast to the
    // non-zero result after a real session below.
    EXPECT_EQ(PymShutdown(), 0);
    WriteAsset("local/hash-01/a", "<kuid:5:1>");
    Open();
    EXPECT_EQ(ContentIdsInMemory(), (std::set<int32_t>{1}));
    EXPECT_EQ(GetRootFolder(), root_.string());
    IPCSharedRecord before{};
    ASSERT_TRUE(IPCReadRecord(&before));
    EXPECT_NE(PymShutdown(), 0);
    EXPECT_FALSE(PymIsDatabaseOpen());
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 0);
    SetRootFolder(root_.string());
    EXPECT_EQ(ContentIdsIn("assets.wkx"), (std::set<int32_t>{1}));

    Open();
    IPCSharedRecord after{};
    ASSERT_TRUE(IPCReadRecord(&after));
    EXPECT_EQ(ContentIdsInMemory(), (std::set<int32_t>{1}));
    // The file read back holds its settings, so it is due to be written again.
    EXPECT_NE(IndexChangeFlags(), 0u);
}

TEST_F(DatabaseTest, WithoutRebuildAnUnreadableIndexStaysEmpty) {
    WriteAsset("local/hash-01/a", "<kuid:5:1>");
    Write("assets.wkx", "x");
    Open(0);
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 0);
    // The index counts as loaded even though it is empty, which tells a load that ended without
    // records from one that never ran.
    EXPECT_TRUE(gPymAssetIndex.IndexFlag());
}

}  // namespace
