/*
 * Keeps the position apart from the vector's size, so a write may overwrite, extend or first fill
 * a gap, while a read is cut at the size.
 */
#include "engine/dynamic_buffer.h"

#include <algorithm>
#include <cstring>

namespace Qub {

DynamicBuffer::DynamicBuffer(size_t size, size_t step) : step_(step == 0 ? 1 : step) { data_.reserve(size); }

void DynamicBuffer::Reserve(size_t needed) {
    if (needed <= data_.capacity()) return;
    // Rounds up to a multiple of step_: 513 with step 512 gives 1024. Doubling wins once the
    // capacity is larger.
    size_t rounded = (needed + step_ - 1) / step_ * step_;
    data_.reserve(std::max(rounded, data_.capacity() * 2));
}

size_t DynamicBuffer::Write(const void* data, size_t n) {
    if (n == 0) return 0;
    size_t end = position_ + n;
    Reserve(end);
    if (position_ > data_.size()) data_.resize(position_);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Size 6, position 2 and n 5 overwrite 4 bytes and append 1.
    size_t overlap = std::min(n, data_.size() - position_);
    if (overlap != 0) std::memcpy(data_.data() + position_, bytes, overlap);
    data_.insert(data_.end(), bytes + overlap, bytes + n);
    position_ = end;
    return n;
}

size_t DynamicBuffer::Read(void* destination, size_t n) {
    if (position_ >= data_.size()) return 0;
    size_t count = std::min(n, data_.size() - position_);
    std::memcpy(destination, data_.data() + position_, count);
    position_ += count;
    return count;
}

}  // namespace Qub
