#include "engine/chunk_container.h"

namespace Qub {

namespace {

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

ZOBHWriteHeader::ZOBHWriteHeader(File& file, uint32_t type) : file_(file), start_(file.Tell()) {
    uint8_t header[kHeaderSize] = {};
    PutU32(header, kMagic);
    PutU32(header + 4, kVersion);
    PutU32(header + 8, type);
    good_ = start_ >= 0 && file_.Write(header, sizeof header) == sizeof header;
}

ZOBHWriteHeader::~ZOBHWriteHeader() {
    if (!closed_) Close();
}

bool ZOBHWriteHeader::Write(const void* data, size_t size) {
    if (!good_ || closed_) return false;
    if (bodyLength_ + size > UINT32_MAX || file_.Write(data, size) != size) {
        good_ = false;
        return false;
    }
    bodyLength_ += size;
    return true;
}

bool ZOBHWriteHeader::WriteUInt32(uint32_t value) {
    uint8_t bytes[4];
    PutU32(bytes, value);
    return Write(bytes, sizeof bytes);
}

bool ZOBHWriteHeader::WriteUInt8(uint8_t value) { return Write(&value, 1); }

bool ZOBHWriteHeader::Close() {
    if (closed_) return good_;
    closed_ = true;
    if (!good_) return false;
    uint8_t length[4];
    PutU32(length, static_cast<uint32_t>(bodyLength_));
    int64_t end = start_ + static_cast<int64_t>(kHeaderSize + bodyLength_);
    good_ = file_.Seek(start_ + 12, File::kSet) && file_.Write(length, sizeof length) == sizeof length &&
            file_.Seek(end, File::kSet);
    return good_;
}

}  // namespace Qub
