// Block list: a ring of fixed-size blocks, each {next, previous, count,
// entries}. Entries never move between blocks; insertion order is kept.
// Readers on several threads may share a list while nobody changes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace Qub {

template <typename T, int N = 13>
class DynamicArray {
public:
    struct Block {
        Block* next;
        Block* prev;
        int32_t count;
        // Entries in the blocks before this one, while the list's bases are valid.
        std::atomic<size_t> base;
        alignas(T) unsigned char storage[sizeof(T) * N];
        T* Entry(int i) { return std::launder(reinterpret_cast<T*>(storage) + i); }
    };

    class Iterator {
    public:
        Iterator() = default;
        Iterator(T* entry, const DynamicArray* list, Block* block) : entry_(entry), list_(list), block_(block) {}
        T* Get() const { return entry_; }
        T& operator*() const { return *entry_; }
        T* operator->() const { return entry_; }
        bool AtEnd() const { return entry_ == nullptr; }
        bool operator==(const Iterator& o) const { return entry_ == o.entry_; }
        bool operator!=(const Iterator& o) const { return entry_ != o.entry_; }
        Iterator& operator++() { return Advance(1); }
        Block* CurrentBlock() const { return block_; }
        int Slot() const { return static_cast<int>(entry_ - block_->Entry(0)); }

        // Moves n entries (negative: backwards) across blocks in ring order;
        // passing either end gives the end iterator.
        Iterator& Advance(int64_t n) {
            if (n < 0) return Retreat(-n);
            while (entry_ && n > 0) {
                int64_t slot = Slot();
                int64_t left = block_->count - 1 - slot;
                if (n <= left) {
                    entry_ += n;
                    return *this;
                }
                n -= left + 1;
                Block* next = block_->next;
                if (next == list_->first_) {
                    *this = Iterator();
                    return *this;
                }
                block_ = next;
                entry_ = block_->Entry(0);
            }
            return *this;
        }
        Iterator& Retreat(int64_t n) {
            if (n < 0) return Advance(-n);
            while (entry_ && n > 0) {
                int64_t slot = Slot();
                if (n <= slot) {
                    entry_ -= n;
                    return *this;
                }
                n -= slot + 1;
                if (block_ == list_->first_) {
                    *this = Iterator();
                    return *this;
                }
                block_ = block_->prev;
                entry_ = block_->Entry(block_->count - 1);
            }
            return *this;
        }

    private:
        T* entry_ = nullptr;
        const DynamicArray* list_ = nullptr;
        Block* block_ = nullptr;
    };

    DynamicArray() = default;
    DynamicArray(const DynamicArray& other) { for (const T& v : other) PushBack(v); }
    DynamicArray& operator=(const DynamicArray& other) {
        if (this != &other) {
            Clear();
            for (const T& v : other) PushBack(v);
        }
        return *this;
    }
    DynamicArray(DynamicArray&& other) noexcept : first_(other.first_), count_(other.count_) {
        other.first_ = nullptr;
        other.count_ = 0;
        ForgetBases();
        other.ForgetBases();
    }
    DynamicArray& operator=(DynamicArray&& other) noexcept {
        if (this != &other) {
            Clear();
            std::swap(first_, other.first_);
            std::swap(count_, other.count_);
            ForgetBases();
            other.ForgetBases();
        }
        return *this;
    }
    ~DynamicArray() { Clear(); }

    // Appends; gives the slot index within its block.
    template <typename... Args>
    int PushBack(Args&&... args) {
        Block* last = first_ ? first_->prev : nullptr;
        if (!last || last->count == N) last = NewBlockAtEnd();
        int slot = last->count;
        new (last->Entry(slot)) T(std::forward<Args>(args)...);
        ++last->count;
        ++count_;
        return slot;
    }

    size_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }

    Iterator Begin() const { return first_ ? Iterator(first_->Entry(0), this, first_) : Iterator(); }
    Iterator End() const { return Iterator(); }
    // The last entry, or the end for an empty list.
    Iterator Last() const {
        if (!first_) return Iterator();
        Block* last = first_->prev;
        return Iterator(last->Entry(last->count - 1), this, last);
    }

    // The entry at a running index across blocks, or null past the end.
    // The search starts from the block of the previous call, so a loop over
    // the indices in order stays linear; after an erase the blocks are
    // counted once more.
    T* At(size_t index) const {
        if (index >= count_) return nullptr;
        if (!basesValid_.load(std::memory_order_acquire)) NumberBlocks();
        Block* block = cursor_.load(std::memory_order_relaxed);
        if (!block || block->base.load(std::memory_order_relaxed) > index) block = first_;
        size_t base = block->base.load(std::memory_order_relaxed);
        while (index >= base + static_cast<size_t>(block->count)) {
            base += static_cast<size_t>(block->count);
            block = block->next;
        }
        cursor_.store(block, std::memory_order_relaxed);
        return block->Entry(static_cast<int>(index - base));
    }

    // Removes the entry keeping order; gives the following entry or the end.
    Iterator Erase(Iterator it) {
        Block* block = it.CurrentBlock();
        int slot = it.Slot();
        T* entries = block->Entry(0);
        for (int i = slot; i + 1 < block->count; ++i) entries[i] = std::move(entries[i + 1]);
        block->Entry(block->count - 1)->~T();
        --block->count;
        --count_;
        ForgetBases();
        if (slot < block->count) return Iterator(block->Entry(slot), this, block);
        return AfterBlock(block);
    }

    // Removes the entry by moving its block's last entry into its slot.
    Iterator EraseUnordered(Iterator it) {
        Block* block = it.CurrentBlock();
        int slot = it.Slot();
        int last = block->count - 1;
        if (slot != last) *block->Entry(slot) = std::move(*block->Entry(last));
        block->Entry(last)->~T();
        --block->count;
        --count_;
        ForgetBases();
        if (slot < block->count) return Iterator(block->Entry(slot), this, block);
        return AfterBlock(block);
    }

    template <typename V>
    Iterator Find(const V& value) const {
        for (Iterator it = Begin(); !it.AtEnd(); ++it)
            if (*it == value) return it;
        return End();
    }

    // Destroys every entry and frees every block.
    void Clear() {
        while (first_) {
            Block* block = first_;
            for (int i = 0; i < block->count; ++i) block->Entry(i)->~T();
            Unlink(block);
        }
        count_ = 0;
        ForgetBases();
    }

    size_t BlockCount() const {
        size_t n = 0;
        if (first_) {
            Block* b = first_;
            do {
                ++n;
                b = b->next;
            } while (b != first_);
        }
        return n;
    }

    // Range-for support in ring order.
    class RangeIterator {
    public:
        explicit RangeIterator(Iterator it) : it_(it) {}
        T& operator*() const { return *it_; }
        RangeIterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator!=(const RangeIterator& o) const { return it_ != o.it_; }

    private:
        Iterator it_;
    };
    RangeIterator begin() const { return RangeIterator(Begin()); }
    RangeIterator end() const { return RangeIterator(End()); }

private:
    Block* NewBlockAtEnd() {
        Block* block = static_cast<Block*>(::operator new(sizeof(Block)));
        block->count = 0;
        new (&block->base) std::atomic<size_t>(count_);
        if (!first_) {
            block->next = block->prev = block;
            first_ = block;
        } else {
            Block* last = first_->prev;
            block->prev = last;
            block->next = first_;
            last->next = block;
            first_->prev = block;
        }
        return block;
    }

    // Frees a block whose entries are gone.
    void Unlink(Block* block) {
        if (block->next == block) {
            first_ = nullptr;
        } else {
            block->prev->next = block->next;
            block->next->prev = block->prev;
            if (first_ == block) first_ = block->next;
        }
        block->base.~atomic();
        ::operator delete(block);
    }

    void ForgetBases() {
        cursor_.store(nullptr, std::memory_order_relaxed);
        basesValid_.store(false, std::memory_order_relaxed);
    }

    // Readers that meet invalid bases may number the blocks at the same time;
    // they store the same values.
    void NumberBlocks() const {
        size_t base = 0;
        if (Block* block = first_) {
            do {
                block->base.store(base, std::memory_order_relaxed);
                base += static_cast<size_t>(block->count);
                block = block->next;
            } while (block != first_);
        }
        basesValid_.store(true, std::memory_order_release);
    }

    // The first entry after block (freeing block when it is empty), or the end.
    Iterator AfterBlock(Block* block) {
        Block* next = block->next;
        bool wasLast = next == first_;
        if (block->count == 0) {
            Unlink(block);
            if (!first_) return End();
        }
        if (wasLast) return End();
        return Iterator(next->Entry(0), this, next);
    }

    Block* first_ = nullptr;
    size_t count_ = 0;
    mutable std::atomic<Block*> cursor_{nullptr};
    mutable std::atomic<bool> basesValid_{true};
};

// The engine's second block-list template behaves the same here.
template <typename T, int N = 13>
using FastDynamicArray = DynamicArray<T, N>;

}  // namespace Qub
