#include "assetdb/section_reader.h"

#include "base/stream.h"

SectionReader::SectionReader(TStream& stream) : stream_(stream) {
    int64_t size = stream.Size(), position = stream.Tell();
    left_ = size > position ? static_cast<uint64_t>(size - position) : 0;
}

bool SectionReader::U32(uint32_t& value) {
    if (left_ < 4 || !stream_.ReadUInt32(value)) return false;
    left_ -= 4;
    return true;
}

bool SectionReader::I32(int32_t& value) {
    uint32_t bits;
    if (!U32(bits)) return false;
    value = static_cast<int32_t>(bits);
    return true;
}

bool SectionReader::U64(uint64_t& value) {
    if (left_ < 8 || !stream_.ReadUInt64(value)) return false;
    left_ -= 8;
    return true;
}

bool SectionReader::Kuid(KUID& kuid) {
    if (left_ < 8) return false;
    kuid = ReadKUID(stream_);
    left_ -= 8;
    return true;
}

// Peeks at the length and steps back before it, so that the stream's own
// string reader reads the string with its rules (a length above 65,535 is
// skipped and reads as the empty string).
bool SectionReader::CheckStringLength() {
    uint32_t length;
    if (left_ < 4 || !stream_.ReadUInt32(length) || !stream_.Seek(SeekFrom::kCurrent, -4)) return false;
    if (length > left_ - 4) return false;
    left_ -= 4 + static_cast<uint64_t>(length);
    return true;
}

bool SectionReader::String(Qub::String& text) {
    if (!CheckStringLength()) return false;
    stream_.ReadString(text);
    return true;
}

bool SectionReader::String(Qub::PString& text) {
    if (!CheckStringLength()) return false;
    stream_.ReadPString(text);
    return true;
}
