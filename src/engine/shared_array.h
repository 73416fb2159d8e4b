// A shared, reference-counted block of plain elements {reference count,
// element count, elements}: the storage of vertex, normal and index data that
// geometry chunks share. Copying a holder shares the block; the last holder
// frees it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace Qub {

template <typename T>
class SharedArray {
    static_assert(std::is_trivially_copyable_v<T>, "shared arrays hold plain elements");

public:
    SharedArray() = default;
    // A new block of count zeroed elements, held by this holder.
    explicit SharedArray(size_t count) : block_(count ? new Block(count) : nullptr) {}
    SharedArray(const SharedArray& other) : block_(other.block_) {
        if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedArray(SharedArray&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedArray& operator=(const SharedArray& other) {
        if (block_ != other.block_) {
            if (other.block_) other.block_->refs.fetch_add(1, std::memory_order_relaxed);
            Release();
            block_ = other.block_;
        }
        return *this;
    }
    SharedArray& operator=(SharedArray&& other) noexcept {
        if (this != &other) {
            Release();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    ~SharedArray() { Release(); }

    // Drops this holder's reference; true when that freed the block.
    bool Release() {
        Block* block = std::exchange(block_, nullptr);
        if (!block || block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
        delete block;
        return true;
    }

    // A new block of count elements holding the first min(count, Size())
    // elements of this one (the rest zeroed).
    SharedArray Resized(size_t count) const {
        SharedArray copy(count);
        size_t keep = std::min(count, Size());
        if (keep) std::memcpy(copy.Data(), Data(), keep * sizeof(T));
        return copy;
    }
    // An unshared copy of the block.
    SharedArray Duplicate() const { return Resized(Size()); }

    size_t Size() const { return block_ ? block_->count : 0; }
    // Holders of the block; 0 for an empty holder.
    int32_t ShareCount() const { return block_ ? block_->refs.load(std::memory_order_relaxed) : 0; }
    bool IsSameBlock(const SharedArray& other) const { return block_ == other.block_; }
    explicit operator bool() const { return block_ != nullptr; }

    T* Data() { return block_ ? block_->elements.get() : nullptr; }
    const T* Data() const { return block_ ? block_->elements.get() : nullptr; }
    T& operator[](size_t i) { return block_->elements[i]; }
    const T& operator[](size_t i) const { return block_->elements[i]; }

private:
    struct Block {
        explicit Block(size_t n) : count(n), elements(new T[n]()) {}
        std::atomic<int32_t> refs{1};
        size_t count;
        std::unique_ptr<T[]> elements;
    };

    Block* block_ = nullptr;
};

}  // namespace Qub
