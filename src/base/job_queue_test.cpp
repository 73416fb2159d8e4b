/*
 * Runs JobQueue and KestroWorkerCallChain on real threads: a test posts jobs with chosen flags,
 * then checks the thread, order or result. The gtest thread plays the main thread, so jobs queued
 * for it run only while it drains the queue, waits in PostJob or waits on a chain. Jobs capture
 * locals by reference, so a test waits for its jobs, or cancels them, before those locals go away.
 */
#include "base/job_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/log.h"
#include "engine/qtime.h"

namespace {

// ms counts sleeps, not clock time: the default 10000 gives at least 10 s. The test after the last
// sleep catches a condition met during it.
template <typename F>
bool Eventually(F condition, int ms = 10000) {
    for (int i = 0; i < ms; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// The job owns the body but does not keep alive what the body captures by reference.
std::unique_ptr<CXCallbackBase> Job(std::function<void()> body) {
    return std::make_unique<CXCallbackFunction>([body = std::move(body)](void*) { body(); });
}

class JobQueueTest : public ::testing::Test {
protected:
    void SetUp() override { SetMainThread(); }
    // New for each test and destroyed after the body returns, so a job still pending then would
    // outlive the locals it captured.
    JobQueue queue_;
};

TEST_F(JobQueueTest, WhereAJobRunsFollowsItsFlags) {
    int32_t main = Qub::Thread::GetCurrentId();
    struct Case {
        int32_t flags;
        bool onMain;
    } cases[] = {{0, true}, {kJobNotInLockWait, true}, {kJobCarried, true}, {kJobNotOnMainThread, false}};
    for (const Case& c : cases) {
        std::atomic<int32_t> ranOn{0};
        // PostJob returns only after the job ran, so ranOn can be read at once. For the main
        // thread, 2 & 16 is 0 and the job runs in place; 16 & 16 is not 0 and sends it to a
        // worker.
        EXPECT_TRUE(PostJob(Job([&] { ranOn = Qub::Thread::GetCurrentId(); }), queue_, c.flags));
        EXPECT_EQ(ranOn.load() == main, c.onMain) << c.flags;
    }
    // From another thread, a job with flag 0 runs at once on that thread.
    std::atomic<bool> sameThread{false};
    std::thread([&] {
        int32_t self = Qub::Thread::GetCurrentId();
        PostJob(Job([&] { sameThread = Qub::Thread::GetCurrentId() == self; }), queue_, 0);
    }).join();
    EXPECT_TRUE(sameThread);
}

TEST_F(JobQueueTest, MainThreadJobFromAWorkerRunsWhenTheMainThreadDrains) {
    int32_t main = Qub::Thread::GetCurrentId();
    std::atomic<int> ran{0};
    std::atomic<bool> onMain{true};
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(PostJob(Job([&] {
                                    onMain = onMain && Qub::Thread::GetCurrentId() == main;
                                    ++ran;
                                }),
                                queue_, kJobMainThreadOnly));
        posted = true;
    });
    // The poster waits for its first job before it posts the second, so the count is 1, not 2.
    ASSERT_TRUE(Eventually([&] { return queue_.PendingCount() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran.load(), 0);  // nothing runs it until the main thread drains
    while (!posted) RunNextJob(0, queue_);
    poster.join();
    EXPECT_EQ(ran.load(), 2);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(Qub::PostedMessageCount(main, kMainThreadJobMessage), 1u);
}

TEST_F(JobQueueTest, AtMostFourWorkersWhichEndWhenIdle) {
    std::atomic<int> running{0}, most{0}, done{0};
    std::atomic<bool> release{false};
    // Four jobs hold the workers until release; the fifth must stay pending instead of starting a
    // fifth thread.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(PostJob(Job([&] {
                                most = std::max(most.load(), ++running);
                                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                --running;
                                ++done;
                            }),
                            queue_, kJobAsync));
    ASSERT_TRUE(Eventually([&] { return running.load() == 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(queue_.WorkerCount(), 4);
    EXPECT_EQ(queue_.PendingCount(), 1u);
    release = true;
    ASSERT_TRUE(Eventually([&] { return done.load() == 5; }));
    EXPECT_EQ(most.load(), 4);
    uint64_t idleFrom = Qub::Time::Ms();
    // 4500 ms without work is short of the 5000 ms limit, so the workers are still there; the next
    // wait allows at least 3000 ms more.
    std::this_thread::sleep_for(std::chrono::milliseconds(JobQueue::kWorkerIdleMs - 500));
    EXPECT_EQ(queue_.WorkerCount(), 4);
    ASSERT_TRUE(Eventually([&] { return queue_.WorkerCount() == 0; }, 3000));
    EXPECT_GE(Qub::Time::Ms() - idleFrom, static_cast<uint64_t>(JobQueue::kWorkerIdleMs - 500));
    // A job after the workers ended starts a new one.
    std::atomic<bool> ranAgain{false};
    EXPECT_TRUE(PostJob(Job([&] { ranAgain = true; }), queue_, kJobNotOnMainThread));
    EXPECT_TRUE(ranAgain);
}

TEST_F(JobQueueTest, AJobThatThrowsFailsForItsPoster) {
    // Flag 0 runs inside PostJob, 16 goes to a worker, and 1 is posted from a second thread and
    // run by the drain below.
    struct Case {
        int32_t flags;
        bool fromWorker;
    } cases[] = {{0, false}, {kJobNotOnMainThread, false}, {kJobMainThreadOnly, true}};
    for (const Case& c : cases) {
        std::atomic<bool> result{true};
        auto post = [&] { result = PostJob(Job([] { throw std::runtime_error("broken job"); }), queue_, c.flags); };
        if (c.fromWorker) {
            std::atomic<bool> finished{false};
            // This thread stays in PostJob until the main thread has run its job, so joining it
            // before draining would hang.
            std::thread poster([&] {
                post();
                finished = true;
            });
            while (!finished) RunNextJob(0, queue_);
            poster.join();
        } else {
            post();
        }
        EXPECT_FALSE(result) << c.flags;
    }
    // A throwing asynchronous job does not take its worker down.
    std::atomic<bool> after{false};
    // The poster does not wait, so true means only that the job was queued, although it throws.
    EXPECT_TRUE(PostJob(Job([] { throw 7; }), queue_, kJobAsync | kJobNotOnMainThread));
    EXPECT_TRUE(PostJob(Job([&] { after = true; }), queue_, kJobNotOnMainThread));
    EXPECT_TRUE(after);
}

// The main thread waits for a worker's job that itself waits for a main-thread job.
TEST_F(JobQueueTest, MainThreadWaitingForAWorkerJobRunsJobsForItself) {
    std::atomic<bool> inner{false};
    // The worker's job waits for a job that only the main thread may run, while the main thread
    // waits for the worker's job. This ends only because PostJob drains main-thread jobs while it
    // waits.
    EXPECT_TRUE(PostJob(Job([&] { EXPECT_TRUE(PostJob(Job([&] { inner = true; }), queue_, kJobMainThreadOnly)); }),
                        queue_, kJobNotOnMainThread));
    EXPECT_TRUE(inner);
}

TEST_F(JobQueueTest, ShutdownReleasesWaitingPostersWithFailure) {
    std::atomic<int> results{0};
    std::atomic<bool> anySucceeded{false};
    std::vector<std::thread> posters;
    for (int i = 0; i < 3; ++i)
        posters.emplace_back([&] {
            if (PostJob(Job([] {}), queue_, kJobMainThreadOnly)) anySucceeded = true;
            ++results;
        });
    ASSERT_TRUE(Eventually([&] { return queue_.PendingCount() == 3; }));
    JobQueueShutdown(queue_);
    for (std::thread& t : posters) t.join();
    EXPECT_EQ(results.load(), 3);
    EXPECT_FALSE(anySucceeded);
    EXPECT_FALSE(PostJob(Job([] {}), queue_, kJobAsync));
    EXPECT_EQ(RunNextJob(0, queue_), 0);
}

TEST_F(JobQueueTest, ManyPostersFromManyThreads) {
    std::atomic<int> ran{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 6; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                // Each thread posts 100 jobs of each kind; those with flag 0 run within PostJob on
                // the poster itself. 6 * 300 gives the 1800 awaited below.
                int32_t flags = i % 3 == 0 ? kJobAsync : i % 3 == 1 ? kJobAsync | kJobNotOnMainThread : 0;
                EXPECT_TRUE(PostJob(Job([&] { ++ran; }), queue_, flags));
            }
        });
    // Joining ends the posting, not the queued jobs, which still use ran.
    for (std::thread& t : posters) t.join();
    ASSERT_TRUE(Eventually([&] { return ran.load() == 1800; }));
    EXPECT_LE(queue_.WorkerCount(), JobQueue::kMaxWorkers);
}

TEST_F(JobQueueTest, WorkerCallChainRunsCallsInOrderOnTheirThreads) {
    int32_t main = Qub::Thread::GetCurrentId();
    std::mutex mutex;
    std::vector<std::pair<int, bool>> calls;  // call number, ran on the main thread
    auto record = [&](int n) {
        return Job([&, n] {
            std::lock_guard<std::mutex> lock(mutex);
            calls.emplace_back(n, Qub::Thread::GetCurrentId() == main);
        });
    };
    // Declared after mutex and calls, so its destructor waits for running calls while both still
    // exist.
    KestroWorkerCallChain chain(queue_);
    chain.AddCall(kJobNotOnMainThread, record(1));
    chain.AddCall(kJobMainThreadOnly, record(2));
    chain.AddCall(kJobNotOnMainThread, record(3));
    chain.Start();
    // The second call may run only on this thread, so this wait has to run it.
    chain.WaitUntilDone();
    EXPECT_FALSE(chain.IsRunning());
    EXPECT_FALSE(chain.Failed());
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}, {3, false}}));
}

TEST_F(JobQueueTest, WorkerCallChainWithAThrowingCallFailsAndGoesOn) {
    std::atomic<bool> last{false};
    KestroWorkerCallChain chain(queue_);
    chain.AddCall(0, Job([] { throw std::runtime_error("bad call"); }));
    chain.AddCall(0, Job([&] { last = true; }));
    chain.Start();
    chain.WaitUntilDone();
    EXPECT_TRUE(chain.Failed());
    EXPECT_TRUE(last);
    chain.AddCall(0, Job([] {}));
    // A new run forgets the first run's failure.
    chain.Start();
    chain.WaitUntilDone();
    EXPECT_FALSE(chain.Failed());
}

TEST_F(JobQueueTest, WorkerCallChainIsReleasedWhenTheQueueShutsDown) {
    KestroWorkerCallChain chain(queue_);
    chain.AddCall(kJobMainThreadOnly, Job([] {}));
    chain.Start();
    std::atomic<bool> waited{false};
    // The waiter cannot run the main-thread call itself (1 & 1 is not 0), and the main thread only
    // sleeps. The shutdown must precede the join, or both would wait forever.
    std::thread waiter([&] {
        chain.WaitUntilDone();
        waited = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(waited);
    JobQueueShutdown(queue_);
    waiter.join();
    EXPECT_TRUE(chain.Failed());
}

}  // namespace
