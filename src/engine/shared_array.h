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
#include <new>
#include <type_traits>
#include <utility>

namespace Qub {

template <typename T>
class SharedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "shared arrays hold plain elements");

public:
    SharedArray() = default;
    // A new block of count zeroed elements, held by this holder.
    explicit SharedArray(size_t count) : block_(count ? new Block(count, true) : nullptr) {}
    // A new block of count elements left unset, for a holder that writes them all.
    struct Unset {};
    SharedArray(size_t count, Unset) : block_(count ? new Block(count, false) : nullptr) {}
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
    T& operator[](size_t i) { return block_->elements.get()[i]; }
    const T& operator[](size_t i) const { return block_->elements.get()[i]; }

private:
    struct Block {
        // Plain storage, so that unset elements are not even default-initialised
        // (their member initialisers would write them all).
        Block(size_t n, bool zeroed) : count(n), elements(Allocate(n)) {
            if (zeroed) std::uninitialized_value_construct_n(elements.get(), n);
        }
        static T* Allocate(size_t n) {
            if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
            return static_cast<T*>(::operator new[](n * sizeof(T)));
        }
        struct Free {
            void operator()(T* p) const { ::operator delete[](p); }
        };
        std::atomic<int32_t> refs{1};
        size_t count;
        std::unique_ptr<T, Free> elements;
    };

    Block* block_ = nullptr;
};

}  // namespace Qub
