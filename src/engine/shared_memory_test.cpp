/*
 * Checks named shared memory through four in-process tests and one that uses a second process.
 * That second process is this same program, started again with a filter for the running test and a
 * variable in its environment. SetUp looks for the variable before anything else, so the child
 * fills the memory there and never reaches a test body. Parent and child then meet through a ready
 * file in a folder named after the parent's process id.
 */
#include "engine/shared_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/mman.h>
#include <unistd.h>

#include "engine/child_process.h"
#include "engine/process.h"
#include "engine/qtime.h"

namespace {

namespace fs = std::filesystem;

// A copy of this test program, started on the running test: it attaches the
// memory named in its environment, fills it with 0x5A, touches its ready
// file and sleeps until it is killed.
constexpr const char* kChildVariable = "KESTRO_MEMORY_CHILD";
// Large enough for the tests to check single bytes and fills, yet far below the 100000 bytes that
// the size test asks for.
constexpr size_t kSize = 32;

// Returns at once in the normal run. In the child it ends the process with _exit, so neither the
// rest of the test nor TearDown runs there.
void RunChildIfAsked() {
    const char* task = std::getenv(kChildVariable);
    if (!task) return;
    std::string text = task;
    // The first blank splits the task, so the memory name must hold none, while the path after it
    // may.
    size_t blank = text.find(' ');
    Qub::SharedMemory memory;
    // On a failed attach no ready file appears, and StartFiller in the parent gives up after its
    // polling rounds.
    if (!memory.ProcessAttach(text.substr(0, blank), kSize)) _exit(2);
    std::memset(memory.Data(), 0x5A, kSize);
    // Written after the fill: the parent takes the file's existence as proof that all the bytes
    // are in place.
    std::ofstream(text.substr(blank + 1)) << "filled";
    // A bounded sleep, so a child that is never killed still ends by itself.
    Qub::Time::Delay(30000);
    _exit(0);
}

// The process id keeps parallel runs apart and the counter keeps names within one run apart, so no
// test meets another's memory.
std::string UniqueName(const char* what) {
    static int counter = 0;
    return "shared-memory-test/" + std::to_string(::getpid()) + "/" + what + "/" + std::to_string(++counter);
}

bool AllBytesAre(const void* data, size_t size, unsigned char value) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != value) return false;
    return true;
}

class SharedMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must stay first: the child would otherwise create a folder of its own that nobody
        // removes.
        RunChildIfAsked();
        folder_ = fs::temp_directory_path() / ("shared-memory-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    bool StartFiller(Qub::ChildProcess& child, const std::string& name) {
        std::string ready = (folder_ / "ready").string();
        // A ready file left from an earlier start would end the wait below before this child has
        // filled anything.
        fs::remove(ready);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Limits the child to the test that started it, for example
        // --gtest_filter=SharedMemoryTest.MemoryOfAKilledProcessIsZeroedForTheNext.
        std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
        std::string program = Qub::Process::ProgramPath();
        if (!child.Start(program, {program, filter}, {std::string(kChildVariable) + "=" + name + " " + ready},
                         (folder_ / "child-output.txt").string()))
            return false;
        for (int i = 0; i < 5000 && !fs::exists(ready); ++i) Qub::Time::Delay(1);
        return fs::exists(ready);
    }

    fs::path folder_;
};

TEST_F(SharedMemoryTest, AttachmentsOfOneNameShareTheBytes) {
    std::string name = UniqueName("share");
    Qub::SharedMemory first, second, other;
    // Starts as the opposite of the expected answer, so an attach that leaves the flag untouched
    // fails the test. The other tests do the same.
    bool existed = true;
    ASSERT_TRUE(first.ProcessAttach(name, kSize, &existed));
    EXPECT_FALSE(existed);
    EXPECT_TRUE(AllBytesAre(first.Data(), kSize, 0));
    static_cast<unsigned char*>(first.Data())[7] = 42;

    ASSERT_TRUE(second.ProcessAttach(name, kSize, &existed));
    EXPECT_TRUE(existed);
    EXPECT_EQ(static_cast<unsigned char*>(second.Data())[7], 42);

    ASSERT_TRUE(other.ProcessAttach(UniqueName("other"), kSize, &existed));
    EXPECT_FALSE(existed);
    EXPECT_TRUE(AllBytesAre(other.Data(), kSize, 0));
}

TEST_F(SharedMemoryTest, LastDetachFreesTheMemory) {
    std::string name = UniqueName("free");
    Qub::SharedMemory memory;
    ASSERT_TRUE(memory.ProcessAttach(name, kSize));
    // Leaves non-zero bytes behind, so that memory surviving the detach would show in the zero
    // check below.
    std::memset(memory.Data(), 1, kSize);
    memory.ProcessDetach();
    EXPECT_EQ(memory.Data(), nullptr);
    bool existed = true;
    ASSERT_TRUE(memory.ProcessAttach(name, kSize, &existed));
    EXPECT_FALSE(existed);
    EXPECT_TRUE(AllBytesAre(memory.Data(), kSize, 0));
}

TEST_F(SharedMemoryTest, AttachmentLargerThanTheExistingMemoryFails) {
    std::string name = UniqueName("size");
    Qub::SharedMemory small, large;
    ASSERT_TRUE(small.ProcessAttach(name, kSize));
    // Even if the 32 bytes were rounded up to a page of 65536, the object would be too small for
    // this request.
    EXPECT_FALSE(large.ProcessAttach(name, 100000));
    EXPECT_EQ(large.Data(), nullptr);
}

TEST_F(SharedMemoryTest, AnotherNameUnderTheSameSystemNameIsRefused) {
    // Two names whose hashes meet would meet under one system name: the
    // object's header, which holds the full name, tells them apart.
    std::string name = UniqueName("collide");
    Qub::SharedMemory memory, intruder;
    ASSERT_TRUE(memory.ProcessAttach(name, kSize));
    // Opened without O_CREAT, so this succeeds only if the attach above really made an object
    // under that system name.
    int fd = ::shm_open(Qub::NamedObject::SystemName("memory", name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    std::string header(16 + name.size(), '\0');
    ASSERT_EQ(::pread(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
    // Flipping the lowest bit keeps the length and changes one character: a name ending in 5 now
    // ends in 4.
    header.back() ^= 1;  // the last letter of the stored name
    ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
    ::close(fd);
    EXPECT_FALSE(intruder.ProcessAttach(name, kSize));
}

TEST_F(SharedMemoryTest, MemoryOfAKilledProcessIsZeroedForTheNext) {
    std::string name = UniqueName("killed");
    Qub::ChildProcess child;
    ASSERT_TRUE(StartFiller(child, name));
    {
        // The block ends this attachment before the kill, which leaves the child as the last
        // holder of the memory.
        Qub::SharedMemory whileAlive;
        bool existed = false;
        ASSERT_TRUE(whileAlive.ProcessAttach(name, kSize, &existed));
        EXPECT_TRUE(existed);
        EXPECT_TRUE(AllBytesAre(whileAlive.Data(), kSize, 0x5A));
    }
    ASSERT_TRUE(child.Kill());
    // A kill signal can return before the process is gone, so the next attach has to wait for its
    // end.
    ASSERT_TRUE(child.Wait(5000, nullptr));
    Qub::SharedMemory afterDeath;
    bool existed = true;
    ASSERT_TRUE(afterDeath.ProcessAttach(name, kSize, &existed));
    EXPECT_FALSE(existed);
    EXPECT_TRUE(AllBytesAre(afterDeath.Data(), kSize, 0));
}

}  // namespace
