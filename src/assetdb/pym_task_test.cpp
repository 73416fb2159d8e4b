/*
 * Checks how a task's body runs and ends, on its own thread and inline, and where the free-space
 * limits lie. WatchedTask and Body store what they saw in atomics and then set an event, so a test
 * with a second thread waits for the event before it reads. The limits are tested with a fake
 * query in place of the volume's own answer.
 */
#include "assetdb/pym_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "assetdb/kuid_settings.h"
#include "engine/qtime.h"

namespace {

// Notes what the task thread did, from the thread that did it.
class WatchedTask : public PymTask {
public:
    // Stops the thread while the members below still exist, since OnFinished writes to them when
    // the body ends.
    ~WatchedTask() override { StopThread(); }
    void OnFinished() override {
        finishedOn = Qub::Thread::GetCurrentId();
        runningWhenFinished = IsRunning();
        // Set last, so that a test woken by it finds both values above already stored.
        finished.Set();
    }

    std::atomic<int32_t> finishedOn{0};
    // Starts true, so the false that the test expects can come only from OnFinished.
    std::atomic<bool> runningWhenFinished{true};
    Qub::WEvent finished{false};
};

// A body that reports one line, notes its thread, and runs until cancelled
// when told to.
class Body : public PymTaskThread {
public:
    explicit Body(bool untilCancelled = false) : untilCancelled_(untilCancelled) {}

    std::atomic<int32_t> ranOn{0};
    std::atomic<int32_t> idWhileRunning{0};
    // Points at a flag that must outlive the task, because the task deletes this body when it
    // goes.
    std::atomic<bool>* ended = nullptr;
    Qub::WEvent started{false};

protected:
    void Run() override {
        ranOn = Qub::Thread::GetCurrentId();
        idWhileRunning = ThreadId();
        Task().AddMessage(ResultsLog::kInfo, PropertyRef(), "body ran");
        started.Set();
        while (untilCancelled_ && !Task().IsCancelled()) Qub::Time::Delay(1);
        if (ended) *ended = true;
    }

private:
    bool untilCancelled_;
};

TEST(PymTaskTest, ABodyOnItsThreadEndsByFinishingTheTask) {
    WatchedTask task;
    auto owned = std::make_unique<Body>();
    // The reference stays good after the move, as the task keeps the same object until it is
    // destroyed.
    Body& body = *owned;
    ASSERT_TRUE(task.RunOnThread(std::move(owned)));
    ASSERT_TRUE(task.finished.Wait(10000));

    EXPECT_NE(body.ranOn.load(), Qub::Thread::GetCurrentId());
    EXPECT_EQ(body.idWhileRunning.load(), body.ranOn.load());
    EXPECT_EQ(task.finishedOn.load(), body.ranOn.load());
    EXPECT_FALSE(task.runningWhenFinished.load());
    EXPECT_FALSE(task.IsRunning());
    EXPECT_EQ(body.ThreadId(), 0);
    EXPECT_EQ(task.LineCount(), 1u);
    EXPECT_FALSE(task.RunOnThread(std::make_unique<Body>()));  // one thread per task
}

TEST(PymTaskTest, DestroyingARunningTaskCancelsItAndWaitsForIt) {
    std::atomic<bool> ended{false};
    {
        WatchedTask task;
        auto owned = std::make_unique<Body>(true);
        Body& body = *owned;
        body.ended = &ended;
        ASSERT_TRUE(task.RunOnThread(std::move(owned)));
        ASSERT_TRUE(body.started.Wait(10000));
        EXPECT_TRUE(task.IsRunning());
        EXPECT_FALSE(task.IsCancelled());
    }
    // The body stores this only after its loop has seen the cancel, so true here shows that the
    // destructor waited.
    EXPECT_TRUE(ended.load());
}

TEST(PymTaskTest, InlineTheBodyRunsOnTheCallingThread) {
    PymTask task;
    Body body;
    body.RunInline(task);
    EXPECT_EQ(body.ranOn.load(), Qub::Thread::GetCurrentId());
    EXPECT_EQ(body.idWhileRunning.load(), Qub::Thread::GetCurrentId());
    EXPECT_EQ(body.ThreadId(), 0);
    EXPECT_EQ(task.LineCount(), 1u);
    EXPECT_FALSE(task.IsRunning());
}

// The free space that the query reports, or a volume that cannot be asked.
std::atomic<int64_t> gFreeBytes{-1};

bool FakeFreeSpace(const std::string&, uint64_t& bytes) {
    if (gFreeBytes < 0) return false;
    bytes = uint64_t(gFreeBytes.load());
    return true;
}

class FreeSpaceTest : public ::testing::Test {
protected:
    void SetUp() override { PymSetFreeSpaceQuery(FakeFreeSpace); }
    void TearDown() override {
        PymSetFreeSpaceQuery(nullptr);
        gFreeBytes = -1;
    }
};

// Each limit is tried exactly and one byte below: 50 MiB is 52428800 bytes, 100 MiB is 104857600.
// With 52428800 bytes free the index writer has enough and a task has not.
TEST_F(FreeSpaceTest, TasksNeed100MiBAndTheIndexWriter50MiB) {
    struct Case {
        int64_t bytes;
        bool task;
        bool index;
    } cases[] = {
        {-1, false, false},
        {0, false, false},
        {52428799, false, false},
        {52428800, false, true},
        {104857599, false, true},
        {104857600, true, true},
    };
    PymTaskThread thread;
    for (const Case& c : cases) {
        gFreeBytes = c.bytes;
        EXPECT_EQ(thread.HasEnoughDiskSpace("/anywhere"), c.task) << c.bytes;
        EXPECT_EQ(PymHasFreeDiskSpace("/anywhere"), c.index) << c.bytes;
    }
}

// Stands outside the fixture, so no fake query is set here.
TEST(PymTaskFreeSpace, TheVolumesOwnAnswerIsTheDefault) {
    uint64_t bytes = 0;
    EXPECT_TRUE(PymFreeDiskBytes(".", bytes));
    EXPECT_FALSE(PymTaskThread().HasEnoughDiskSpace("/no such folder/at all"));
}

}  // namespace
