/*
 * Pins down the checksum's edge cases, since stored "fcid" texts stay comparable only while the
 * mixing gives the same results.
 */
#include "assetdb/package_checksum.h"

#include <gtest/gtest.h>

namespace {

TEST(PackageChecksum, CoversWholeWordsOnly) {
    const unsigned char seven[7] = {1, 2, 3, 4, 9, 9, 9};
    const unsigned char four[4] = {1, 2, 3, 4};
    PackageChecksum a = PackageDataChecksum(seven, sizeof seven);
    EXPECT_EQ(a.length, 4u);
    EXPECT_EQ(a, PackageDataChecksum(four, sizeof four));
    // Three bytes hold no whole word, so the sum stays 0 and is not raised to 1.
    EXPECT_EQ(PackageDataChecksum(seven, 3), PackageChecksumZero());
}

// Words 1, 2 give (128 + 2) * 128 = 16640, while 2, 1 give (256 + 1) * 128 = 32896.
TEST(PackageChecksum, DependsOnWordOrder) {
    const unsigned char ab[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    const unsigned char ba[8] = {2, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_NE(PackageDataChecksum(ab, 8).sum, PackageDataChecksum(ba, 8).sum);
}

TEST(PackageChecksum, ZeroSumOfRealDataStandsAsOne) {
    const unsigned char zeros[8] = {};
    EXPECT_EQ(PackageDataChecksum(zeros, 8).sum, 1u);
}

TEST(PackageChecksum, AddAndText) {
    PackageChecksum sum = PackageChecksumAdd({0xFFFFFFFFu, 8}, {2, 4});
    EXPECT_EQ(sum.sum, 1u);
    EXPECT_EQ(sum.length, 12u);
    EXPECT_STREQ(PackageChecksumText({0xFFFFFFFEu, 12}).c_str(), "12:-2");
}

}  // namespace
