#include "assetdb/kuid_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

[[noreturn]] void ExitZeroWhenTheRootIsThePlaceholderUntilSet() {
    std::string before;
    std::string after;
    PymGetKuidSettingsRoot(before);
    PymSetKuidSettingsRoot("/installations/one");
    PymGetKuidSettingsRoot(after);
    std::exit(before == "-foobar-" && after == "/installations/one" ? 0 : 1);
}

// The settings root belongs to the process and, once set, stays set: the
// test runs in a fresh process of this binary, which finds it unset whatever
// ran before, and leaves it unset here.
TEST(KuidSettingsTest, RootIsThePlaceholderUntilSet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitZeroWhenTheRootIsThePlaceholderUntilSet(), testing::ExitedWithCode(0), "");
}

TEST(KuidSettingsTest, UnknownVolumeCountsAsFull) {
    EXPECT_FALSE(PymHasFreeDiskSpace("/no such folder/at all"));
}

}  // namespace
