/*
 * Reads little-endian values from a byte block through one position and one sticky failure flag.
 * The consuming reads ask Take for their bytes first and move the position only when it agrees.
 */
#include "engine/byte_reader.h"

#include <cstring>

namespace Qub {

bool ByteReader::Take(size_t count) {
    // Compared with what is left, not as position_ + count, which could wrap round for a huge
    // count.
    if (failed_ || count > Left()) {
        failed_ = true;
        return false;
    }
    return true;
}

bool ByteReader::Seek(size_t position) {
    // A position equal to size_ is allowed: it is the end, with nothing left to read.
    if (failed_ || position > size_) {
        failed_ = true;
        return false;
    }
    position_ = position;
    return true;
}

bool ByteReader::Skip(size_t count) {
    if (!Take(count)) return false;
    position_ += count;
    return true;
}

bool ByteReader::Read(void* out, size_t count) {
    if (!Take(count)) return false;
    if (count) std::memcpy(out, data_ + position_, count);
    position_ += count;
    return true;
}

bool ByteReader::ReadU16(uint16_t& value) {
    value = 0;
    if (!Take(2)) return false;
    value = U16At(data_ + position_);
    position_ += 2;
    return true;
}

bool ByteReader::ReadU32(uint32_t& value) {
    value = 0;
    if (!Take(4)) return false;
    value = U32At(data_ + position_);
    position_ += 4;
    return true;
}

bool ByteReader::ReadS32(int32_t& value) {
    uint32_t bits;
    bool ok = ReadU32(bits);
    value = static_cast<int32_t>(bits);
    return ok;
}

bool ByteReader::ReadF32(float& value) {
    uint32_t bits;
    bool ok = ReadU32(bits);
    std::memcpy(&value, &bits, sizeof value);
    return ok;
}

bool ByteReader::ReadF32s(float* out, size_t count) {
    // The division keeps count * 4 from overflowing before Take sees it.
    if (count > Left() / 4 || !Take(count * 4)) {
        failed_ = true;
        return false;
    }
    F32sAt(data_ + position_, out, count);
    position_ += count * 4;
    return true;
}

bool ByteReader::PeekU32(uint32_t& value) const {
    value = 0;
    // Too few bytes do not mark the reader failed, so a caller can probe for the end.
    if (failed_ || Left() < 4) return false;
    value = U32At(data_ + position_);
    return true;
}

std::string_view ByteReader::ReadBytes(size_t count) {
    // A count of 0 also gives an empty view, so only Failed() tells the two apart.
    if (!Take(count)) return {};
    std::string_view bytes(reinterpret_cast<const char*>(data_ + position_), count);
    position_ += count;
    return bytes;
}

}  // namespace Qub
