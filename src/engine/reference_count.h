// Intrusive reference count: an object starts with one reference and deletes
// itself when the last one is released. AutoReference holds one reference;
// AutoReferenceArray is a shared, counted array of references.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace Qub {

class ReferenceCount {
public:
    ReferenceCount() = default;
    ReferenceCount(const ReferenceCount&) = delete;
    ReferenceCount& operator=(const ReferenceCount&) = delete;

    void AddReference() { refs_.fetch_add(1, std::memory_order_relaxed); }
    // True when this released the last reference and the object was deleted.
    bool ReleaseReference() {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
            return true;
        }
        return false;
    }
    int32_t ReferenceCountValue() const { return refs_.load(std::memory_order_relaxed); }

protected:
    virtual ~ReferenceCount() = default;

private:
    std::atomic<int32_t> refs_{1};
};

// Holds one reference to a counted object (any class with AddReference and
// ReleaseReference); copying shares it, destruction releases it.
template <typename T>
class AutoReference {
public:
    AutoReference() = default;
    // Shares the object: one more reference.
    explicit AutoReference(T* object) : p_(object) {
        if (p_) p_->AddReference();
    }
    AutoReference(const AutoReference& other) : AutoReference(other.p_) {}
    AutoReference(AutoReference&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    // Takes over the reference of a holder of a derived class.
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    AutoReference(AutoReference<U>&& other) noexcept : p_(other.Detach()) {}  // NOLINT: implicit, as for pointers
    AutoReference& operator=(AutoReference other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~AutoReference() { Release(); }

    // Takes over the caller's reference (a new object's first one).
    static AutoReference Adopt(T* object) {
        AutoReference ref;
        ref.p_ = object;
        return ref;
    }
    void Release() {
        if (T* old = std::exchange(p_, nullptr)) old->ReleaseReference();
    }
    // Gives up the reference without releasing it; the caller owns it.
    T* Detach() { return std::exchange(p_, nullptr); }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// A shared block {reference count, element count, elements}; each element
// holds a reference to its object. Copies share the block; the last holder
// releases every element and frees it.
template <typename T>
class AutoReferenceArray {
public:
    AutoReferenceArray() = default;
    // A new block of count empty elements, held by this holder.
    explicit AutoReferenceArray(size_t count) : block_(new Block(count)) {}
    AutoReferenceArray(const AutoReferenceArray& other) : block_(other.block_) {
        if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    AutoReferenceArray(AutoReferenceArray&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    // Points at the other's block; nothing when it is the same one.
    AutoReferenceArray& operator=(const AutoReferenceArray& other) {
        if (block_ != other.block_) {
            if (other.block_) other.block_->refs.fetch_add(1, std::memory_order_relaxed);
            Release();
            block_ = other.block_;
        }
        return *this;
    }
    AutoReferenceArray& operator=(AutoReferenceArray&& other) noexcept {
        if (this != &other) {
            Release();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    ~AutoReferenceArray() { Release(); }

    // Drops this holder's reference; true when that freed the block.
    bool Release() {
        Block* block = std::exchange(block_, nullptr);
        if (!block || block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
        delete block;
        return true;
    }
    size_t Size() const { return block_ ? block_->count : 0; }
    bool IsShared() const { return block_ && block_->refs.load(std::memory_order_relaxed) > 1; }
    T* operator[](size_t i) const { return block_->elements[i]; }
    // Puts a reference to object in element i, releasing the one it held.
    void Set(size_t i, T* object) {
        if (object) object->AddReference();
        T* old = std::exchange(block_->elements[i], object);
        if (old) old->ReleaseReference();
    }
    // An unshared copy of the block, sharing its objects.
    AutoReferenceArray Clone() const { return Resized(Size()); }
    // An unshared block of count elements: this block's first ones (shared
    // objects), then empty ones.
    AutoReferenceArray Resized(size_t count) const {
        AutoReferenceArray copy(count);
        for (size_t i = 0; i < count && i < Size(); ++i) copy.Set(i, (*this)[i]);
        return copy;
    }

private:
    struct Block {
        explicit Block(size_t n) : count(n), elements(new T*[n]()) {}
        ~Block() {
            for (size_t i = 0; i < count; ++i)
                if (elements[i]) elements[i]->ReleaseReference();
        }
        std::atomic<int32_t> refs{1};
        size_t count;
        std::unique_ptr<T*[]> elements;
    };

    Block* block_ = nullptr;
};

}  // namespace Qub
