// ByteBuffer: a growable, 4-byte aligned output buffer with a write
// position that can move back to patch bytes written earlier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GSCompiler {

class ByteBuffer {
public:
    static constexpr uint32_t kAllocationFailed = 0x1;  // later writes are skipped
    static constexpr uint32_t kSeekPastEnd = 0x2;
    static constexpr uint32_t kOperandOverflow = 0x4;  // a value did not fit its field

    explicit ByteBuffer(uint32_t growth = 1024) { Reset(growth); }

    // Discards the contents; room for one growth step.
    void Reset(uint32_t growth);
    // Room for n bytes from the start; the size grows to n. False after an allocation failure.
    bool Reserve(size_t n);
    void WriteBytes(const void* bytes, size_t length);
    void WriteU8(uint8_t value) { WriteBytes(&value, 1); }
    void WriteU16(uint32_t value);  // kOperandOverflow when value is not below 65,536
    void WriteI16(int32_t value);   // kOperandOverflow outside -32,768 .. 32,767
    void WriteU32(uint32_t value);
    void WriteI32(int32_t value) { WriteU32(static_cast<uint32_t>(value)); }
    // Moves the write position; a position beyond the size is refused (kSeekPastEnd).
    bool Seek(size_t position);
    // Writes value at position without moving the write position.
    void PatchU32(size_t position, uint32_t value);
    // Appends fill bytes until the size is a multiple of 4.
    void PadTo4(uint8_t fill);

    size_t Position() const { return position_; }
    size_t Size() const { return size_; }
    const uint8_t* Data() const { return data_.data(); }
    uint32_t Flags() const { return flags_; }
    void SetFlag(uint32_t flag) { flags_ |= flag; }

private:
    std::vector<uint8_t> data_;
    uint32_t growth_ = 1024;
    size_t position_ = 0;
    size_t size_ = 0;
    uint32_t flags_ = 0;
};

}  // namespace GSCompiler
