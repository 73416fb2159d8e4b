/*
 * Exercises the lock with real threads: repeated holds, refused upgrades, writer preference, time
 * limits, contention and the main thread's behaviour while it waits. Holds belong to threads, so a
 * helper thread plays the other party where one is needed, and conditions polled through
 * Eventually put the steps in order. Tests that need the main-thread behaviour call SetMainThread
 * first, as the recorded id is process-wide.
 */
#include "base/read_write_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/blocking_screen.h"
#include "base/job_queue.h"
#include "base/log.h"
#include "engine/qtime.h"

namespace {

// Polls until the condition holds or 10 s pass.
template <typename F>
bool Eventually(F condition) {
    for (int i = 0; i < 10000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

TEST(ReadWriteLock, ExclusiveHolderTakesItAgainBothWays) {
    ReadWriteLock lock;
    ASSERT_TRUE(lock.TryLock(true));
    EXPECT_TRUE(lock.TryLock(true));
    EXPECT_TRUE(lock.Lock(false, -1));
    EXPECT_TRUE(lock.TryLock(true));  // exclusive on top of a shared hold of the writer
    // Three exclusive and one shared hold, so three Unlocks return false and the fourth frees the
    // lock.
    EXPECT_EQ(lock.HoldsOfThisThread(), 4);
    bool other = true;
    // From this thread the request would be granted as a further hold, so another thread has to
    // ask.
    std::thread([&] { other = lock.TryLock(false); }).join();
    EXPECT_FALSE(other);
    EXPECT_FALSE(lock.Unlock());
    EXPECT_FALSE(lock.Unlock());
    EXPECT_FALSE(lock.Unlock());
    EXPECT_TRUE(lock.Unlock());
    EXPECT_TRUE(lock.IsFree());
    std::thread([&] {
        other = lock.TryLock(true);
        lock.Unlock();
    }).join();
    EXPECT_TRUE(other);
}

// An upgrade from shared could never be granted, so it fails at once instead of waiting for ever.
TEST(ReadWriteLock, SharedHolderCannotUpgradeAndDoesNotDeadlock) {
    ReadWriteLock lock;
    ASSERT_TRUE(lock.TryLock(false));
    EXPECT_FALSE(lock.TryLock(true));
    uint64_t start = Qub::Time::Ms();
    // With no time limit, this returns only because Lock gives up on a request that can never be
    // granted.
    EXPECT_FALSE(lock.Lock(true, -1));
    EXPECT_LT(Qub::Time::Ms() - start, 1000u);
    // The refusal comes before the writer is counted, so no readers are barred afterwards.
    EXPECT_EQ(lock.WaitingWriters(), 0);
    EXPECT_TRUE(lock.TryLock(false));
    EXPECT_FALSE(lock.Unlock());
    EXPECT_TRUE(lock.Unlock());
    // Releasing the shared hold first is the way to upgrade.
    EXPECT_TRUE(lock.TryLock(true));
    EXPECT_TRUE(lock.Unlock());
}

TEST(ReadWriteLock, WaitingWriterBarsNewReadersButNotHolders) {
    ReadWriteLock lock;
    std::atomic<int> step{0};
    std::atomic<bool> readerAgain{false};
    std::thread reader([&] {
        lock.TryLock(false);
        step = 1;
        // Keeps the shared hold until the writer is known to be waiting.
        Eventually([&] { return step.load() == 2; });
        readerAgain = lock.TryLock(false);
        lock.Unlock();
        lock.Unlock();
    });
    ASSERT_TRUE(Eventually([&] { return step.load() == 1; }));
    std::atomic<bool> writerGot{false};
    std::thread writer([&] {
        writerGot = lock.Lock(true, -1);
        lock.Unlock();
    });
    // A count of 1 shows that the writer's first attempt failed and it now waits; before that, a
    // shared request would be granted.
    ASSERT_TRUE(Eventually([&] { return lock.WaitingWriters() == 1; }));
    EXPECT_FALSE(lock.TryLock(false));
    EXPECT_FALSE(lock.Lock(false, 50));
    step = 2;
    reader.join();
    writer.join();
    EXPECT_TRUE(readerAgain);
    EXPECT_TRUE(writerGot);
    EXPECT_TRUE(lock.IsFree());
}

TEST(ReadWriteLock, TimeLimitsAreHonoured) {
    ReadWriteLock lock;
    std::atomic<bool> release{false};
    std::thread holder([&] {
        lock.TryLock(true);
        Eventually([&] { return release.load(); });
        lock.Unlock();
    });
    ASSERT_TRUE(Eventually([&] { return !lock.IsFree(); }));
    struct Case {
        bool exclusive;
        int timeoutMs;
    } cases[] = {{true, 0}, {false, 0}, {true, 200}, {false, 300}};
    for (const Case& c : cases) {
        uint64_t start = Qub::Time::Ms();
        EXPECT_FALSE(lock.Lock(c.exclusive, c.timeoutMs));
        uint64_t elapsed = Qub::Time::Ms() - start;
        // Lock takes its own start later and, for limits above 0, stops only once more than the
        // limit has passed, so the elapsed time cannot fall short.
        EXPECT_GE(elapsed, static_cast<uint64_t>(c.timeoutMs));
        EXPECT_LT(elapsed, static_cast<uint64_t>(c.timeoutMs) + 1000);
        EXPECT_EQ(lock.WaitingWriters(), 0);
    }
    release = true;
    holder.join();
    // A limit of 0 means one attempt, which is enough now that the holder has gone.
    EXPECT_TRUE(lock.Lock(true, 0));
    lock.Unlock();
}

// Writers and readers on real threads: no update is lost and no reader sees a half-done one.
TEST(ReadWriteLock, NoLostUpdateUnderContention) {
    ReadWriteLock lock;
    // Plain integers, guarded by the lock alone and equal whenever no writer is inside.
    int64_t a = 0, b = 0;
    std::atomic<int> tornReads{0};
    constexpr int kWriters = 4, kReaders = 4, kRounds = 1500;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                ASSERT_TRUE(lock.Lock(true, -1));
                int64_t seen = a;
                // Giving up the processor between the read and the write of a makes a lost update
                // likelier if two writers ever get in together.
                if (i % 7 == 0) std::this_thread::yield();
                a = seen + 1;
                if (i % 5 == 0) {
                    // Here a is already one ahead of b, so if the inner Unlock let readers in,
                    // they could count a torn read.
                    ASSERT_TRUE(lock.Lock(false, -1));  // recursive shared hold of the writer
                    lock.Unlock();
                }
                b = b + 1;
                lock.Unlock();
            }
        });
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                ASSERT_TRUE(lock.Lock(false, -1));
                if (a != b) ++tornReads;
                lock.Unlock();
            }
        });
    for (std::thread& t : threads) t.join();
    // 4 writers times 1500 rounds gives 6000.
    EXPECT_EQ(a, kWriters * kRounds);
    EXPECT_EQ(b, kWriters * kRounds);
    EXPECT_EQ(tornReads.load(), 0);
    EXPECT_TRUE(lock.IsFree());
}

TEST(ReadWriteLock, UnlockByAThreadThatHoldsNothingChangesNothing) {
    ReadWriteLock lock;
    ASSERT_TRUE(lock.TryLock(false));
    bool result = true;
    std::thread([&] { result = lock.Unlock(); }).join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(lock.IsFree());
    EXPECT_TRUE(lock.Unlock());
}

// A worker that holds the lock waits for a job only the main thread may run;
// the main thread runs it while it waits for the lock, so both go on.
TEST(ReadWriteLock, MainThreadRunsMainThreadJobsWhileItWaits) {
    SetMainThread();
    ReadWriteLock lock;
    std::atomic<bool> locked{false};
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> deferredRan{false};
    std::thread worker([&] {
        lock.TryLock(true);
        locked = true;
        // Not while the main thread waits for a lock: stays queued.
        PostJob(std::make_unique<CXCallbackFunction>([&](void*) { deferredRan = true; }), JobQueue::Instance(),
                kJobMainThreadOnly | kJobNotInLockWait | kJobAsync);
        // Posted second, so the waiting main thread has to pass over the deferred job to reach
        // this one.
        PostJob(std::make_unique<CXCallbackFunction>([&](void*) { ranOnMain = IsMainThread(); }),
                JobQueue::Instance(), kJobMainThreadOnly);
        lock.Unlock();
    });
    ASSERT_TRUE(Eventually([&] { return locked.load(); }));
    EXPECT_TRUE(lock.Lock(true, 10000));
    lock.Unlock();
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_FALSE(deferredRan);
    int left;
    // Outside a lock wait the deferred job may run; it must do so before the test ends, since it
    // refers to a local variable.
    EXPECT_TRUE(RunOneJob(0, JobQueue::Instance(), left));
    EXPECT_TRUE(deferredRan);
}

class RecordingScreen : public BlockingScreen {
public:
    void Show() override { ++shows; }
    void Update() override { ++updates; }
    void Hide() override { ++hides; }
    std::atomic<int> shows{0}, updates{0}, hides{0};
};

// After 15 s on the main thread the wait screen is shown, and hidden when the
// wait ends; a limit above 15 s still ends the wait.
TEST(ReadWriteLock, LongMainThreadWaitShowsTheWaitScreen) {
    SetMainThread();
    RecordingScreen screen;
    // Replace gives back the screen used until now, which is put back before this local one is
    // destroyed.
    BlockingScreen* previous = BlockingScreen::Replace(&screen);
    ReadWriteLock lock;
    std::atomic<bool> release{false};
    std::thread holder([&] {
        lock.TryLock(false);
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.Unlock();
    });
    ASSERT_TRUE(Eventually([&] { return !lock.IsFree(); }));
    uint64_t start = Qub::Time::Ms();
    // 16000 ms passes the 15000 ms period once: one Show, no Update, which would need more than
    // 30000 ms, and one Hide.
    EXPECT_FALSE(lock.Lock(true, 16000));
    uint64_t elapsed = Qub::Time::Ms() - start;
    release = true;
    holder.join();
    BlockingScreen::Replace(previous);
    EXPECT_GE(elapsed, 16000u);
    EXPECT_LT(elapsed, 18000u);
    EXPECT_EQ(screen.shows.load(), 1);
    EXPECT_EQ(screen.updates.load(), 0);
    EXPECT_EQ(screen.hides.load(), 1);
}

}  // namespace
