/*
 * Keeps two maps in step: bySource_ holds one entry per source, and byFinal_ lists, for each final
 * target, the sources that lead there. AddWithDirect resolves chains as pairs arrive, so a look-up
 * never has to walk one. One counter, nextOrder_, numbers both the adding of sources and the
 * taking of targets, which gives both orders without depending on the hash maps. Read rebuilds the
 * table through AddWithDirect, so file data obeys the same rules as calls do.
 */
#include "assetdb/kuid_pair_table.h"

#include <algorithm>
#include <vector>

#include "assetdb/section_reader.h"
#include "base/stream.h"

namespace {

// The bucket of the table's stored order: the index file lists entries
// bucket by bucket, as the program has always written them.
constexpr uint32_t kFormatWithoutDirect = 0;

// The order of the index file depends on this formula, so it must not change. KUID(1, 4, 0) gives
// (4 << 5) ^ 1 = 129, and 129 % 97 is bucket 32. Negative users are taken as unsigned, which keeps
// the remainder in 0 to 96.
uint32_t StoredBucket(const KUID& kuid) {
    uint32_t hash = (static_cast<uint32_t>(kuid.content) << 5) ^ static_cast<uint32_t>(kuid.user) ^
                    static_cast<uint32_t>(kuid.version);
    return hash % 97u;
}

}  // namespace

KUID KuidPairTable::Lookup(const KUID& source) const {
    auto it = bySource_.find(source);
    return it == bySource_.end() ? KUID::Null() : it->second.entry.final;
}

bool KuidPairTable::AddWithDirect(const KUID& source, const KUID& target, const KUID& direct) {
    if (source.IsNull() || target.IsNull()) return false;
    KUID final = target;
    // One look-up is enough, because a final target is never itself a source.
    KUID resolved = Lookup(target);
    if (!resolved.IsNull()) final = resolved;
    // Refuses a loop before anything is changed: with A leading to C, adding C to A resolves to C,
    // the source itself.
    if (final == source) return false;

    // What led to the source now leads to the new final target.
    auto led = byFinal_.find(source);
    if (led != byFinal_.end()) {
        // The list is moved out and its key erased first, since FileUnderFinal inserts into
        // byFinal_ and a rehash would invalidate the iterator. The entries keep their source order
        // and direct target, and are filed again in their old sequence.
        SourcesByOrder redirected = std::move(led->second);
        byFinal_.erase(led);
        for (const auto& [order, redirectedSource] : redirected) {
            Stored& stored = bySource_.at(redirectedSource);
            stored.entry.final = final;
            FileUnderFinal(stored);
        }
    }

    auto existing = bySource_.find(source);
    if (existing != bySource_.end()) {
        // Unfiling needs the final target and order number of the old entry, so it comes before
        // the erase. The source then gets a new number and moves to the end of its bucket.
        UnfileFromFinal(existing->second);
        bySource_.erase(existing);
    }
    Stored& stored = bySource_[source];
    stored.entry = Entry{source, direct, final};
    stored.sourceOrder = nextOrder_++;
    FileUnderFinal(stored);
    return true;
}

void KuidPairTable::RemoveByTarget(const KUID& target) {
    auto led = byFinal_.find(target);
    if (led == byFinal_.end()) return;
    for (const auto& [order, source] : led->second) bySource_.erase(source);
    byFinal_.erase(led);
}

void KuidPairTable::CollectSources(const KUID& target, KUIDList& out) const {
    auto led = byFinal_.find(target);
    if (led == byFinal_.end()) return;
    for (const auto& [order, source] : led->second) out.Add(source);
}

void KuidPairTable::Clear() {
    bySource_.clear();
    byFinal_.clear();
    nextOrder_ = 0;
}

// The entry's source and final target must be set before this call.
void KuidPairTable::FileUnderFinal(Stored& stored) {
    stored.finalOrder = nextOrder_++;
    byFinal_[stored.entry.final].emplace(stored.finalOrder, stored.entry.source);
}

void KuidPairTable::UnfileFromFinal(const Stored& stored) {
    auto led = byFinal_.find(stored.entry.final);
    if (led == byFinal_.end()) return;
    led->second.erase(stored.finalOrder);
    // Empty lists are dropped, so a key in byFinal_ means that at least one source leads there.
    if (led->second.empty()) byFinal_.erase(led);
}

// The pointers refer into bySource_, so a visitor must not remove entries while it runs. Source
// orders are unique, which makes the result the same whatever order the hash map has.
std::vector<const KuidPairTable::Entry*> KuidPairTable::EntriesInStoredOrder() const {
    std::vector<const Stored*> stored;
    stored.reserve(bySource_.size());
    for (const auto& [source, s] : bySource_) stored.push_back(&s);
    std::sort(stored.begin(), stored.end(), [](const Stored* a, const Stored* b) {
        uint32_t ba = StoredBucket(a->entry.source), bb = StoredBucket(b->entry.source);
        return ba != bb ? ba < bb : a->sourceOrder < b->sourceOrder;
    });
    std::vector<const Entry*> entries;
    entries.reserve(stored.size());
    for (const Stored* s : stored) entries.push_back(&s->entry);
    return entries;
}

bool KuidPairTable::Read(TStream& stream) {
    // Clearing first means that even a section without a readable format leaves no old entries
    // behind.
    Clear();
    SectionReader in(stream);
    uint32_t format;
    if (!in.U32(format)) return false;
    for (;;) {
        KUID target, source;
        if (!in.Kuid(target)) break;
        if (target.IsNull()) return true;
        KUID direct = target;
        if (!in.Kuid(source) || (format != kFormatWithoutDirect && !in.Kuid(direct))) break;
        if (!AddWithDirect(source, target, direct)) break;
    }
    Clear();
    return false;
}

// The final target goes before its source, as Read expects, and the null KUID marks the end.
// Direct targets are not written, which is why the format is always the one without them.
void KuidPairTable::Write(TStream& stream) const {
    stream.WriteUInt32(kFormatWithoutDirect);
    ForEach([&](const Entry& entry) {
        WriteKUID(entry.final, stream);
        WriteKUID(entry.source, stream);
    });
    WriteKUID(KUID::Null(), stream);
}
