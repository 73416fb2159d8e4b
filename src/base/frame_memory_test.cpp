/*
 * Checks two arenas: FrameMemory for what fits a frame, for alignment, distinct addresses and
 * counters, and for use after freeing; BlockMemory for its rounded shape, its block count and the
 * answers of Free. Each test builds its own arenas, so none depends on another.
 */
#include "base/frame_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "base/block_memory.h"

namespace {

TEST(FrameMemoryTest, AllocFitsTheFrameWithItsAlignment) {
    struct Case {
        size_t size, alignment;
        bool fits;
    };
    // The frame holds 2,048 bytes and alignment costs up to alignment - 1 more: 2,045 + 3 fits
    // exactly, 2,048 + 3 does not, and SIZE_MAX + 7 would wrap to a small number if it were simply
    // added.
    const Case cases[] = {{2048, 1, true}, {2048, 4, false}, {2045, 4, true}, {2049, 1, false}, {SIZE_MAX, 8, false}};
    for (const Case& c : cases) {
        Utils::FrameMemory arena;
        void* p = arena.Alloc(c.size, c.alignment);
        EXPECT_EQ(p != nullptr, c.fits) << c.size << "/" << c.alignment;
        if (p) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u);
        }
    }
}

TEST(FrameMemoryTest, FramesFillInTurnAndFreeAtOnce) {
    Utils::FrameMemory arena;
    std::set<uintptr_t> seen;
    for (int i = 0; i < 1000; ++i) {
        auto* p = static_cast<uint8_t*>(arena.Alloc(24, 8));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        std::memset(p, i, 24);
        seen.insert(reinterpret_cast<uintptr_t>(p));
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(arena.AllocationCount(), 1000u);
    // Each call is charged 24 + 7 = 31 bytes, padding included, so 1,000 calls make 31,000.
    EXPECT_EQ(arena.TotalBytes(), 31000u);
    const char* copy = arena.StrDup("name");
    EXPECT_STREQ(copy, "name");
    EXPECT_EQ(arena.StrDup(nullptr), nullptr);
    arena.FreeFrames();
    EXPECT_EQ(arena.Alloc(1, 1), nullptr);
    arena.Init(4096);
    EXPECT_NE(arena.Alloc(4096, 1), nullptr);
}

TEST(BlockMemoryTest, ShapeIsRoundedAndElementsAreDistinct) {
    Utils::BlockMemory arena;
    EXPECT_EQ(arena.Alloc(), nullptr);
    arena.Init(0, 10, 40);
    EXPECT_EQ(arena.ElementSize(), 12u);
    EXPECT_EQ(arena.ElementsPerBlock(), 64u);
    EXPECT_EQ(arena.BitmapWordsPerBlock(), 2u);
    std::set<void*> elements;
    // Two blocks of 64 hold 128 elements, so 130 need a third.
    for (int i = 0; i < 130; ++i) elements.insert(arena.Alloc());
    EXPECT_EQ(elements.size(), 130u);
    EXPECT_EQ(arena.BlockCount(), 3u);
    int outside = 0;
    EXPECT_FALSE(arena.Free(&outside));
    void* first = *elements.begin();
    EXPECT_TRUE(arena.Free(first));
    // A second Free of the same element is refused.
    EXPECT_FALSE(arena.Free(first));
    for (void* e : elements)
        if (e != first) {
            EXPECT_TRUE(arena.Free(e));
        }
    EXPECT_EQ(arena.InUse(), 0u);
    EXPECT_LT(arena.BlockCount(), 3u);  // with no reserve asked for, emptied blocks go back
    arena.FreeBlocks();
    EXPECT_EQ(arena.BlockCount(), 0u);
    EXPECT_EQ(arena.ElementSize(), 0u);
}

}  // namespace
