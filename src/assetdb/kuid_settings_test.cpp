#include "assetdb/kuid_settings.h"

#include <gtest/gtest.h>

namespace {

TEST(KuidSettingsTest, RootIsThePlaceholderUntilSet) {
    std::string root;
    ASSERT_TRUE(PymGetKuidSettingsRoot(root));
    EXPECT_EQ(root, "-foobar-");
    PymSetKuidSettingsRoot("/installations/one");
    ASSERT_TRUE(PymGetKuidSettingsRoot(root));
    EXPECT_EQ(root, "/installations/one");
}

TEST(KuidSettingsTest, UnknownVolumeCountsAsFull) {
    EXPECT_FALSE(PymHasFreeDiskSpace("/no such folder/at all"));
}

}  // namespace
