/*
 * Exercises PymAccessGuard and the settings functions against a temporary folder. The fixture
 * plays both sides: guards work through the attached IPC state, while a second mapping of the same
 * shared record lets a test raise the change counter as a foreign process would. The reload, the
 * start of the reload thread and the change callback are replaced by recorders in globals, which
 * SetUp resets. Most tests call LoadOnce first, because the first guard of a test finds the
 * counter moved and reloads, leaving gReloads at 1 as the base for later counts.
 */
#include "assetdb/access_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "assetdb/asset_index.h"
#include "assetdb/ipc.h"
#include "base/log.h"
#include "engine/qtime.h"
#include "engine/shared_memory.h"
#include "engine/thread.h"

namespace {

namespace fs = std::filesystem;

std::atomic<int> gReloads{0};
std::atomic<int> gReloadsWithoutExclusiveLock{0};
std::atomic<int> gReloadThreadStarts{0};
// Needs no lock: the write guards that tests take on other threads mark no changes, so only the
// test's own thread appends here.
std::vector<int32_t> gReportedChanges;

// A thread holding the lock exclusively can take it again, so the probe succeeds under a write
// guard and Unlock undoes just the probe. Failures are counted here and checked in TearDown.
void CountReload() {
    ++gReloads;
    // The reload runs under the guard's write lock: nobody else may hold it.
    if (!PymDatabaseLock().TryLock(true)) ++gReloadsWithoutExclusiveLock;
    else PymDatabaseLock().Unlock();
}
void CountReloadThreadStart() { ++gReloadThreadStarts; }
void RecordChanges(int32_t flags) { gReportedChanges.push_back(flags); }

class AccessGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("kestro-guard-" + std::to_string(Qub::Thread::GetProcessId()));
        fs::create_directories(root_);
        ASSERT_TRUE(IPCAttach((root_ / "assets.wkx").string(), false));
        ASSERT_TRUE(record_.ProcessAttach(IPCRecordName(fs::canonical(root_).string()), sizeof(IPCSharedRecord)));
        gReloads = 0;
        gReloadsWithoutExclusiveLock = 0;
        gReloadThreadStarts = 0;
        gReportedChanges.clear();
        PymSetGuardServices({CountReload, CountReloadThreadStart});
        PymSetChangeCallback(RecordChanges);
        PymSetDatabaseOpen(true);
        SetMainThread();
    }
    void TearDown() override {
        EXPECT_EQ(gReloadsWithoutExclusiveLock, 0);
        PymSetDatabaseOpen(false);
        PymSetChangeCallback(nullptr);
        PymSetGuardServices({});
        TakeAccumulatedChangeFlags();
        ResetIndexChangeFlags();
        // PymIsDatabaseAvailable answers true for a loaded index even when the database is closed,
        // so a leftover value would break the closed-database settings test.
        gPymAssetIndex.SetLoaded(false);
        record_.ProcessDetach();
        IPCDetach();
        fs::remove_all(root_);
    }

    // As another process does after writing the index file.
    void AnotherProcessWroteTheIndex() {
        // Raising the counter is enough to make the next guard see a foreign write; no index file
        // is touched.
        std::atomic_ref<int32_t>(static_cast<IPCSharedRecord*>(record_.Data())->changeCounter).fetch_add(1);
    }
    void LoadOnce() { PymAccessGuard(false, 0); }

    fs::path root_;
    Qub::SharedMemory record_;
};

TEST_F(AccessGuardTest, ClosedDatabaseFailsAtOnceWithoutTouchingTheLock) {
    PymSetDatabaseOpen(false);
    for (int32_t mode : {0, 1, 2, 4}) {
        PymAccessGuard guard(true, mode);
        EXPECT_FALSE(guard.IsHeld()) << mode;
        EXPECT_TRUE(PymDatabaseLock().IsFree()) << mode;
    }
    EXPECT_EQ(gReloads, 0);
    EXPECT_FALSE(IPCIsOwner());
}

TEST_F(AccessGuardTest, FirstGuardLoadsTheIndexAsAWriteGuard) {
    {
        PymAccessGuard guard(false, 0);
        EXPECT_TRUE(guard.IsHeld());
        EXPECT_TRUE(guard.IsWrite()) << "a read guard that reloaded comes back as a write guard";
        EXPECT_TRUE(IPCIsOwner());
    }
    EXPECT_EQ(gReloads, 1);
    EXPECT_TRUE(PymDatabaseLock().IsFree());
    // The first guard synchronised the counter before reloading, so this one finds nothing new and
    // stays a shared read guard.
    PymAccessGuard again(false, 0);
    EXPECT_TRUE(again.IsHeld());
    EXPECT_FALSE(again.IsWrite());
    EXPECT_EQ(gReloads, 1);
}

TEST_F(AccessGuardTest, GuardThatMayNotWaitLeavesTheReloadToTheReloadThread) {
    LoadOnce();
    AnotherProcessWroteTheIndex();
    for (int32_t mode : {1, 2}) {
        // Each mode gets the free lock, sees the moved counter, gives the lock up and calls the
        // start function: two starts, while gReloads stays at the 1 from LoadOnce.
        PymAccessGuard guard(false, mode);
        EXPECT_FALSE(guard.IsHeld()) << mode;
        EXPECT_TRUE(PymDatabaseLock().IsFree()) << mode;
    }
    EXPECT_EQ(gReloadThreadStarts, 2);
    EXPECT_EQ(gReloads, 1);
    // What the reload thread does: a write guard of mode 0.
    LoadOnce();
    EXPECT_EQ(gReloads, 2);
    PymAccessGuard guard(false, 2);
    EXPECT_TRUE(guard.IsHeld());
    EXPECT_EQ(gReloads, 2);
}

TEST_F(AccessGuardTest, NestedWriteGuardsReportTheirChangesOnce) {
    LoadOnce();
    {
        PymAccessGuard outer(true, 0);
        {
            // On release the inner guard takes the settings flag, sees that this thread still has
            // a hold and puts the flag back. The outer release then takes both flags and reports
            // them in one call.
            PymAccessGuard inner(true, 0);
            MarkIndexChanged(kIndexChangedSettings);
        }
        EXPECT_TRUE(gReportedChanges.empty()) << "the outer guard still holds the lock";
        MarkIndexChanged(kIndexChangedDependencies);
    }
    ASSERT_EQ(gReportedChanges.size(), 1u);
    EXPECT_EQ(gReportedChanges[0], int32_t(kIndexChangedSettings | kIndexChangedDependencies));
    { PymAccessGuard reader(false, 0); }
    EXPECT_EQ(gReportedChanges.size(), 1u);
}

TEST_F(AccessGuardTest, RequestsNoWaitCouldGrantFailLoudly) {
    LoadOnce();
    PymAccessGuard outer(false, 0);
    ASSERT_TRUE(outer.IsHeld());
    // The outer guard must be shared for this test: under an exclusive one, the nested requests
    // below would be granted.
    ASSERT_FALSE(outer.IsWrite());
    // A write guard inside a read guard of the same thread: refused at once
    // when it may fail, fatal when it would otherwise wait for ever.
    EXPECT_FALSE(PymAccessGuard(true, kPymAccessOneAttempt).IsHeld());
    EXPECT_THROW(PymAccessGuard(true, 0), KestroEx);
    // The index changed: the inner read guard would have to upgrade.
    AnotherProcessWroteTheIndex();
    // The inner guard first gets a shared hold, sees the moved counter and gives that hold up. The
    // outer shared hold remains, so TryLock(true) fails and LogFatal throws before any reload,
    // leaving the count of holds at 1.
    EXPECT_THROW(PymAccessGuard(false, 0), KestroEx);
    EXPECT_EQ(PymDatabaseLock().HoldsOfThisThread(), 1) << "the outer guard keeps its hold";
    EXPECT_EQ(gReloads, 1);
}

TEST_F(AccessGuardTest, ReloadInsideAWriteGuardOfTheSameThreadIsAllowed) {
    LoadOnce();
    PymAccessGuard outer(true, 0);
    AnotherProcessWroteTheIndex();
    // The inner guard gives up its own hold, finds the outer one and takes the lock again with
    // TryLock(true), which works because the outer hold is exclusive. Reloads go from 1 to 2.
    PymAccessGuard inner(false, 0);
    EXPECT_TRUE(inner.IsHeld());
    EXPECT_TRUE(inner.IsWrite());
    EXPECT_EQ(gReloads, 2);
}

TEST_F(AccessGuardTest, ReadersThatMustReloadWaitForOtherReadersAndReloadOnce) {
    LoadOnce();
    std::atomic<bool> releaseReader{false}, readerHolds{false};
    std::thread reader([&] {
        PymAccessGuard guard(false, 0);
        readerHolds = true;
        while (!releaseReader) Qub::Time::Delay(1);
    });
    while (!readerHolds) Qub::Time::Delay(1);
    // The counter may move only once the reader has its guard; otherwise the reader itself would
    // reload and hold the lock exclusively.
    AnotherProcessWroteTheIndex();
    std::atomic<int> done{0};
    std::vector<std::thread> upgraders;
    for (int i = 0; i < 2; ++i)
        upgraders.emplace_back([&] {
            PymAccessGuard guard(false, 0);
            EXPECT_TRUE(guard.IsHeld());
            ++done;
        });
    // The pause gives both upgraders time to reach the lock. If they are slower, the check still
    // holds, since neither can finish while the reader has its guard.
    Qub::Time::Delay(50);
    EXPECT_EQ(done, 0) << "the reload waits for the reader";
    releaseReader = true;
    reader.join();
    for (std::thread& t : upgraders) t.join();
    EXPECT_EQ(done, 2);
    // Whichever upgrader gets the exclusive lock first synchronises the counter and reloads; the
    // other checks the counter again under the lock and skips it. That makes 1 from LoadOnce plus
    // 1.
    EXPECT_EQ(gReloads, 2) << "the second upgrader found the index reloaded";
}

TEST_F(AccessGuardTest, WriterExcludesOtherThreadsUntilReleased) {
    LoadOnce();
    std::atomic<bool> release{false}, writerHolds{false};
    std::thread writer([&] {
        PymAccessGuard guard(true, 0);
        writerHolds = true;
        while (!release) Qub::Time::Delay(1);
    });
    while (!writerHolds) Qub::Time::Delay(1);
    // One attempt is refused at once, whereas the mode 0 guard in the thread below waits until the
    // writer lets go.
    EXPECT_FALSE(PymAccessGuard(false, kPymAccessOneAttempt).IsHeld());
    std::atomic<bool> readerDone{false};
    std::thread reader([&] {
        PymAccessGuard guard(false, 0);
        readerDone = guard.IsHeld();
    });
    Qub::Time::Delay(50);
    EXPECT_FALSE(readerDone);
    release = true;
    writer.join();
    reader.join();
    EXPECT_TRUE(readerDone);
}

TEST_F(AccessGuardTest, SettingsAreNullWithoutWaitingWhileTheDatabaseIsClosed) {
    PymSetDatabaseOpen(false);
    EXPECT_TRUE(PymGetDatabaseSetting(Qub::PString("internet"), Qub::PString("language")).IsEmpty());
    EXPECT_FALSE(PymSetDatabaseSetting(Qub::PString("internet"), Qub::PString("language"), Qub::PString("de"), 0));
    EXPECT_FALSE(PymIsDatabaseAvailable());
}

TEST_F(AccessGuardTest, SettingWrittenUnderAWriteGuardIsReadBack) {
    LoadOnce();
    gPymAssetIndex.MarkLoaded();  // what the first load does: the settings gate opens
    const Qub::PString internet("internet"), language("language");
    ASSERT_TRUE(PymSetDatabaseSetting(internet, language, Qub::PString("german"), 0));
    EXPECT_EQ(PymGetDatabaseSetting(internet, language), Qub::PString("german"));
    ASSERT_TRUE(PymSetDatabaseSetting(internet, language, Qub::PString("french"), 0));
    EXPECT_EQ(PymGetDatabaseSetting(internet, language), Qub::PString("french"));
    EXPECT_TRUE(PymGetDatabaseSetting(Qub::PString("other"), language).IsEmpty());
    // Reporting took the accumulated flags when the guards were released, yet the settings flag
    // still shows here: the two records are cleared separately, which is why TearDown resets both.
    EXPECT_TRUE(IndexChangeFlags() & kIndexChangedSettings);
    ASSERT_EQ(gReportedChanges.size(), 2u);
    EXPECT_EQ(gReportedChanges[0], int32_t(kIndexChangedSettings));

    // A writer elsewhere: a setting of mode 1 is refused rather than waited for.
    std::atomic<bool> release{false}, writerHolds{false};
    std::thread writer([&] {
        PymAccessGuard guard(true, 0);
        writerHolds = true;
        while (!release) Qub::Time::Delay(1);
    });
    while (!writerHolds) Qub::Time::Delay(1);
    EXPECT_FALSE(PymSetDatabaseSetting(internet, language, Qub::PString("dutch"), kPymAccessOneAttempt));
    release = true;
    writer.join();
    // The index counts as loaded, so this read goes through the settings gate alone and takes no
    // guard.
    EXPECT_EQ(PymGetDatabaseSetting(internet, language), Qub::PString("french"));
}

}  // namespace
