/*
 * Hands out zeroed elements of one size from larger blocks and marks each in its block's bitmap.
 * Alloc stays with a current block until that is full, while Free finds the owning block through a
 * map ordered by start address. The counts per block and for the arena change together with the
 * bits, and Free uses them to decide whether an emptied block is kept. No lock is taken, so
 * threads sharing an arena must serialise their calls.
 */
#include "base/block_memory.h"

#include <cstring>

namespace Utils {

void BlockMemory::Init(uint32_t blockLimit, uint32_t elementSize, uint32_t elementsPerBlock) {
    // Must come first, because it also clears the shape set below.
    FreeBlocks();
    blockLimit_ = blockLimit;
    elementSize_ = (elementSize + 3) / 4 * 4;
    // 33 elements become 64, so no bitmap word is partly used and a clear bit always stands for a
    // real element.
    perBlock_ = (elementsPerBlock + 31) / 32 * 32;
}

BlockMemory::Block* BlockMemory::AddBlock() {
    auto block = std::make_unique<Block>();
    block->elements.reset(new uint8_t[static_cast<size_t>(elementSize_) * perBlock_]);
    block->bitmap.assign(perBlock_ / 32, 0);
    Block* raw = block.get();
    byAddress_[raw->elements.get()] = raw;
    blocks_.push_back(std::move(block));
    return raw;
}

void* BlockMemory::Alloc() {
    if (elementSize_ == 0 || perBlock_ == 0) return nullptr;
    if (!current_ || current_->used == perBlock_) {
        current_ = nullptr;
        for (const auto& block : blocks_)
            if (block->used < perBlock_ && (!current_ || block->used > current_->used)) current_ = block.get();
        if (!current_) current_ = AddBlock();
    }
    Block* block = current_;
    for (uint32_t w = 0; w < block->bitmap.size(); ++w) {
        uint32_t word = block->bitmap[w];
        // A full word must be skipped, as __builtin_ctz is undefined for 0. For the word 0x7 the
        // lowest clear bit is 3, giving element w * 32 + 3.
        if (word == 0xFFFFFFFFu) continue;
        uint32_t bit = static_cast<uint32_t>(__builtin_ctz(~word));
        block->bitmap[w] |= 1u << bit;
        ++block->used;
        ++inUse_;
        uint8_t* element = block->elements.get() + static_cast<size_t>(w * 32 + bit) * elementSize_;
        std::memset(element, 0, elementSize_);
        return element;
    }
    return nullptr;  // unreachable: the block had room
}

bool BlockMemory::Free(void* element) {
    auto* p = static_cast<uint8_t*>(element);
    // Finds the first block starting after p, so the one before it is the only block that can
    // contain p.
    auto it = byAddress_.upper_bound(p);
    if (it == byAddress_.begin()) return false;
    --it;
    Block* block = it->second;
    size_t offset = static_cast<size_t>(p - it->first);
    if (offset >= static_cast<size_t>(elementSize_) * perBlock_ || offset % elementSize_ != 0) return false;
    size_t index = offset / elementSize_;
    uint32_t mask = 1u << (index % 32);
    uint32_t& word = block->bitmap[index / 32];
    // A clear bit means the element is not in use, so a second free fails without touching the
    // counts.
    if (!(word & mask)) return false;
    word &= ~mask;
    --block->used;
    --inUse_;
    // Free elements outside this block, meaningful only once it is empty; otherwise the
    // subtraction can wrap. With 3 blocks of 32 and 40 elements in use, 96 - 40 - 32 = 24, so a
    // limit of 16 releases the block and a limit of 24 keeps it.
    size_t freeElsewhere = blocks_.size() * perBlock_ - inUse_ - perBlock_;
    if (block->used == 0 && freeElsewhere > blockLimit_) ReleaseBlock(block);
    return true;
}

void BlockMemory::ReleaseBlock(Block* block) {
    if (current_ == block) current_ = nullptr;
    // The key is read from the block, so this must precede the erase below that destroys it.
    byAddress_.erase(block->elements.get());
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
        if (it->get() == block) {
            blocks_.erase(it);
            break;
        }
}

void BlockMemory::FreeBlocks() {
    blocks_.clear();
    byAddress_.clear();
    current_ = nullptr;
    blockLimit_ = 0;
    elementSize_ = 0;
    perBlock_ = 0;
    inUse_ = 0;
}

}  // namespace Utils
