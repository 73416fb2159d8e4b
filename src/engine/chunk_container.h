// Writer of the engine's "ZOBH" chunk container: a 16-byte header (the
// letters "ZOBH", u32 version 1, the container's type code, u32 body length),
// then the body. All numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/file.h"

namespace Qub {

// Type codes are four letters, stored in file order: "MMTF" is 0x46544D4D.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

class ZOBHWriteHeader {
public:
    static constexpr uint32_t kMagic = FourCC('Z', 'O', 'B', 'H');
    static constexpr uint32_t kVersion = 1;
    static constexpr size_t kHeaderSize = 16;

    // Writes the header, with body length 0, at the file's current position.
    ZOBHWriteHeader(File& file, uint32_t type);
    // Closes when Close was not called.
    ~ZOBHWriteHeader();
    ZOBHWriteHeader(const ZOBHWriteHeader&) = delete;
    ZOBHWriteHeader& operator=(const ZOBHWriteHeader&) = delete;

    // Appends body bytes; false (and the container failed) when the file
    // takes fewer or the body would pass 4 GB.
    bool Write(const void* data, size_t size);
    bool WriteUInt32(uint32_t value);
    bool WriteUInt8(uint8_t value);
    // Completes the header with the body length and leaves the file after
    // the body. True when every write succeeded.
    bool Close();

private:
    File& file_;
    int64_t start_;
    uint64_t bodyLength_ = 0;
    bool good_ = true;
    bool closed_ = false;
};

}  // namespace Qub
