// A bounded reader over bytes held elsewhere (a whole file read into memory),
// little-endian. A read that would pass the end reads nothing, keeps the
// position and marks the reader failed; every later read then fails too, so
// a reader can check Failed() once after a run of reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Qub {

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
