/*
 * Runs throwing, faulting and stack-exhausting bodies under RunGuarded in child processes and
 * checks the exit status of each, then checks that a normal result comes back unchanged.
 */
#include "cli/run_guarded.h"

#include <csignal>
#include <gtest/gtest.h>

#include "base/log.h"
#include "engine/thread.h"

namespace {

TEST(RunGuardedDeathTest, EscapingExceptionEndsTheProcessWithMinus100) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An exit status keeps only the low eight bits, so -100 is seen as 256 - 100 = 156.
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

// Being volatile, it must be read on each call, so the compiler cannot settle the condition in
// advance.
volatile bool gDeeper = true;

// Recursion the compiler cannot fold into a loop, until the stack runs out.
int Overflow(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    // Reading frame[0] after the inner call keeps each frame alive, which rules out a tail call.
    return gDeeper ? Overflow(depth + 1) + frame[0] : 0;
}

TEST(RunGuardedDeathTest, StackOverflowEndsTheProcessWithMinus100) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunGuarded([]() -> bool { return Overflow(0) != 0; }), testing::ExitedWithCode(156), "");
    // On an engine thread too.
    EXPECT_EXIT(RunGuarded([]() -> bool {
                    Qub::Thread thread([] { Overflow(0); });
                    thread.Join();
                    return false;
                }),
                testing::ExitedWithCode(156), "");
}

TEST(RunGuarded, ResultPassesThrough) {
    EXPECT_TRUE(RunGuarded([] { return true; }));
    EXPECT_FALSE(RunGuarded([] { return false; }));
}

}  // namespace
