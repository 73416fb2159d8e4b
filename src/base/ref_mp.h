// ReferenceCountMP: an object with an interlocked reference count that deletes
// itself when the last reference goes; it starts with one reference, held by
// its creator. RefMP<T>: the holder that keeps one reference.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/thread.h"

class ReferenceCountMP {
public:
    ReferenceCountMP() = default;
    ReferenceCountMP(const ReferenceCountMP&) = delete;
    ReferenceCountMP& operator=(const ReferenceCountMP&) = delete;

    void AddReference() { refs_.Increment(); }
    // True when this was the last reference and the object was deleted.
    bool ReleaseReference() {
        if (refs_.Decrement() != 0) return false;
        delete this;
        return true;
    }
    int32_t ReferenceCountValue() const { return refs_.Get(); }

protected:
    virtual ~ReferenceCountMP() = default;

private:
    Qub::ProtectedLong refs_{1};
};

template <typename T>
class RefMP {
public:
    RefMP() = default;
    RefMP(std::nullptr_t) {}  // NOLINT: a null holder
    // Shares the object: one more reference.
    explicit RefMP(T* object) : p_(object) {
        if (p_) p_->AddReference();
    }
    RefMP(const RefMP& other) : RefMP(other.p_) {}
    template <typename U>
    RefMP(const RefMP<U>& other) : RefMP(other.Get()) {}  // NOLINT: as pointers convert
    RefMP(RefMP&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <typename U>
    RefMP(RefMP<U>&& other) noexcept : p_(other.Detach()) {}  // NOLINT: as pointers convert
    ~RefMP() { Release(); }

    // The new reference is taken before the old one is released, so assigning
    // a holder of the same object never frees it.
    RefMP& operator=(const RefMP& other) {
        T* old = p_;
        p_ = other.p_;
        if (p_) p_->AddReference();
        if (old) old->ReleaseReference();
        return *this;
    }
    RefMP& operator=(RefMP&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(p_, std::exchange(other.p_, nullptr));
            if (old) old->ReleaseReference();
        }
        return *this;
    }

    // Takes over the caller's reference (a new object's first one).
    static RefMP Adopt(T* object) {
        RefMP ref;
        ref.p_ = object;
        return ref;
    }
    // Gives the reference to the caller; the holder becomes null.
    T* Detach() { return std::exchange(p_, nullptr); }
    void Release() {
        if (T* old = std::exchange(p_, nullptr)) old->ReleaseReference();
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const RefMP& other) const { return p_ == other.p_; }

private:
    T* p_ = nullptr;
};

// A new object of type T held by its first reference.
template <typename T, typename... Args>
RefMP<T> MakeRefMP(Args&&... args) {
    return RefMP<T>::Adopt(new T(std::forward<Args>(args)...));
}
