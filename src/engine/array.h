// Growable array {count, capacity, elements}. A full array grows to the next
// multiple of its step above count + 1, or to twice its capacity when that is
// more, so appending n elements costs linear time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace Qub {

template <typename T, size_t Step = 128>
class Array {
    static_assert(Step > 0, "growth step must be positive");

public:
    void Add(const T& value) {
        Grow();
        elements_.push_back(value);
    }
    void Add(T&& value) {
        Grow();
        elements_.push_back(std::move(value));
    }
    // Capacity becomes max(capacity, n).
    void Reserve(size_t n) {
        if (n > elements_.capacity()) elements_.reserve(n);
    }
    // Count 0 and the element block freed.
    void Destroy() { std::vector<T>().swap(elements_); }

    size_t Count() const { return elements_.size(); }
    size_t Capacity() const { return elements_.capacity(); }
    bool IsEmpty() const { return elements_.empty(); }
    T& operator[](size_t i) { return elements_[i]; }
    const T& operator[](size_t i) const { return elements_[i]; }
    T* Data() { return elements_.data(); }
    const T* Data() const { return elements_.data(); }
    auto begin() { return elements_.begin(); }
    auto end() { return elements_.end(); }
    auto begin() const { return elements_.begin(); }
    auto end() const { return elements_.end(); }

private:
    void Grow() {
        size_t count = elements_.size();
        if (count < elements_.capacity()) return;
        size_t stepped = (count + 1 + Step - 1) / Step * Step;
        elements_.reserve(std::max(stepped, elements_.capacity() * 2));
    }

    std::vector<T> elements_;
};

}  // namespace Qub
