/*
 * Checks a list stored in fixed-size blocks: when blocks appear and vanish, how iterators step
 * over their borders, and what erasing does to order and indexed access. Each test fills a list
 * past its first block with PushBack, then compares values, counts and AtEnd. The erasing loops go
 * on from the iterator that Erase returns.
 */
#include "engine/dynamic_array.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(DynamicArrayTest, BlocksGrowAndShrink) {
    Qub::DynamicArray<int, 13> list;
    // Fourteen entries fill one block of 13 and leave a single one in a second, so erasing that
    // entry must drop its block.
    for (int i = 0; i < 14; ++i) list.PushBack(i);
    EXPECT_EQ(list.BlockCount(), 2u);
    auto it = list.Begin();
    it.Advance(13);
    EXPECT_EQ(*it, 13);
    EXPECT_TRUE(list.Erase(it).AtEnd());
    EXPECT_EQ(list.BlockCount(), 1u);
    for (auto e = list.Begin(); !e.AtEnd();) e = list.Erase(e);
    EXPECT_EQ(list.BlockCount(), 0u);
    EXPECT_TRUE(list.Begin().AtEnd());
}

TEST(DynamicArrayTest, IteratorMovesAcrossBlocks) {
    Qub::DynamicArray<int, 13> list;
    for (int i = 0; i < 20; ++i) list.PushBack(i);
    auto it = list.Begin();
    it.Advance(13);
    EXPECT_EQ(*it, 13);
    auto back = it;
    back.Retreat(1);
    EXPECT_EQ(*back, 12);
    // From index 13, 14 steps back pass the first entry, and the iterator then reports the end.
    it.Retreat(14);
    EXPECT_TRUE(it.AtEnd());
    auto far = list.Begin();
    far.Advance(20);
    EXPECT_TRUE(far.AtEnd());
    auto neg = list.Begin();
    neg.Advance(19).Advance(-19);
    EXPECT_EQ(*neg, 0);
}

TEST(DynamicArrayTest, EraseInFirstBlockMovesLaterEntriesDown) {
    Qub::DynamicArray<std::string, 4> list;
    for (const char* s : {"a", "b", "c", "d", "e"}) list.PushBack(s);
    auto next = list.Erase(list.Find(std::string("b")));
    EXPECT_EQ(*next, "c");
    std::string joined;
    for (const std::string& s : list) joined += s;
    EXPECT_EQ(joined, "acde");
    // Emptying the first block makes the next block first.
    list.Erase(list.Find(std::string("a")));
    list.Erase(list.Find(std::string("c")));
    list.Erase(list.Find(std::string("d")));
    EXPECT_EQ(*list.Begin(), "e");
    EXPECT_EQ(list.BlockCount(), 1u);
}

TEST(DynamicArrayTest, IndexedAccessAfterErasesAndFromManyReaders) {
    Qub::DynamicArray<int, 13> list;
    for (int i = 0; i < 1000; ++i) list.PushBack(i);
    // Erase every entry divisible by 3 in the middle of indexed reads.
    for (auto it = list.Begin(); !it.AtEnd();) it = (*it % 3 == 0) ? list.Erase(it) : it.Advance(1);
    ASSERT_EQ(list.Count(), 666u);
    // The survivors run 1, 2, 4, 5, 7, 8, so index 5 gives 5 + 2 + 1 = 8.
    for (size_t i = 0; i < list.Count(); ++i) ASSERT_EQ(*list.At(i), static_cast<int>(i + i / 2 + 1)) << i;
    EXPECT_EQ(list.At(666), nullptr);
    EXPECT_EQ(*list.At(5), 8);  // a step back from the cursor
    std::vector<std::thread> readers;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&list, &wrong, t] {
            // Each reader has its own start and stride (t = 2 starts at 194, step 3) and counts
            // into its own element of wrong, so the counters need no lock.
            for (int round = 0; round < 50; ++round)
                for (size_t i = (t * 97) % 666; i < 666; i += 1 + t)
                    if (*list.At(i) != static_cast<int>(i + i / 2 + 1)) ++wrong[t];
        });
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
