/*
 * Reads and writes the container's headers, chunks and padded strings. The writer counts the bytes
 * after the size field in written_, and derives file offsets from it and start_. Lengths go out as
 * 0; openChunks_ is a stack of their offsets, from which EndChunk and Close fill them in.
 */
#include "engine/chunk_container.h"

#include <cstring>

namespace Qub {

namespace {

constexpr uint64_t kMaxContainer = UINT32_MAX;

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// For example 3 for n = 5 and 0 for n = 8.
size_t PaddingOf(size_t n) { return (4 - n % 4) % 4; }

}  // namespace

bool ReadContainerHeader(ByteReader& in, uint32_t& type, size_t& end) {
    uint32_t magic = 0, size = 0;
    type = 0;
    end = 0;
    if (!in.ReadU32(magic) || magic != kZOBHMagic || !in.ReadU32(size)) return false;
    // Taken before the type is read, because size counts the type too.
    end = in.Tell() + size;
    return in.ReadU32(type);
}

bool ReadChunkHeader(ByteReader& in, ChunkHeader& header) {
    header = ChunkHeader();
    if (!in.ReadU32(header.tag) || !in.ReadU32(header.length)) return false;
    header.start = in.Tell();
    return in.ReadU32(header.version);
}

bool MeshFileSupport::ReadPaddedString(ByteReader& in, PString& out) {
    out = PString();
    uint32_t n = 0;
    if (!in.ReadU32(n)) return false;
    if (n == 0) return true;
    // The text and its padding are read in one go, so a string cut short
    // reads nothing.
    std::string_view bytes = in.ReadBytes(size_t{n} + PaddingOf(n));
    // n is at least 1 here, so an empty view can only mean a failed read.
    if (bytes.empty()) return false;
    bytes = bytes.substr(0, n);
    size_t nul = bytes.find('\0');
    out = PString(bytes.substr(0, nul));
    return true;
}

size_t MeshFileSupport::PaddedStringSize(size_t length) {
    // A length of 3 takes 4 + 3 + 1 + 0 = 8 bytes, a length of 4 takes 4 + 4 + 1 + 3 = 12.
    return length == 0 ? 4 : 4 + length + 1 + PaddingOf(length + 1);
}

void MeshFileSupport::AppendPaddedString(std::string& out, std::string_view text) {
    uint8_t count[4];
    PutU32(count, text.empty() ? 0 : static_cast<uint32_t>(text.size() + 1));
    out.append(reinterpret_cast<const char*>(count), 4);
    if (text.empty()) return;
    out.append(text);
    out.append(1 + PaddingOf(text.size() + 1), '\0');
}

ZOBHWriteHeader::ZOBHWriteHeader(File& file, uint32_t type) : file_(file), start_(file.Tell()) {
    uint8_t header[kContainerHeaderSize] = {};
    PutU32(header, kZOBHMagic);
    PutU32(header + 8, type);
    good_ = start_ >= 0 && file_.Write(header, sizeof header) == sizeof header;
    // The type is already counted; the magic and the size field are not.
    written_ = 4;
}

ZOBHWriteHeader::~ZOBHWriteHeader() {
    if (!closed_) Close();
}

bool ZOBHWriteHeader::Write(const void* data, size_t size) {
    if (!good_ || closed_) return false;
    if (written_ + size > kMaxContainer || file_.Write(data, size) != size) {
        good_ = false;
        return false;
    }
    written_ += size;
    return true;
}

bool ZOBHWriteHeader::WriteUInt32(uint32_t value) {
    uint8_t bytes[4];
    PutU32(bytes, value);
    return Write(bytes, sizeof bytes);
}

bool ZOBHWriteHeader::WriteUInt8(uint8_t value) { return Write(&value, 1); }

bool ZOBHWriteHeader::WriteFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return WriteUInt32(bits);
}

bool ZOBHWriteHeader::WritePaddedString(std::string_view text) {
    std::string bytes;
    MeshFileSupport::AppendPaddedString(bytes, text);
    return Write(bytes.data(), bytes.size());
}

bool ZOBHWriteHeader::BeginChunk(uint32_t tag, uint32_t version) {
    if (!WriteUInt32(tag)) return false;
    // The tag has just been written, so this is the offset of the length field that follows it.
    openChunks_.push_back(start_ + 8 + static_cast<int64_t>(written_));
    return WriteUInt32(0) && WriteUInt32(version);
}

bool ZOBHWriteHeader::PatchLength(int64_t field) {
    int64_t end = start_ + 8 + static_cast<int64_t>(written_);
    uint8_t length[4];
    // With the length field at 16, the version at 20 and 5 body bytes from 24, end is 29 and the
    // length 29 - 16 - 4 = 9: version plus body.
    PutU32(length, static_cast<uint32_t>(end - field - 4));
    // The last seek returns to the end, so that later writes continue there and do not overwrite
    // the chunk.
    good_ = good_ && file_.Seek(field, File::kSet) && file_.Write(length, sizeof length) == sizeof length &&
            file_.Seek(end, File::kSet);
    return good_;
}

bool ZOBHWriteHeader::EndChunk() {
    if (openChunks_.empty() || closed_) return false;
    int64_t field = openChunks_.back();
    openChunks_.pop_back();
    return PatchLength(field);
}

bool ZOBHWriteHeader::Close() {
    if (closed_) return good_;
    while (!openChunks_.empty()) EndChunk();
    // Set only after the loop, since EndChunk refuses to work on a closed container and the loop
    // would not finish. EndChunk pops its entry even when patching fails, so the loop ends after
    // an error too.
    closed_ = true;
    // The size field sits 4 bytes after the start, and the same formula gives it exactly written_.
    return good_ && PatchLength(start_ + 4);
}

}  // namespace Qub
