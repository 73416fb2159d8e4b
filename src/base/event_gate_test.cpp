/*
 * Exercises the gate and the counted lock with real threads: waiting, release by another thread, a
 * spare release, nested holds and exclusion. The exclusion tests change plain integers under the
 * lock alone, so two threads inside at once could show up as a wrong total or maximum.
 */
#include "base/event_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/counted_lock.h"

namespace {

TEST(EventGate, AcquireWaitsForAReleaseFromAnyThread) {
    EventGate gate;
    gate.Acquire();
    EXPECT_FALSE(gate.TryAcquire());
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        gate.Acquire();
        taken = true;
    });
    while (gate.WaiterCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A counted waiter may not have reached its wait yet, so the pause gives it time to get
    // through wrongly before taken is tested.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(taken);
    std::thread([&] { gate.Release(); }).join();  // released by a thread that never took it
    waiter.join();
    EXPECT_TRUE(taken);
    // Acquire lowers the count before returning. The gate stays held although the thread that took
    // it has ended, so this thread can release it.
    EXPECT_EQ(gate.WaiterCount(), 0);
    EXPECT_TRUE(gate.IsHeld());
    gate.Release();
    EXPECT_FALSE(gate.IsHeld());
}

// A second release of a free gate does not bar it for good.
TEST(EventGate, ExtraReleaseLeavesTheGateUsable) {
    EventGate gate;
    gate.Release();
    EXPECT_TRUE(gate.TryAcquire());
    // The spare release was not saved up: the gate still admits one holder.
    EXPECT_FALSE(gate.TryAcquire());
    gate.Release();
    EXPECT_TRUE(gate.TryAcquire());
    gate.Release();
}

TEST(EventGate, OneHolderAtATime) {
    EventGate gate;
    int inside = 0, most = 0, total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                gate.Acquire();
                // Goes above 1 only if a second thread enters before the first lowers inside
                // again.
                most = std::max(most, ++inside);
                ++total;
                --inside;
                gate.Release();
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(most, 1);
    // 6 threads times 300 rounds; a lost increment would give less.
    EXPECT_EQ(total, 1800);
}

TEST(CountedLock, CountsHoldsAndExcludesOtherThreads) {
    CountedLock lock;
    {
        CountedLockGuard outer(lock);
        // A second hold on the same thread, which would block for good if the section were not
        // recursive.
        CountedLockGuard inner(lock);
        EXPECT_EQ(lock.HoldCount(), 2);
    }
    EXPECT_EQ(lock.HoldCount(), 0);
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                CountedLockGuard hold(lock);
                counter = counter + 1;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 16000);
    EXPECT_EQ(lock.HoldCount(), 0);
}

}  // namespace
