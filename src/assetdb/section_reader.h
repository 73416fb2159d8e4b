// SectionReader: reads the values of a section of a stored file without
// going past the bytes the stream holds. Every read checks the bytes left
// first and fails instead, so a damaged count or length never makes a
// reader loop, allocate or read beyond the data. The bytes left are the
// stream's Size() less its Tell() when the reader is made, so a wrapping
// stream must give both in its own positions.
#pragma once

#include <cstdint>

#include "base/kuid.h"
#include "engine/pstring.h"
#include "engine/qstring.h"

class TStream;

class SectionReader {
public:
    explicit SectionReader(TStream& stream);

    bool U32(uint32_t& value);
    bool I32(int32_t& value);
    bool U64(uint64_t& value);
    // A KUID in its stream form: content id, then the packed word.
    bool Kuid(KUID& kuid);
    // A string in the stream's form (u32 length, bytes); false when the
    // length is more than the bytes left.
    bool String(Qub::String& text);
    bool String(Qub::PString& text);

    uint64_t Left() const { return left_; }

private:
    bool CheckStringLength();

    TStream& stream_;
    uint64_t left_;
};
