/*
 * Exercises events, thread ids, message counts and the file time conversion. Waits of 0 ms poll an
 * event without blocking, and the tests that need a second thread join it before checking its
 * result.
 */
#include "engine/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/qtime.h"

namespace {

TEST(WEvent, AutomaticResetLetsOneWaiterThroughPerSet) {
    Qub::WEvent event(false, false);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));

    Qub::WEvent manual(false, true);
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
}

TEST(WEvent, SetWakesAWaitingThread) {
    Qub::WEvent event(false, false);
    std::atomic<bool> woken{false};
    // The long limit stops a lost wake-up from hanging the test. The delay gives the waiter time
    // to block, but the event stays set if it comes late.
    Qub::Thread waiter([&] { woken = event.Wait(10000); });
    Qub::Time::Delay(20);
    event.Set();
    waiter.Join();
    EXPECT_TRUE(woken);
}

TEST(Thread, EachThreadAndAForkedChildHaveTheirOwnId) {
    const int32_t self = Qub::Thread::GetCurrentId();
    EXPECT_EQ(Qub::Thread::GetCurrentId(), self);
    std::atomic<int32_t> other{0};
    Qub::Thread worker([&] { other = Qub::Thread::GetCurrentId(); });
    worker.Join();
    EXPECT_NE(other.load(), 0);
    EXPECT_NE(other.load(), self);
    // The forked child's one thread is the child process itself.
    const pid_t child = ::fork();
    // _exit leaves without running the parent's exit handlers or the remaining tests in the child.
    if (child == 0) ::_exit(Qub::Thread::GetCurrentId() == ::getpid() ? 0 : 1);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ThreadMessages, AreCountedPerThreadAndNumber) {
    int32_t self = Qub::Thread::GetCurrentId();
    // Counts are never cleared, so the test compares against the starting value.
    uint32_t before = Qub::PostedMessageCount(self, 77);
    Qub::PostThreadMessage(self, 77);
    Qub::PostThreadMessage(self, 77);
    Qub::PostThreadMessage(self, 78);
    EXPECT_EQ(Qub::PostedMessageCount(self, 77), before + 2);
    EXPECT_EQ(Qub::PostedMessageCount(self + 1, 77), 0u);
}

TEST(Time, FileTimeFromUnix) {
    EXPECT_EQ(Qub::Time::FileTimeFromUnix(0, 0), 116444736000000000ULL);
    // The unit is 100 ns: one second adds 10,000,000 and 500 ns adds 5.
    EXPECT_EQ(Qub::Time::FileTimeFromUnix(1, 500), 116444736000000000ULL + 10000000 + 5);
}

}  // namespace
