// A holder of one reference to a counted object (Qub::ReferenceCount):
// copying adds a reference, destruction releases it.
#pragma once

#include <cstddef>
#include <utility>

#include "engine/reference_count.h"

template <typename T>
class RefMP {
public:
    RefMP() = default;
    RefMP(std::nullptr_t) {}  // NOLINT: a null holder
    // Adds a reference to object.
    explicit RefMP(T* object) : p_(object) {
        if (p_) p_->AddReference();
    }
    // Takes over the reference a new object starts with.
    static RefMP Adopt(T* object) {
        RefMP r;
        r.p_ = object;
        return r;
    }
    RefMP(const RefMP& o) : RefMP(o.p_) {}
    RefMP(RefMP&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <typename U>
    RefMP(const RefMP<U>& o) : RefMP(o.Get()) {}  // NOLINT: derived to base
    template <typename U>
    RefMP(RefMP<U>&& o) noexcept : p_(o.Release()) {}  // NOLINT: derived to base
    RefMP& operator=(RefMP o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~RefMP() {
        if (p_) p_->ReleaseReference();
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Hands the reference to the caller; the holder becomes null.
    T* Release() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

template <typename T, typename... Args>
RefMP<T> MakeRef(Args&&... args) {
    return RefMP<T>::Adopt(new T(std::forward<Args>(args)...));
}
