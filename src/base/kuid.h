// KUID: the identifier of an asset (user id, content id, version), its
// packed and text forms, and the parser that reads the text forms back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/flat_index.h"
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
    // Exactly the KUIDs the packed form holds: user id 0..33,554,431 with
    // version 0..126; with version 127, user id -16,777,216..16,777,215.
    bool IsValid() const;

    bool operator==(const KUID& o) const { return user == o.user && content == o.content && version == o.version; }
    bool operator!=(const KUID& o) const { return !(*this == o); }
};

struct PackedKUID {
    uint32_t packed;   // (version << 25) | (user id & 0x1ffffff)
    uint32_t content;  // content id
};

// Packing and unpacking are inverse for every valid KUID; the user field is
// negative only when the version is 127.
inline PackedKUID PackKUID(const KUID& kuid) {
    return PackedKUID{(static_cast<uint32_t>(kuid.version) << 25) | (static_cast<uint32_t>(kuid.user) & 0x1ffffffu),
                      static_cast<uint32_t>(kuid.content)};
}
inline KUID UnpackKUID(uint32_t packed, uint32_t content) {
    const uint32_t version = packed >> 25;
    uint32_t user = packed & 0x1ffffffu;
    // Only version 127 goes with a negative user id: bit 24 is then the sign.
    if (version == 127 && (user & 0x1000000u)) user |= ~0x1ffffffu;
    return KUID(static_cast<int32_t>(user), static_cast<int32_t>(content), static_cast<int32_t>(version));
}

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

// Mixes all three words into every bit of the result.
struct KUIDHash {
    size_t operator()(const KUID& k) const noexcept {
        uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(k.user)) << 32) | static_cast<uint32_t>(k.content);
        h ^= static_cast<uint64_t>(static_cast<uint32_t>(k.version)) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return static_cast<size_t>(h);
    }
};

// Block list of KUIDs with 128 entries per block, used as a set. Entries are
// read-only from outside: they change only through the operations below, so
// that a list of more than a few entries keeps an index and Find and Contains
// cost the same for any length.
class KUIDList {
public:
    using Array = Qub::DynamicArray<KUID, 128>;

    // A position in the list (end: no entry); crosses blocks in ring order.
    class Iterator {
    public:
        Iterator() = default;
        const KUID& operator*() const { return *it_; }
        const KUID* operator->() const { return it_.Get(); }
        const KUID* Get() const { return it_.Get(); }
        bool AtEnd() const { return it_.AtEnd(); }
        Iterator& Advance(int64_t n) {
            it_.Advance(n);
            return *this;
        }
        Iterator& Retreat(int64_t n) {
            it_.Retreat(n);
            return *this;
        }
        Iterator& operator++() { return Advance(1); }
        bool operator==(const Iterator& o) const { return it_ == o.it_; }
        bool operator!=(const Iterator& o) const { return it_ != o.it_; }

    private:
        friend class KUIDList;
        explicit Iterator(Array::Iterator it) : it_(it) {}
        Array::Iterator it_;
    };

    KUIDList() = default;
    KUIDList(const KUIDList& other) : entries_(other.entries_) { Reindex(); }
    KUIDList& operator=(const KUIDList& other);
    KUIDList(KUIDList&& other) noexcept;
    KUIDList& operator=(KUIDList&& other) noexcept;

    void Add(const KUID& kuid);
    // First entry equal in all three words, or the end iterator.
    Iterator Find(const KUID& kuid) const;
    bool Contains(const KUID& kuid) const { return !Find(kuid).AtEnd(); }
    // Entry at a running index across blocks; null past the last entry.
    const KUID* At(size_t index) const { return entries_.At(index); }
    // Removes the entry keeping the order; gives the following entry.
    Iterator Erase(Iterator it);
    // Removes the entry by moving its block's last entry into its place.
    Iterator EraseUnordered(Iterator it);
    // Puts kuid in the entry's place.
    void Replace(Iterator it, const KUID& kuid);
    // Replaces every entry e by f(e), in order.
    template <typename F>
    void Transform(F f) {
        for (Array::Iterator it = entries_.Begin(); !it.AtEnd(); ++it) *it = f(static_cast<const KUID&>(*it));
        Reindex();
    }
    Iterator Begin() const { return Iterator(entries_.Begin()); }
    Iterator End() const { return Iterator(); }
    size_t Count() const { return entries_.Count(); }
    bool IsEmpty() const { return entries_.IsEmpty(); }
    void Clear();
    size_t BlockCount() const { return entries_.BlockCount(); }

    Iterator begin() const { return Begin(); }
    Iterator end() const { return End(); }

private:
    // Short lists are searched; longer ones keep the index.
    static constexpr size_t kIndexFrom = 32;
    struct Position {
        Array::Block* block;  // of the first entry with this KUID
        int slot;
        uint32_t count;  // entries with this KUID
    };
    using Index = FlatIndex<KUID, Position, KUIDHash>;

    Iterator At(const Position& p) const { return Iterator(Array::Iterator(p.block->Entry(p.slot), &entries_, p.block)); }
    void Reindex();
    // Points the index at the first entry equal to kuid.
    void FindFirst(Position& position, const KUID& kuid) const;
    void Dropped(const KUID& kuid, Array::Block* block, int slot);

    Array entries_;
    Index index_;
    bool indexed_ = false;
};
