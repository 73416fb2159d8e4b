/*
 * Tests NamedMutex between handles, threads and processes. For the process cases StartHolder runs
 * this same program again, filtered to the current test, with the mutex name and a ready path in
 * the environment. SetUp sends such a child into RunChildIfAsked, where it takes the mutex and
 * reports through the ready file. The parent then kills it and checks what is left of the mutex.
 */
#include "engine/named_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "engine/child_process.h"
#include "engine/process.h"
#include "engine/qtime.h"

namespace {

namespace fs = std::filesystem;

// A copy of this test program, started on the test that is running now; it
// holds the mutex named in its environment, then touches its ready file and
// sleeps until it is killed.
constexpr const char* kChildVariable = "KESTRO_MUTEX_CHILD";

// Returns at once in the parent, where the variable is not set. A child never returns from here,
// so it does not run the test body or TearDown.
void RunChildIfAsked() {
    const char* task = std::getenv(kChildVariable);
    if (!task) return;
    std::string text = task;
    // The text is the name, a blank and the path. It is split at the first blank, so the name must
    // not contain one, while the path may.
    size_t blank = text.find(' ');
    std::string name = text.substr(0, blank);
    std::string ready = text.substr(blank + 1);
    Qub::NamedMutex mutex;
    bool existed = false;
    // No ready file appears in this case, so the parent's WaitForFile gives up and StartHolder
    // returns false.
    if (!mutex.Create(name, false, &existed)) _exit(2);
    mutex.Lock();
    // Written only after Lock returns, so the file's existence proves that the mutex is held. The
    // temporary stream closes at the end of the statement.
    std::ofstream(ready) << "held";
    // The sleep has an end, so a child that nobody kills still goes away.
    Qub::Time::Delay(30000);
    _exit(0);
}

// The process id separates runs that overlap, and the counter separates calls within one run.
std::string UniqueName(const char* what) {
    static int counter = 0;
    return "named-mutex-test/" + std::to_string(::getpid()) + "/" + what + "/" + std::to_string(++counter);
}

bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 5000 && !fs::exists(path); ++i) Qub::Time::Delay(1);
    return fs::exists(path);
}

class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the folder is made: a child leaves through _exit and would never remove
        // its own folder.
        RunChildIfAsked();
        folder_ = fs::temp_directory_path() / ("named-mutex-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Starts a child that holds the mutex of that name; true once it holds it.
    bool StartHolder(Qub::ChildProcess& child, const std::string& name) {
        // A number per child keeps the ready file of an earlier child from being taken for that of
        // a later one.
        std::string ready = (folder_ / ("ready-" + std::to_string(++children_))).string();
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
        std::string program = Qub::Process::ProgramPath();
        return child.Start(program, {program, filter}, {std::string(kChildVariable) + "=" + name + " " + ready},
                           (folder_ / "child-output.txt").string()) &&
               WaitForFile(ready);
    }

    fs::path folder_;
    int children_ = 0;
};

TEST_F(NamedMutexTest, ExistsWhileAnyHandleIsOpen) {
    std::string name = UniqueName("exists");
    Qub::NamedMutex first, second;
    // Starts as the opposite of the expected answer, so the check also shows that Create wrote it.
    bool existed = true;
    ASSERT_TRUE(first.Create(name, false, &existed));
    EXPECT_FALSE(existed);
    ASSERT_TRUE(second.Create(name, false, &existed));
    EXPECT_TRUE(existed);
    EXPECT_TRUE(first.IsOpenIn(::getpid()));

    Qub::NamedMutex other;
    ASSERT_TRUE(other.Create(UniqueName("other"), false, &existed));
    EXPECT_FALSE(existed);

    // One handle is still open after this, so the name lives on. The second Close of the same
    // handle has nothing to close and returns false.
    EXPECT_TRUE(first.Close());
    EXPECT_FALSE(first.Close());
    EXPECT_TRUE(second.Close());
    // The last handle is gone, so the same name now makes a new mutex.
    Qub::NamedMutex again;
    ASSERT_TRUE(again.Create(name, false, &existed));
    EXPECT_FALSE(existed);
}

TEST_F(NamedMutexTest, InitialOwnerExcludesOtherHandlesUntilUnlocked) {
    std::string name = UniqueName("initial");
    Qub::NamedMutex owner, other;
    bool existed = true;
    // This is the first hold and the Lock below is the second, so two Unlock calls are needed
    // before the waiter can get in.
    ASSERT_TRUE(owner.Create(name, true, &existed));
    ASSERT_FALSE(existed);
    // The owner's thread may take it again.
    owner.Lock();
    // Asks for ownership but must not get it, as the mutex exists. If Create tried to lock here,
    // this thread would wait for itself forever.
    ASSERT_TRUE(other.Create(name, true, &existed));
    ASSERT_TRUE(existed);

    std::atomic<bool> taken{false};
    // The waiter uses another handle with its own threadLock_, so it is the lock byte that holds
    // it back. That works within one process because the lock belongs to the open file
    // description, not to the process.
    std::thread waiter([&] {
        other.Lock();
        taken = true;
        other.Unlock();
    });
    // Gives the waiter time to reach Lock and block there.
    Qub::Time::Delay(50);
    EXPECT_FALSE(taken);
    owner.Unlock();
    Qub::Time::Delay(30);
    EXPECT_FALSE(taken) << "one of two holds released";
    owner.Unlock();
    waiter.join();
    EXPECT_TRUE(taken);
}

// All threads share one handle here, and locks on one file description do not conflict with each
// other, so the exclusion comes from threadLock_.
TEST_F(NamedMutexTest, ThreadsOfOneHandleExcludeEachOther) {
    Qub::NamedMutex mutex;
    bool existed = false;
    ASSERT_TRUE(mutex.Create(UniqueName("threads"), false, &existed));
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                mutex.Lock();
                int seen = counter;
                // Yielding between the read and the write makes a lost update likely if two
                // threads are ever inside together. With exclusion, 4 threads of 2000 rounds give
                // exactly 8000.
                std::this_thread::yield();
                counter = seen + 1;
                mutex.Unlock();
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 8000);
}

TEST_F(NamedMutexTest, KilledHolderFreesTheMutexAndCountsAsGone) {
    std::string name = UniqueName("killed");
    Qub::ChildProcess child;
    ASSERT_TRUE(StartHolder(child, name));

    Qub::NamedMutex mutex;
    bool existed = false;
    // Returns without waiting although the child holds the mutex, since an existing one is not
    // taken.
    ASSERT_TRUE(mutex.Create(name, true, &existed));
    EXPECT_TRUE(existed);
    EXPECT_TRUE(mutex.IsOpenIn(child.Id()));

    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        mutex.Lock();
        taken = true;
        mutex.Unlock();
    });
    Qub::Time::Delay(100);
    EXPECT_FALSE(taken) << "the child holds the mutex";
    ASSERT_TRUE(child.Kill());
    int code = 0;
    ASSERT_TRUE(child.Wait(5000, &code));
    // SIGKILL is signal 9, so this shows that the child was killed and did not end by itself.
    EXPECT_EQ(code, 128 + 9);
    // The child never called Unlock; the join can return only because the kernel dropped its locks
    // when it died.
    waiter.join();
    EXPECT_TRUE(taken);
    EXPECT_FALSE(mutex.IsOpenIn(child.Id()));
}

TEST_F(NamedMutexTest, MutexLeftByAKilledProcessIsMadeAfresh) {
    std::string name = UniqueName("stale");
    {
        Qub::ChildProcess child;
        ASSERT_TRUE(StartHolder(child, name));
        // A killed child does not run Close, so the object's name stays behind in the system with
        // no process marked as having it open.
        ASSERT_TRUE(child.Kill());
        ASSERT_TRUE(child.Wait(5000, nullptr));
    }
    Qub::NamedMutex mutex;
    bool existed = true;
    ASSERT_TRUE(mutex.Create(name, true, &existed));
    // Create goes by the open marks and not by the leftover name, so it reports a new mutex and
    // takes it for this thread. The Unlock below ends that hold.
    EXPECT_FALSE(existed);
    mutex.Unlock();
}

TEST_F(NamedMutexTest, ObjectOthersMayOpenIsRefused) {
    // Under our name, but readable by other users: someone else may have made it.
    std::string name = UniqueName("foreign");
    std::string systemName = Qub::NamedObject::SystemName("mutex", name);
    // O_EXCL makes sure the object is made here. The process's file mask may strip bits from the
    // mode, so fchmod sets the read bits for others again; those bits are what Create refuses.
    int fd = ::shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::fchmod(fd, 0644);
    ::close(fd);
    Qub::NamedMutex mutex;
    bool existed = false;
    EXPECT_FALSE(mutex.Create(name, true, &existed));
    EXPECT_FALSE(mutex.IsOpen());
    ::shm_unlink(systemName.c_str());
}

}  // namespace
