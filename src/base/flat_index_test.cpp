/*
 * Checks FlatIndex against a std::map that gets the same inserts and erases, under a hash that
 * makes keys collide heavily.
 */
#include "base/flat_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

namespace {

// Crowds keys onto few homes, so that probe runs are long and wrap around.
struct CrowdingHash {
    // After masking, every key starts in one of the last three slots: in a table of 16, keys 0, 1
    // and 2 start at 15, 14 and 13.
    size_t operator()(int key) const { return SIZE_MAX - static_cast<size_t>(key % 3); }
};

TEST(FlatIndexTest, ErasesInsideLongProbeRunsKeepEveryOtherKey) {
    FlatIndex<int, int, CrowdingHash> index;
    std::map<int, int> model;
    for (int k = 0; k < 200; ++k) {
        EXPECT_TRUE(index.TryEmplace(k, k * 10).second);
        model[k] = k * 10;
    }
    EXPECT_FALSE(index.TryEmplace(5, 0).second);
    for (int k = 0; k < 200; k += 3) {
        EXPECT_TRUE(index.Erase(k));
        model.erase(k);
    }
    EXPECT_FALSE(index.Erase(0));
    // Keys 200 to 219 were never inserted.
    for (int k = 0; k < 220; ++k) {
        const int* v = index.Find(k);
        auto m = model.find(k);
        if (m == model.end()) {
            EXPECT_EQ(v, nullptr) << k;
        } else {
            ASSERT_NE(v, nullptr) << k;
            EXPECT_EQ(*v, m->second);
        }
    }
    EXPECT_EQ(index.Size(), model.size());
    index.Clear();
    EXPECT_EQ(index.Find(1), nullptr);
}

}  // namespace
