#include "net/fetchery.h"

#include <gtest/gtest.h>

#include "engine/qtime.h"

namespace {

TEST(PymFetchery, ThreadStartsOnceAndStops) {
    PymFetchery::StartThread();
    EXPECT_TRUE(PymFetchery::IsThreadRunning());
    PymFetchery::StartThread();  // a running thread is kept
    EXPECT_TRUE(PymFetchery::IsThreadRunning());
    uint64_t before = Qub::Time::Ms();
    PymFetchery::Stop();
    EXPECT_FALSE(PymFetchery::IsThreadRunning());
    // Stopping cuts the poll interval short.
    EXPECT_LT(Qub::Time::Ms() - before, 400u);
    PymFetchery::Stop();  // stopping a stopped client is harmless
    EXPECT_FALSE(PymFetchery::IsThreadRunning());
}

TEST(PymFetchery, ResetRestartsWithAFreshListing) {
    PymFetchery::Reset();
    EXPECT_TRUE(PymFetchery::IsThreadRunning());
    EXPECT_STREQ(PymFetchery::LastReceivedFile().c_str(), "0");
    EXPECT_EQ(PymFetchery::LastSearchTime(), 0u);
    EXPECT_EQ(PymFetchery::QueuedUrls().Count(), 0u);
    EXPECT_FALSE(PymFetchery::IsSearchPending());
    EXPECT_FALSE(PymFetchery::RequestSearch());  // no search runs yet
    EXPECT_TRUE(PymFetchery::IsSearchPending());
    PymFetchery::Reset();
    EXPECT_FALSE(PymFetchery::IsSearchPending());
    PymFetchery::Stop();
}

}  // namespace
