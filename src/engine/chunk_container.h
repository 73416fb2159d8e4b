// The engine's "ZOBH" chunk container, the one form of mesh files and
// compiled textures: the letters "ZOBH", a u32 size (the bytes that follow
// the size field: the type and every chunk), a four-letter type, then chunks
// {four-letter tag, u32 length (the bytes that follow the length field: the
// version and the body), u32 version, body}. Chunks may nest inside a body.
// Padded strings (MeshFileSupport) are the container's text form. All
// numbers are little-endian; docs/formats.md gives the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/byte_reader.h"
#include "engine/file.h"
#include "engine/pstring.h"

namespace Qub {

// Tags and types are four letters, stored in file order: "MMTF" is 0x46544D4D.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kZOBHMagic = FourCC('Z', 'O', 'B', 'H');
// Magic, size and type.
constexpr size_t kContainerHeaderSize = 12;
// Tag, length and version.
constexpr size_t kChunkHeaderSize = 12;

// The container header at the reader's position. False when it is cut short
// or the magic is not "ZOBH". end is the offset after the size field plus
// the size; it may lie past the data, which the caller judges.
bool ReadContainerHeader(ByteReader& in, uint32_t& type, size_t& end);

struct ChunkHeader {
    uint32_t tag = 0;
    uint32_t length = 0;
    uint32_t version = 0;
    size_t start = 0;  // the offset after the length field
    size_t End() const { return start + length; }
};
// A chunk header at the reader's position; false when it is cut short.
bool ReadChunkHeader(ByteReader& in, ChunkHeader& header);

// Padded string: u32 n (the text's byte length + 1, or 0 for the empty
// text), then n bytes (the text and a NUL), then zero bytes up to the next
// multiple of 4 counted from the start of the n bytes.
class MeshFileSupport {
public:
    // The text ends at its first NUL. False (out empty) when the n bytes or
    // their padding pass the end of the data.
    static bool ReadPaddedString(ByteReader& in, PString& out);
    // Bytes the padded form of a text of that length takes, count included.
    static size_t PaddedStringSize(size_t length);
    static void AppendPaddedString(std::string& out, std::string_view text);
};

// Writes one container at the file's current position. Sizes and chunk
// lengths are written as 0 and completed when their container or chunk
// closes, so the file must be seekable.
class ZOBHWriteHeader {
public:
    ZOBHWriteHeader(File& file, uint32_t type);
    // Closes when Close was not called.
    ~ZOBHWriteHeader();
    ZOBHWriteHeader(const ZOBHWriteHeader&) = delete;
    ZOBHWriteHeader& operator=(const ZOBHWriteHeader&) = delete;

    // Each write fails the container when the file takes fewer bytes or the
    // container would pass 4 GB; every later call then fails too.
    bool Write(const void* data, size_t size);
    bool WriteUInt32(uint32_t value);
    bool WriteUInt8(uint8_t value);
    bool WriteFloat(float value);
    bool WritePaddedString(std::string_view text);
    // Opens a chunk inside the open one (or at the top); EndChunk completes
    // the innermost chunk's length.
    bool BeginChunk(uint32_t tag, uint32_t version);
    bool EndChunk();
    // Ends the open chunks, completes the size and leaves the file after the
    // container. True when every write succeeded.
    bool Close();

private:
    bool PatchLength(int64_t field);

    File& file_;
    int64_t start_;
    uint64_t written_ = 0;  // bytes after the size field
    std::vector<int64_t> openChunks_;  // offsets of the open chunks' length fields
    bool good_ = true;
    bool closed_ = false;
};

}  // namespace Qub
