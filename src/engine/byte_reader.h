// A bounded reader over bytes held elsewhere (a whole file read into memory),
// little-endian. A read that would pass the end reads nothing, keeps the
// position and marks the reader failed; every later read then fails too, so
// a reader can check Failed() once after a run of reads.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Qub {

// Little-endian values at a place in memory, for readers that take a
// checked block at once.
inline uint32_t U32At(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t U16At(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline float F32At(const void* at) { return std::bit_cast<float>(U32At(at)); }
// count floats from at into out.
inline void F32sAt(const void* at, float* out, size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, at, count * 4);
        return;
    }
    for (size_t i = 0; i < count; ++i) out[i] = F32At(static_cast<const uint8_t*>(at) + 4 * i);
}

class ByteReader {
public:
    ByteReader() = default;
    // The bytes must outlive the reader.
    ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    size_t Size() const { return size_; }
    size_t Tell() const { return position_; }
    size_t Left() const { return size_ - position_; }
    bool Failed() const { return failed_; }
    const uint8_t* Data() const { return data_; }

    // False (position kept, reader failed) for a position past the end.
    bool Seek(size_t position);
    bool Skip(size_t count);
    bool Read(void* out, size_t count);
    // The value is 0 when the read fails.
    bool ReadU16(uint16_t& value);
    bool ReadU32(uint32_t& value);
    bool ReadS32(int32_t& value);
    bool ReadF32(float& value);
    bool ReadF32s(float* out, size_t count);
    // The next four bytes without consuming them; false when fewer are left.
    bool PeekU32(uint32_t& value) const;
    // count bytes at the position, consumed; empty (and failed) when fewer are left.
    std::string_view ReadBytes(size_t count);

private:
    bool Take(size_t count);

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t position_ = 0;
    bool failed_ = false;
};

}  // namespace Qub
