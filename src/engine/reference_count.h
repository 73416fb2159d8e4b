// Intrusive reference count: an object starts with one reference and deletes
// itself when the last one is released.
#pragma once

#include <atomic>
#include <cstdint>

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

}  // namespace Qub
