/*
 * Moves single fields between a stream and memory in the index file's little-endian layout. On the
 * reading side the fixed-size fields and the text bytes pass through Raw, which refuses to read
 * once ok_ is false, so a caller can chain reads and test the result once. The writer only records
 * a text too long for its 32-bit count, and puts an empty one in its place.
 */
#include "assetdb/index_stream_io.h"

#include <cstring>

#include "base/stream.h"

namespace {

uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// --- IndexStreamReader ---

uint64_t IndexStreamReader::Left() const {
    const uint64_t at = stream_.Tell();
    return at < end_ ? end_ - at : 0;
}

bool IndexStreamReader::Holds(uint64_t count, uint64_t each) {
    if (ok_ && count * each > Left()) ok_ = false;
    return ok_;
}

bool IndexStreamReader::Raw(void* data, size_t n) {
    if (!ok_) return false;
    // A short read may leave part of the data in the buffer, so the callers decode it only after
    // success.
    if (n > 0 && stream_.Read(data, n) != n) ok_ = false;
    return ok_;
}

bool IndexStreamReader::Skip(uint64_t n) {
    // The bound comes before the seek, which also keeps n in range for the signed cast.
    if (!ok_ || n > Left()) return ok_ = false;
    if (!stream_.Seek(SeekFrom::kCurrent, int64_t(n))) ok_ = false;
    return ok_;
}

bool IndexStreamReader::U8(uint8_t& v) { return Raw(&v, 1); }

bool IndexStreamReader::U16(uint16_t& v) {
    unsigned char b[2];
    if (!Raw(b, 2)) return false;
    v = uint16_t(b[0] | b[1] << 8);
    return true;
}

bool IndexStreamReader::U32(uint32_t& v) {
    unsigned char b[4];
    if (!Raw(b, 4)) return false;
    v = Le32(b);
    return true;
}

bool IndexStreamReader::I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    v = int32_t(u);
    return true;
}

bool IndexStreamReader::U64(uint64_t& v) {
    unsigned char b[8];
    if (!Raw(b, 8)) return false;
    v = uint64_t(Le32(b)) | uint64_t(Le32(b + 4)) << 32;
    return true;
}

bool IndexStreamReader::F32(float& v) {
    uint32_t u;
    if (!U32(u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
}

bool IndexStreamReader::Bool(bool& v) {
    uint8_t b;
    if (!U8(b)) return false;
    v = b != 0;
    return true;
}

bool IndexStreamReader::Kuid(KUID& v) {
    unsigned char b[8];
    if (!Raw(b, 8)) return false;
    // The content word comes first in the file, but UnpackKUID takes the packed word first.
    v = UnpackKUID(Le32(b + 4), Le32(b));
    return true;
}

bool IndexStreamReader::Text(Qub::String& v) {
    uint32_t n;
    if (!U32(n)) return false;
    std::string& s = v.Std();
    s.clear();
    if (n == 0) return true;
    // Small texts cannot make a large allocation; a short read fails them.
    if (n > 4096 && n > Left()) return ok_ = false;
    s.resize(n);
    if (!Raw(s.data(), n)) {
        s.clear();
        return false;
    }
    // Cuts at the first NUL: the four bytes of "abc" and its terminator become a text of 3.
    // Without a NUL the length stays n.
    s.resize(std::strlen(s.c_str()));
    return true;
}

bool IndexStreamReader::Text(PymRecordTextBlock& texts, PymRecordText& field) {
    uint32_t n;
    if (!U32(n)) return false;
    if (n > 4096 && n > Left()) return ok_ = false;
    std::string& bytes = texts.Bytes();
    const size_t begin = texts.Begin();
    bytes.resize(begin + n);
    // The address is taken after the resize, which may move the buffer. On failure the block
    // shrinks back to begin, so the texts gathered earlier stay intact and field is not ended.
    if (!Raw(bytes.data() + begin, n)) {
        bytes.resize(begin);
        return false;
    }
    texts.End(field, begin);
    return true;
}

// The terminator that the writer counts is cut off by Text, and a count of 0 gives the empty text.
bool IndexStreamReader::PText(Qub::PString& v) {
    Qub::String text;
    if (!Text(text)) return false;
    v = Qub::PString(text.View());
    return true;
}

// --- IndexStreamWriter ---

void IndexStreamWriter::Zeros(size_t n) {
    static const char kZeros[64] = {};
    while (n > 0) {
        // 150 zeros go out as 64, 64 and 22.
        size_t take = n < sizeof kZeros ? n : sizeof kZeros;
        stream_.Write(kZeros, take);
        n -= take;
    }
}

void IndexStreamWriter::Kuids(const KUID* kuids, size_t n) {
    // Packed in pieces into one buffer, so that a set costs a few copies.
    constexpr size_t kPiece = 256;
    uint32_t words[2 * kPiece];
    while (n > 0) {
        const size_t take = n < kPiece ? n : kPiece;
        for (size_t i = 0; i < take; ++i) {
            const PackedKUID p = PackKUID(kuids[i]);
            words[2 * i] = p.content;
            words[2 * i + 1] = p.packed;
        }
        stream_.Write(words, 8 * take);
        kuids += take;
        n -= take;
    }
}

void IndexStreamWriter::Text(std::string_view v) {
    // The count of 0 keeps the layout readable for the fields that follow; failed_ is what tells
    // the caller that a text was lost.
    if (v.size() > 0xFFFFFFFFu) {
        failed_ = true;
        U32(0);
        return;
    }
    U32(uint32_t(v.size()));
    Raw(v.data(), v.size());
}

void IndexStreamWriter::PText(const Qub::PString& v) {
    if (v.IsEmpty()) {
        U32(0);
        return;
    }
    // One stricter than in Text, since the terminator is counted too: 0xFFFFFFFF + 1 would wrap to
    // 0.
    if (v.Size() >= 0xFFFFFFFFu) {
        failed_ = true;
        U32(0);
        return;
    }
    U32(uint32_t(v.Size() + 1));
    Raw(v.c_str(), v.Size() + 1);
}
