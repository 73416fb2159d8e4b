// Little-endian field reading and writing for the index file and its
// sub-tables (layouts are little-endian, as the stream's). The reader bounds
// every length and count by the bytes left before the end of the data and
// stays failed after the first failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "assetdb/record_text.h"
#include "base/kuid.h"
#include "base/stream.h"
#include "engine/pstring.h"
#include "engine/qstring.h"

class IndexStreamReader {
public:
    // endOfData: the stream position at which the data ends (the file's length).
    IndexStreamReader(TStream& stream, uint64_t endOfData) : stream_(stream), end_(endOfData) {}

    bool Ok() const { return ok_; }
    void Fail() { ok_ = false; }
    uint64_t Left() const;
    // True when count items of at least each bytes can still follow; else failed.
    bool Holds(uint64_t count, uint64_t each);

    bool Raw(void* data, size_t n);
    bool Skip(uint64_t n);
    bool U8(uint8_t& v);
    bool U16(uint16_t& v);
    bool U32(uint32_t& v);
    bool I32(int32_t& v);
    bool U64(uint64_t& v);
    bool F32(float& v);
    bool Bool(bool& v);
    // Content word, then packed word.
    bool Kuid(KUID& v);
    // u32 count, then the bytes; the text ends at the first NUL among them.
    bool Text(Qub::String& v);
    // The same, gathered into texts for field.
    bool Text(PymRecordTextBlock& texts, PymRecordText& field);
    bool PText(Qub::PString& v);

private:
    TStream& stream_;
    uint64_t end_;
    bool ok_ = true;
};

// The fixed-size fields are written inline: a record or a table is many of
// them, and each is a copy into the stream's buffer.
class IndexStreamWriter {
public:
    explicit IndexStreamWriter(TStream& stream) : stream_(stream) {}

    // True when a text was too long for any form (4 GiB or more).
    bool Failed() const { return failed_; }

    void Raw(const void* data, size_t n) {
        if (n > 0) stream_.Write(data, n);
    }
    void Zeros(size_t n);
    void U8(uint8_t v) { stream_.Write(&v, 1); }
    void U16(uint16_t v) { stream_.Write(&v, 2); }
    void U32(uint32_t v) { stream_.Write(&v, 4); }
    void I32(int32_t v) { stream_.Write(&v, 4); }
    void U64(uint64_t v) { stream_.Write(&v, 8); }
    void F32(float v) { stream_.Write(&v, 4); }
    void Bool(bool v) { U8(v ? 1 : 0); }
    void Kuid(const KUID& v) {
        const PackedKUID p = PackKUID(v);
        const uint32_t words[2] = {p.content, p.packed};
        stream_.Write(words, 8);
    }
    // n KUIDs one after another, as Kuid writes each.
    void Kuids(const KUID* kuids, size_t n);
    // u32 byte count and the bytes: texts of any length below 4 GiB are held whole.
    void Text(std::string_view v);
    void Text(const Qub::String& v) { Text(v.View()); }
    // u32 length + 1, the text and a NUL; u32 0 alone for the empty text.
    void PText(const Qub::PString& v);

private:
    TStream& stream_;
    bool failed_ = false;
};
