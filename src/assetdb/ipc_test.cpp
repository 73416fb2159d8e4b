/*
 * Exercises the shared record through which processes on one asset database agree on a master, an
 * owner, a requester and a change counter. The fixture supplies a real folder, because attaching
 * needs one that exists, and its tests then play through attach, ownership and counter calls from
 * a single process. The attachment is state of the whole process, not of a test, so each fixture
 * test relies on the previous one having been detached.
 */
#include "assetdb/ipc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/shared_memory.h"
#include "engine/thread.h"

namespace {

namespace fs = std::filesystem;

TEST(IPCNamesTest, NamesComeFromTheDatabaseFolder) {
    EXPECT_EQ(IPCMutexName("/games/kestro"), "09731AC6-B611-4e2a-B181-578073F64F24/games/kestro");
    EXPECT_EQ(IPCRecordName("/games/kestro"), "09731AC6-B611-4e2a-B181-578073F64F24/games/kestro/-ipc2");
    // Backslashes become forward slashes while the case stays as given.
    EXPECT_EQ(IPCMutexName("c:\\games\\kestro"), "09731AC6-B611-4e2a-B181-578073F64F24/c:/games/kestro");
    // Linux folders differ by case, so their installations must not meet.
    EXPECT_NE(IPCMutexName("/games/Kestro"), IPCMutexName("/games/kestro"));
}

class IPCTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time out of each other's folder, and
        // so out of each other's record, whose name comes from the folder.
        root_ = fs::temp_directory_path() / ("kestro-ipc-" + std::to_string(Qub::Thread::GetProcessId()));
        fs::create_directories(root_ / "sub");
    }
    void TearDown() override {
        // Also covers a test that stopped at a failed ASSERT while attached; otherwise the next
        // IPCAttach would return true and keep the old record.
        IPCDetach();
        fs::remove_all(root_);
    }
    std::string IndexPath() const { return (root_ / "assets.wkx").string(); }

    fs::path root_;
};

TEST_F(IPCTest, AttachRefusesPathsThatNameNoIndexInAnExistingFolder) {
    const std::string root = root_.string();
    // In turn: a wrong extension, a wrong file name, a missing folder, a parent that is itself a
    // nonexistent assets.wkx, and an empty path.
    for (const std::string& path : {root + "/assets.txt", root + "/myassets.wkx", root + "/missing/assets.wkx",
                                    root + "/sub/assets.wkx/assets.wkx", std::string()}) {
        EXPECT_FALSE(IPCAttach(path, false)) << path;
        EXPECT_FALSE(IPCIsAttached()) << path;
    }
}

TEST_F(IPCTest, FirstProcessCreatesTheRecord) {
    // The upper-case name shows that the index file name is matched without regard to case.
    ASSERT_TRUE(IPCAttach(root_.string() + "/ASSETS.WKX", false));
    IPCSharedRecord record;
    ASSERT_TRUE(IPCReadRecord(&record));
    EXPECT_EQ(record.master, Qub::Thread::GetProcessId());
    EXPECT_EQ(record.owner, kIPCNoProcess);
    EXPECT_EQ(record.requester, kIPCNoProcess);
    EXPECT_EQ(record.changeCounter, 0);
    EXPECT_EQ(record.version, 2);
    EXPECT_EQ(record.attachCount, 1);
    EXPECT_EQ(record.exclusive, 0);
    EXPECT_EQ(record.patcherAllowed, 0);
    EXPECT_TRUE(IPCIsMaster());

    // Attached already: the second call changes nothing, whatever path it names.
    EXPECT_TRUE(IPCAttach("/nowhere/assets.wkx", true));
    ASSERT_TRUE(IPCReadRecord(&record));
    EXPECT_EQ(record.attachCount, 1);

    EXPECT_TRUE(IPCDetach());
    EXPECT_FALSE(IPCDetach());
    EXPECT_FALSE(IPCReadRecord(&record));
}

TEST_F(IPCTest, OwnershipIsKeptUntilReleased) {
    EXPECT_FALSE(IPCTryOwnDatabase(true)) << "not attached";
    ASSERT_TRUE(IPCAttach(IndexPath(), false));
    EXPECT_FALSE(IPCIsOwner());
    EXPECT_TRUE(IPCTryOwnDatabase(false));
    EXPECT_TRUE(IPCIsOwner());
    // Asking again while already owner succeeds.
    EXPECT_TRUE(IPCTryOwnDatabase(false));
    EXPECT_FALSE(IPCHandOverDue()) << "nobody waits";
    IPCReleaseDatabase();
    EXPECT_FALSE(IPCIsOwner());
    IPCOwnDatabase();
    EXPECT_TRUE(IPCIsOwner());
    EXPECT_TRUE(IPCDetach());
    ASSERT_TRUE(IPCAttach(IndexPath(), false));
    EXPECT_FALSE(IPCIsOwner()) << "detaching gave ownership up";
}

TEST_F(IPCTest, KnownCounterStartsUnknownAndFollowsRaises) {
    ASSERT_TRUE(IPCAttach(IndexPath(), false));
    EXPECT_EQ(IPCKnownCounter(), -1);
    // The unknown value -1 differs from the record's 0, so a fresh attachment counts as moved
    // until it is synchronised.
    EXPECT_TRUE(IPCCounterMoved());
    IPCSyncCounter();
    EXPECT_EQ(IPCKnownCounter(), 0);
    EXPECT_FALSE(IPCCounterMoved());
    IPCRaiseCounter();
    IPCRaiseCounter();
    // Both raises go from 0 to 2 in the record and in the known value alike, so a process does not
    // see its own changes as news.
    EXPECT_EQ(IPCKnownCounter(), 2);
    EXPECT_FALSE(IPCCounterMoved());
    IPCSharedRecord record;
    ASSERT_TRUE(IPCReadRecord(&record));
    EXPECT_EQ(record.changeCounter, 2);
}

TEST_F(IPCTest, RecordIsFreedWithItsLastProcess) {
    ASSERT_TRUE(IPCAttach(IndexPath(), false));
    IPCRaiseCounter();
    ASSERT_TRUE(IPCDetach());
    ASSERT_TRUE(IPCAttach(IndexPath(), false));
    IPCSharedRecord record;
    ASSERT_TRUE(IPCReadRecord(&record));
    // The counter stood at 1 before the detach; 0 shows a new record rather than the old one
    // picked up again.
    EXPECT_EQ(record.changeCounter, 0);
    EXPECT_EQ(record.master, Qub::Thread::GetProcessId());
}

TEST_F(IPCTest, OwnerRegisteredAsItsOwnRequesterClearsTheSlotWhenIdle) {
    ASSERT_TRUE(IPCAttach(IndexPath(), false));
    ASSERT_TRUE(IPCTryOwnDatabase(false));
    Qub::SharedMemory memory;
    // Opens a second view of the same record to write a field directly. The canonical path
    // resolves symbolic links in the temporary folder, so that the name matches the attached
    // record's.
    ASSERT_TRUE(memory.ProcessAttach(IPCRecordName(fs::canonical(root_).string()), sizeof(IPCSharedRecord)));
    static_cast<IPCSharedRecord*>(memory.Data())->requester = Qub::Thread::GetProcessId();
    EXPECT_FALSE(IPCHandOverDue()) << "nobody else waits";
    IPCIdle();
    IPCSharedRecord record;
    ASSERT_TRUE(IPCReadRecord(&record));
    // Idling drops the process's request to itself but leaves its ownership in place.
    EXPECT_EQ(record.requester, kIPCNoProcess);
    EXPECT_EQ(record.owner, Qub::Thread::GetProcessId());
}

}  // namespace
