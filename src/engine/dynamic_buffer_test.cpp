/*
 * Writes and reads a byte buffer at moved positions and checks the bytes, counts and position that
 * result.
 */
#include "engine/dynamic_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DynamicBufferTest, WritesOverwriteExtendAndFillGapsWithZeros) {
    Qub::DynamicBuffer buffer(0, 512);
    buffer.Write("abcdef", 6);
    buffer.SetPosition(2);
    // Position 2 plus 5 bytes ends at 7, past the 6 present.
    buffer.Write("XYZWV", 5);
    EXPECT_EQ(buffer.View(), "abXYZWV");
    buffer.SetPosition(9);
    buffer.Write("!", 1);
    // The explicit length 10 keeps the two zero bytes, where a plain literal would stop.
    EXPECT_EQ(buffer.View(), std::string("abXYZWV\0\0!", 10));
    EXPECT_EQ(buffer.Position(), 10u);
}

TEST(DynamicBufferTest, ReadsStopAtTheEndOfTheData) {
    Qub::DynamicBuffer buffer;
    buffer.Write("hello", 5);
    buffer.SetPosition(3);
    char out[8] = {};
    EXPECT_EQ(buffer.Read(out, sizeof out), 2u);
    EXPECT_EQ(std::string(out, 2), "lo");
    EXPECT_EQ(buffer.Read(out, sizeof out), 0u);
    buffer.SetPosition(100);
    EXPECT_EQ(buffer.Read(out, sizeof out), 0u);
    buffer.Clear();
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_EQ(buffer.Position(), 0u);
}

}  // namespace
