// KUID: the identifier of an asset (user id, content id, version), its
// packed and text forms, and the parser that reads the text forms back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/dynamic_array.h"
#include "engine/pstring.h"

class TStream;

struct KUID {
    int32_t user = -1;
    int32_t content = -1;
    int32_t version = 127;

    constexpr KUID() = default;
    constexpr KUID(int32_t u, int32_t c, int32_t v) : user(u), content(c), version(v) {}

    static constexpr KUID Null() { return KUID(); }
    bool IsNull() const { return *this == Null(); }
    // Short KUIDs are written without their version.
    bool IsShort() const { return (version == 0 && user >= 0) || (version == 127 && user < 0); }
    // Version 0..127 with a 25-bit user id, or a negative user id with version 127.
    bool IsValid() const;

    bool operator==(const KUID& o) const { return user == o.user && content == o.content && version == o.version; }
    bool operator!=(const KUID& o) const { return !(*this == o); }
};

struct PackedKUID {
    uint32_t packed;   // (version << 25) | (user id & 0x1ffffff)
    uint32_t content;  // content id
};

PackedKUID PackKUID(const KUID& kuid);
KUID UnpackKUID(uint32_t packed, uint32_t content);

// Stream form: the content word, then the packed word, each u32. False when
// the stream did not take both words.
bool WriteKUID(const KUID& kuid, TStream& stream);
// The null KUID when the stream did not hold both words (its error flag then
// says so); a KUID that ends exactly at the end of the stream is read as stored.
KUID ReadKUID(TStream& stream);

// "5:10" or "5:10:3"; "NULLKUID" for the null KUID.
std::string KUIDToString(const KUID& kuid);
// "kuid 5 10" or "kuid2 5 10 3"; "NULLKUID" for the null KUID.
std::string KUIDToWords(const KUID& kuid);
// "<kuid:5:10>" or "<kuid2:5:10:3>"; "<NULL>" for the null KUID.
Qub::PString KUIDToTag(const KUID& kuid);

// Reads any text form. Strict mode (user input) accepts only the tagged
// forms; lenient mode (the program's own files) also bare "user:content",
// "<user:content>" and a bare content id. Invalid text gives the null KUID.
KUID ParseKUID(const char* text, bool strict);
inline KUID ParseKUID(std::string_view text, bool strict) { return ParseKUID(std::string(text).c_str(), strict); }

// Block list of KUIDs with 128 entries per block, used as a set.
class KUIDList {
public:
    using Array = Qub::DynamicArray<KUID, 128>;
    using Iterator = Array::Iterator;

    void Add(const KUID& kuid) { entries_.PushBack(kuid); }
    // First entry equal in all three words, or the end iterator.
    Iterator Find(const KUID& kuid) const { return entries_.Find(kuid); }
    bool Contains(const KUID& kuid) const { return !Find(kuid).AtEnd(); }
    // Entry at a running index across blocks; null past the last entry.
    KUID* At(size_t index) const { return entries_.At(index); }
    Iterator Erase(Iterator it) { return entries_.Erase(it); }
    Iterator EraseUnordered(Iterator it) { return entries_.EraseUnordered(it); }
    Iterator Begin() const { return entries_.Begin(); }
    Iterator End() const { return entries_.End(); }
    size_t Count() const { return entries_.Count(); }
    bool IsEmpty() const { return entries_.IsEmpty(); }
    void Clear() { entries_.Clear(); }
    size_t BlockCount() const { return entries_.BlockCount(); }

    Array::RangeIterator begin() const { return entries_.begin(); }
    Array::RangeIterator end() const { return entries_.end(); }

private:
    Array entries_;
};
