/*
 * Stores values lowest byte first in a vector that grows ahead of the written size. The writers
 * all end in WriteBytes, which asks Reserve for room and then advances the position. Errors are
 * not thrown but gathered in flags that last until Reset, so a caller can write a long run and
 * test Flags once.
 */
#include "scriptc/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace GSCompiler {

void ByteBuffer::Reset(uint32_t growth) {
    growth_ = growth ? growth : 1;
    data_.clear();
    data_.shrink_to_fit();
    position_ = size_ = 0;
    flags_ = 0;
    Reserve(0);
}

bool ByteBuffer::Reserve(size_t n) {
    if (flags_ & kAllocationFailed) return false;
    if (n >= data_.size()) {
        // Grown geometrically, so large functions and libraries cost linear time.
        size_t capacity = std::max(n + growth_, data_.size() * 2);
        // Rounds up to a multiple of 4: 1025 becomes 1028.
        capacity = (capacity + 3) & ~static_cast<size_t>(3);
        try {
            data_.resize(capacity);
        } catch (const std::bad_alloc&) {
            flags_ |= kAllocationFailed;
            return false;
        }
    }
    // The size does not shrink, so rewriting earlier bytes after a Seek keeps what follows them.
    size_ = std::max(size_, n);
    return true;
}

void ByteBuffer::WriteBytes(const void* bytes, size_t length) {
    if (!Reserve(position_ + length)) return;
    if (length) std::memcpy(data_.data() + position_, bytes, length);
    position_ += length;
}

void ByteBuffer::WriteU16(uint32_t value) {
    if (value > 0xFFFF) flags_ |= kOperandOverflow;
    uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    WriteBytes(bytes, 2);
}

void ByteBuffer::WriteI16(int32_t value) {
    if (value < -32768 || value > 32767) flags_ |= kOperandOverflow;
    // The mask keeps the low 16 bits, so -2 is written as 0xFFFE; without it WriteU16 would flag
    // every negative value as an overflow.
    WriteU16(static_cast<uint32_t>(value) & 0xFFFF);
}

void ByteBuffer::WriteU32(uint32_t value) {
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 24)};
    WriteBytes(bytes, 4);
}

bool ByteBuffer::Seek(size_t position) {
    if (position > size_) {
        flags_ |= kSeekPastEnd;
        return false;
    }
    position_ = position;
    return true;
}

void ByteBuffer::PatchU32(size_t position, uint32_t value) {
    size_t end = position_;
    if (!Seek(position)) return;
    WriteU32(value);
    position_ = end;
}

void ByteBuffer::PadTo4(uint8_t fill) {
    // Padding belongs after the last byte, wherever the position was; it is left at the end.
    Seek(size_);
    while (size_ % 4 != 0 && !(flags_ & kAllocationFailed)) WriteU8(fill);
}

}  // namespace GSCompiler
