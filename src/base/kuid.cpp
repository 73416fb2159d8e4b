/*
 * Converts KUIDs to and from text and streams, and keeps lists of them that stay quick to search.
 * Parsing picks a form by its prefix, scans the numbers, and lets ParseKUID turn results out of
 * range into the null KUID. A KUIDList gets an index once it holds kIndexFrom entries: for each
 * distinct KUID, the block and slot of its first entry and the number of equal entries. Every
 * later change to the array must update that index too, since Find then relies on it alone.
 */
#include "base/kuid.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/stream.h"
#include "engine/qstring.h"

namespace {

// The packed form's 25-bit user field holds 0..33,554,431 for versions
// 0..126; with version 127 its upper half stands for the negative user ids.
constexpr int32_t kMaxUser = 33554431;
// The field's 33,554,432 values split evenly: 16,777,216 for users from 0 up and as many for the
// negative ones.
constexpr int32_t kMaxUserAtVersion127 = 16777215;
constexpr int32_t kMinUser = -16777216;

bool StartsWithNoCase(const char* text, const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes one or more digits.
bool SkipDigits(const char*& p) {
    if (!IsDigit(*p)) return false;
    while (IsDigit(*p)) ++p;
    return true;
}

// Moves p only on a match, so callers ignore the result where the character is optional, as with a
// leading "-".
bool SkipChar(const char*& p, char c) {
    if (*p != c) return false;
    ++p;
    return true;
}

// Reads one "%d" field as the C library's scan does: leading white space,
// an optional sign, digits; the value is truncated to 32 bits. False (and
// the field left alone) when no digits are there.
bool ScanInt(const char*& p, int32_t& out) {
    const char* q = p;
    while (std::isspace(static_cast<unsigned char>(*q))) ++q;
    const char* start = q;
    if (*q == '+' || *q == '-') ++q;
    if (!IsDigit(*q)) return false;
    char* end = nullptr;
    // strtoll clamps what exceeds 64 bits, then the cast keeps the low 32: "4294967301" gives 5,
    // and twenty nines give -1.
    long long value = std::strtoll(start, &end, 10);
    out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
    p = end;
    return true;
}

// The scan of "%d:%d" or "%d:%d:%d": stops at the first field it cannot read.
void ScanFields(const char* p, int32_t* fields[], int count) {
    // Fields after the stop keep their defaults: "12:x" sets the user and leaves the content
    // alone.
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !SkipChar(p, ':')) return;
        if (!ScanInt(p, *fields[i])) return;
    }
}

// Checks characters, not their order. An empty range passes with 0 colons; colons is complete only
// when the result is true.
bool OnlyDigitsDashColons(const char* p, const char* end, int& colons) {
    colons = 0;
    for (; p < end; ++p) {
        if (*p == ':')
            ++colons;
        else if (!IsDigit(*p) && *p != '-')
            return false;
    }
    return true;
}

KUID ReadUserContent(const char* p) {
    KUID k;
    int32_t* fields[] = {&k.user, &k.content};
    ScanFields(p, fields, 2);
    // A negative user is valid only with version 127, so "-5:12" becomes user -5, content 12,
    // version 127.
    k.version = k.user >= 0 ? 0 : 127;
    return k;
}

KUID ReadUserContentVersion(const char* p) {
    KUID k;
    int32_t* fields[] = {&k.user, &k.content, &k.version};
    ScanFields(p, fields, 3);
    if (k.user > kMaxUser || k.user < 0) return KUID::Null();
    return k;
}

// Optional "-", digits, ":", digits.
bool MatchSignedPair(const char* p) {
    SkipChar(p, '-');
    return SkipDigits(p) && SkipChar(p, ':') && SkipDigits(p);
}

KUID ParseUnchecked(const char* text, bool strict) {
    if (StartsWithNoCase(text, "<NULL>")) return KUID::Null();
    if (StartsWithNoCase(text, "<kuid:")) {
        const char* rest = text + 6;
        // Strict demands the whole shape up to ">", though text after it is ignored. Otherwise the
        // scan takes what it can read.
        if (strict) {
            const char* p = rest;
            SkipChar(p, '-');
            if (!(SkipDigits(p) && SkipChar(p, ':') && SkipDigits(p) && *p == '>')) return KUID::Null();
        }
        return ReadUserContent(rest);
    }
    if (StartsWithNoCase(text, "<kuid2:")) {
        const char* rest = text + 7;
        if (strict) {
            const char* p = rest;
            if (!(SkipDigits(p) && SkipChar(p, ':') && SkipDigits(p) && SkipChar(p, ':') && SkipDigits(p) &&
                  SkipChar(p, '>')))
                return KUID::Null();
        }
        return ReadUserContentVersion(rest);
    }
    if (StartsWithNoCase(text, "kuid:")) {
        const char* rest = text + 5;
        if (strict && !MatchSignedPair(rest)) return KUID::Null();
        return ReadUserContent(rest);
    }
    if (StartsWithNoCase(text, "kuid2:")) {
        const char* rest = text + 6;
        if (strict && !MatchSignedPair(rest)) return KUID::Null();
        return ReadUserContentVersion(rest);
    }
    // Forms without a prefix, such as "12:34", "<12:34>" or a bare content number, are read only
    // when not strict.
    if (strict) return KUID::Null();

    const char* end = text + std::strlen(text);
    int colons = 0;
    if (text < end && OnlyDigitsDashColons(text, end, colons) && colons == 1) return ReadUserContent(text);
    if (*text == '<') {
        const char* inner = text + 1;
        const char* innerEnd = end > inner && end[-1] == '>' ? end - 1 : end;
        if (OnlyDigitsDashColons(inner, innerEnd, colons) && colons == 1) return ReadUserContent(inner);
    }
    if (OnlyDigitsDashColons(text, end, colons) && colons == 0) {
        KUID k;
        const char* p = text;
        ScanInt(p, k.content);
        return k;
    }
    return KUID::Null();
}

}  // namespace

bool KUID::IsValid() const {
    // The unsigned cast also rejects negative versions: -1 becomes 4,294,967,295.
    if (static_cast<uint32_t>(version) > 127) return false;
    if (user < 0) return user >= kMinUser && version == 127;
    return user <= (version == 127 ? kMaxUserAtVersion127 : kMaxUser);
}

bool WriteKUID(const KUID& kuid, TStream& stream) {
    PackedKUID words = PackKUID(kuid);
    bool content = stream.WriteUInt32(words.content);
    // The second write comes first in the expression so that it is made even if the first failed.
    // ReadKUID expects the same order, content before packed.
    return stream.WriteUInt32(words.packed) && content;
}

KUID ReadKUID(TStream& stream) {
    uint32_t content = 0;
    uint32_t packed = 0;
    if (!stream.ReadUInt32(content) || !stream.ReadUInt32(packed)) return KUID::Null();
    return UnpackKUID(packed, content);
}

// Not meant for reading back in full: ParseKUID takes "5:12" when not strict, but returns null for
// "5:12:3", which has two colons and no prefix.
std::string KUIDToString(const KUID& kuid) {
    if (kuid.IsNull()) return "NULLKUID";
    if (kuid.IsShort()) return Qub::Format("%d:%d", kuid.user, kuid.content);
    return Qub::Format("%d:%d:%d", kuid.user, kuid.content, kuid.version);
}

std::string KUIDToWords(const KUID& kuid) {
    if (kuid.IsNull()) return "NULLKUID";
    if (kuid.IsShort()) return Qub::Format("kuid %d %d", kuid.user, kuid.content);
    return Qub::Format("kuid2 %d %d %d", kuid.user, kuid.content, kuid.version);
}

// Strict parsing reads "<kuid2:5:12:3>" back as 5, 12 and 3, but gives null for a negative
// content, as in "<kuid:5:-12>".
Qub::PString KUIDToTag(const KUID& kuid) {
    static const Qub::PString kNullTag("<NULL>");
    if (kuid.IsNull()) return kNullTag;
    if (kuid.IsShort()) return Qub::PString::Format("<kuid:%d:%d>", kuid.user, kuid.content);
    return Qub::PString::Format("<kuid2:%d:%d:%d>", kuid.user, kuid.content, kuid.version);
}

KUID ParseKUID(const char* text, bool strict) {
    if (!text) return KUID::Null();
    KUID k = ParseUnchecked(text, strict);
    // Catches limits that depend on the version: "<kuid2:20000000:1:127>" passes the scan, but
    // with version 127 the user may not exceed 16,777,215.
    return k.IsValid() ? k : KUID::Null();
}

KUIDList& KUIDList::operator=(const KUIDList& other) {
    if (this != &other) {
        entries_ = other.entries_;
        // Positions point into the array's blocks, so the other list's index cannot be copied.
        Reindex();
    }
    return *this;
}

KUIDList::KUIDList(KUIDList&& other) noexcept
    : entries_(std::move(other.entries_)), index_(std::move(other.index_)), indexed_(other.indexed_) {
    // The source must not keep positions in blocks it no longer owns; it starts again without an
    // index.
    other.index_.Clear();
    other.indexed_ = false;
}

KUIDList& KUIDList::operator=(KUIDList&& other) noexcept {
    if (this != &other) {
        entries_ = std::move(other.entries_);
        index_ = std::move(other.index_);
        indexed_ = other.indexed_;
        other.index_.Clear();
        other.indexed_ = false;
    }
    return *this;
}

void KUIDList::Reindex() {
    index_.Clear();
    indexed_ = entries_.Count() >= kIndexFrom;
    if (!indexed_) return;
    index_.Reserve(entries_.Count());
    for (Array::Iterator it = entries_.Begin(); !it.AtEnd(); ++it) {
        // Walking from the front makes the first of equal entries the stored one. In one block, A
        // B A gives A slot 0 with count 2 and B slot 1 with count 1.
        auto [found, fresh] = index_.TryEmplace(*it, Position{it.CurrentBlock(), it.Slot(), 1});
        if (!fresh) ++found->count;
    }
}

void KUIDList::Add(const KUID& kuid) {
    entries_.PushBack(kuid);
    if (!indexed_) {
        // Reindex already counts the new entry, hence the return. Erasing below kIndexFrom later
        // does not switch the index off.
        if (entries_.Count() >= kIndexFrom) Reindex();
        return;
    }
    Array::Iterator last = entries_.Last();
    auto [found, fresh] = index_.TryEmplace(kuid, Position{last.CurrentBlock(), last.Slot(), 1});
    if (!fresh) ++found->count;
}

KUIDList::Iterator KUIDList::Find(const KUID& kuid) const {
    if (!indexed_) return Iterator(entries_.Find(kuid));
    const Position* found = index_.Find(kuid);
    return found ? At(*found) : End();
}

// Leaves count alone, and the whole position if no entry is equal. The cost is a walk through the
// list.
void KUIDList::FindFirst(Position& position, const KUID& kuid) const {
    for (Array::Iterator it = entries_.Begin(); !it.AtEnd(); ++it)
        if (*it == kuid) {
            position.block = it.CurrentBlock();
            position.slot = it.Slot();
            return;
        }
}

// One entry equal to kuid left the list from (block, slot).
void KUIDList::Dropped(const KUID& kuid, Array::Block* block, int slot) {
    // Call only after the entry is gone from the array, or the search for a new first entry could
    // find it again. The KUID must still be indexed.
    Position* found = index_.Find(kuid);
    if (--found->count == 0)
        index_.Erase(kuid);
    else if (found->block == block && found->slot == slot)
        FindFirst(*found, kuid);
}

KUIDList::Iterator KUIDList::Erase(Iterator it) {
    if (!indexed_) return Iterator(entries_.Erase(it.it_));
    KUID kuid = *it;
    Array::Block* block = it.it_.CurrentBlock();
    int slot = it.it_.Slot();
    // Read before the erase, because the block may not exist afterwards. With 0 remaining, the
    // loop below never touches it.
    int remaining = block->count - 1;  // the block is freed when none remain
    Iterator next(entries_.Erase(it.it_));
    // The block's later entries moved down one place.
    for (int moved = slot; moved < remaining; ++moved) {
        // Only a stored first entry needs the shift. After erasing slot 1 of 4, the entry from
        // slot 2 is at 1 and the one from slot 3 at 2.
        Position& p = *index_.Find(*block->Entry(moved));
        if (p.block == block && p.slot == moved + 1) p.slot = moved;
    }
    Dropped(kuid, block, slot);
    return next;
}

KUIDList::Iterator KUIDList::EraseUnordered(Iterator it) {
    if (!indexed_) return Iterator(entries_.EraseUnordered(it.it_));
    KUID kuid = *it;
    Array::Block* block = it.it_.CurrentBlock();
    int slot = it.it_.Slot();
    int last = block->count - 1;
    Iterator next(entries_.EraseUnordered(it.it_));
    Dropped(kuid, block, slot);
    if (slot != last) {
        // The block's last entry now stands at slot, perhaps before an equal one.
        const KUID& moved = *block->Entry(slot);
        // A lone entry just takes the new slot. With equal entries at slots 3 and 5, filling slot
        // 1 from 5 makes 1 the first, so the list is searched.
        Position& p = *index_.Find(moved);
        if (p.count == 1) {
            p.slot = slot;
        } else {
            FindFirst(p, moved);
        }
    }
    return next;
}

void KUIDList::Replace(Iterator it, const KUID& kuid) {
    if (it.AtEnd() || *it == kuid) return;
    if (!indexed_) {
        *it.it_ = kuid;
        return;
    }
    KUID old = *it;
    Array::Block* block = it.it_.CurrentBlock();
    int slot = it.it_.Slot();
    *it.it_ = kuid;
    // The old KUID is dropped after the overwrite, so a search for its next entry skips this slot.
    Dropped(old, block, slot);
    auto [found, fresh] = index_.TryEmplace(kuid, Position{block, slot, 1});
    if (!fresh) {
        ++found->count;
        // The changed slot may stand before the entry stored as first: in A B A, replacing slot 0
        // with B moves B's first from 1 to 0.
        FindFirst(*found, kuid);
    }
}

void KUIDList::Clear() {
    entries_.Clear();
    index_.Clear();
    indexed_ = false;
}
