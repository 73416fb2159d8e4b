// Utils::BlockMemory: an arena of fixed-size elements kept in blocks, each
// with an occupancy bitmap. Element sizes are rounded up to a multiple of 4
// bytes and block sizes to a multiple of 32 elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Utils {

class BlockMemory {
public:
    BlockMemory() = default;
    ~BlockMemory() { FreeBlocks(); }
    BlockMemory(const BlockMemory&) = delete;
    BlockMemory& operator=(const BlockMemory&) = delete;

    // Frees any blocks and sets the shape; no block is made yet. blockLimit is
    // the number of free elements the arena keeps in reserve before it gives
    // an emptied block back.
    void Init(uint32_t blockLimit, uint32_t elementSize, uint32_t elementsPerBlock);
    // A zeroed element, from the fullest block that has room (a new block
    // when none has); null before Init.
    void* Alloc();
    // Gives the element back; false when it is not one of this arena's elements in use.
    bool Free(void* element);
    // Frees every block; all counters 0.
    void FreeBlocks();

    uint32_t ElementSize() const { return elementSize_; }
    uint32_t ElementsPerBlock() const { return perBlock_; }
    uint32_t BitmapWordsPerBlock() const { return perBlock_ / 32; }
    uint32_t BlockLimit() const { return blockLimit_; }
    size_t BlockCount() const { return blocks_.size(); }
    size_t InUse() const { return inUse_; }

private:
    struct Block {
        std::unique_ptr<uint8_t[]> elements;
        std::vector<uint32_t> bitmap;  // one bit per element, set while in use
        uint32_t used = 0;
    };
    Block* AddBlock();
    void ReleaseBlock(Block* block);

    std::vector<std::unique_ptr<Block>> blocks_;
    std::map<const uint8_t*, Block*> byAddress_;  // block element memory by start
    Block* current_ = nullptr;
    uint32_t blockLimit_ = 0;
    uint32_t elementSize_ = 0;
    uint32_t perBlock_ = 0;
    size_t inUse_ = 0;
};

}  // namespace Utils
