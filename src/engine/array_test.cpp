/*
 * Checks how Qub::Array picks its capacity when adding and reserving, and that growth keeps the
 * elements and Destroy frees the block.
 */
#include "engine/array.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ArrayTest, CapacityGrowsInStepsAndKeepsElements) {
    Qub::Array<int> array;
    array.Add(0);
    EXPECT_EQ(array.Capacity(), 128u);
    for (int i = 1; i < 128; ++i) array.Add(i);
    EXPECT_EQ(array.Capacity(), 128u);
    array.Add(128);
    EXPECT_EQ(array.Capacity(), 256u);
    for (int i = 0; i < 129; ++i) ASSERT_EQ(array[i], i);

    Qub::Array<std::string, 10> names;
    names.Reserve(3);
    EXPECT_EQ(names.Capacity(), 3u);
    // Reserve took exactly 3; the fourth Add finds the array full and takes max(10, 2 * 3) = 10.
    for (int i = 0; i < 4; ++i) names.Add(std::to_string(i));
    EXPECT_EQ(names.Capacity(), 10u);
    names.Reserve(5);
    EXPECT_EQ(names.Capacity(), 10u);
    names.Destroy();
    EXPECT_EQ(names.Count(), 0u);
    EXPECT_EQ(names.Capacity(), 0u);
}

}  // namespace
