/*
 * Compares the checksums with the known CRC-32 of "abc", which "ABC" must also give once
 * lower-cased, and checks the path separators.
 */
#include "scriptc/checksum.h"

#include <gtest/gtest.h>

namespace GSCompiler {
namespace {

TEST(Checksum, Crc32AndFileNames) {
    EXPECT_EQ(Crc32("abc", 3), 0x352441C2u);
    EXPECT_EQ(Crc32("", 0), 0u);
    EXPECT_EQ(Crc32LowerName("Player.GS"), Crc32LowerName("player.gs"));
    EXPECT_EQ(Crc32LowerName("ABC"), 0x352441C2u);
}

// A path that ends in a separator, such as "dir/", gives an empty name.
TEST(Checksum, StripDirectory) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {{"c:\\scripts\\a.gs", "a.gs"}, {"lib/b.gs", "b.gs"}, {"x:c.gs", "c.gs"}, {"plain.gs", "plain.gs"}, {"dir/", ""}};
    for (const Case& c : cases) EXPECT_EQ(StripDirectory(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace GSCompiler
