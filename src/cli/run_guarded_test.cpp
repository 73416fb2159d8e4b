#include "cli/run_guarded.h"

#include <csignal>
#include <gtest/gtest.h>

#include "base/log.h"

namespace {

TEST(RunGuardedDeathTest, EscapingExceptionEndsTheProcessWithMinus100) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunGuarded([]() -> bool { LogFatal("Test> impossible %d", 1); }), testing::ExitedWithCode(156), "");
    EXPECT_EXIT(RunGuarded([]() -> bool { throw 42; }), testing::ExitedWithCode(156), "");
}

TEST(RunGuardedDeathTest, ProcessorFaultEndsTheProcessWithMinus100) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunGuarded([]() -> bool {
                    std::raise(SIGSEGV);
                    return false;
                }),
                testing::ExitedWithCode(156), "");
}

TEST(RunGuarded, ResultPassesThrough) {
    EXPECT_TRUE(RunGuarded([] { return true; }));
    EXPECT_FALSE(RunGuarded([] { return false; }));
}

}  // namespace
