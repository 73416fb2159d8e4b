// KuidHashMap: pointers to entries keyed by their KUID, in a fixed number of
// buckets (97 unless the owner says otherwise). The bucket of a KUID is
// ((content << 5) ^ user ^ version) modulo the bucket count, in unsigned
// 32-bit arithmetic; each bucket is a block list in insertion order.
// Iteration visits bucket 0 to the last and each bucket in order, which
// decides the order of everything printed from such a map. Look-ups go
// through a side index, so they cost the same however full the buckets are.
// The map does not own its entries; an entry's KUID must not change while it
// is in the map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/kuid.h"
#include "engine/dynamic_array.h"


// How the map finds an entry's KUID: its member `kuid`, or the entry itself
// when it is a KUID. Specialise for other entry types.
template <typename Entry>
struct KuidOf {
    static const KUID& Get(const Entry& entry) { return entry.kuid; }
};
template <>
struct KuidOf<KUID> {
    static const KUID& Get(const KUID& kuid) { return kuid; }
};

template <typename Entry>
class KuidHashMap {
    using Bucket = Qub::DynamicArray<Entry*, 13>;
    using Slot = typename Bucket::Iterator;

public:
    static constexpr uint32_t kDefaultBuckets = 97;

    static uint32_t BucketOf(const KUID& kuid, uint32_t bucketCount) {
        uint32_t h = (static_cast<uint32_t>(kuid.content) << 5) ^ static_cast<uint32_t>(kuid.user) ^
                     static_cast<uint32_t>(kuid.version);
        return h % bucketCount;
    }

    // An entry of the map, or the end (Get() null).
    class Iterator {
    public:
        Iterator() = default;
        Entry* Get() const { return entry_; }
        Entry* operator->() const { return entry_; }
        Entry& operator*() const { return *entry_; }
        bool AtEnd() const { return entry_ == nullptr; }
        int Bucket() const { return bucket_; }
        bool operator==(const Iterator& o) const { return entry_ == o.entry_; }

        // To the first entry of bucket n or of the next non-empty bucket after it.
        Iterator& SeekBucket(int n) {
            entry_ = nullptr;
            for (int b = n < 0 ? 0 : n; b < static_cast<int>(map_->buckets_.size()); ++b) {
                Slot first = map_->buckets_[b].Begin();
                if (!first.AtEnd()) {
                    Set(b, first);
                    return *this;
                }
            }
            bucket_ = -1;
            return *this;
        }
        // To the next entry of the bucket, else the first of the next non-empty bucket.
        Iterator& Next() {
            if (!entry_) return *this;
            Slot next = Resolved().Advance(1);
            if (!next.AtEnd()) {
                Set(bucket_, next);
                return *this;
            }
            return SeekBucket(bucket_ + 1);
        }
        Iterator& operator++() { return Next(); }

    private:
        friend class KuidHashMap;
        Iterator(const KuidHashMap* map) : map_(map) {}  // NOLINT
        void Set(int bucket, Slot slot) {
            bucket_ = bucket;
            slot_ = slot;
            resolved_ = true;
            entry_ = *slot;
        }
        // A look-up through the side index knows the entry but not its slot.
        Slot Resolved() {
            if (!resolved_) {
                slot_ = map_->buckets_[bucket_].Find(entry_);
                resolved_ = true;
            }
            return slot_;
        }

        const KuidHashMap* map_ = nullptr;
        int bucket_ = -1;
        Slot slot_;
        bool resolved_ = false;
        Entry* entry_ = nullptr;
    };

    explicit KuidHashMap(uint32_t bucketCount = kDefaultBuckets) : buckets_(bucketCount == 0 ? 1 : bucketCount) {}
    KuidHashMap(const KuidHashMap&) = delete;
    KuidHashMap& operator=(const KuidHashMap&) = delete;

    // Appends the entry to its KUID's bucket; entries with equal KUIDs are all kept.
    void Insert(Entry* entry) {
        const KUID& kuid = KuidOf<Entry>::Get(*entry);
        buckets_[BucketOf(kuid, BucketCount())].PushBack(entry);
        auto [indexed, fresh] = index_.TryEmplace(kuid, IndexEntry{entry, 1});
        if (!fresh) ++indexed->count;
        ++count_;
    }

    // The first entry in bucket order whose KUID equals kuid in all three words.
    Iterator Find(const KUID& kuid) const {
        Iterator it(this);
        const IndexEntry* found = index_.Find(kuid);
        if (!found) return it;
        it.bucket_ = static_cast<int>(BucketOf(kuid, BucketCount()));
        it.entry_ = found->first;
        return it;
    }
    Entry* Lookup(const KUID& kuid) const {
        const IndexEntry* found = index_.Find(kuid);
        return found ? found->first : nullptr;
    }
    // The next entry after it with the same KUID, or the end.
    Iterator FindNext(Iterator it) const {
        if (it.AtEnd()) return it;
        const KUID& kuid = KuidOf<Entry>::Get(*it.entry_);
        Iterator next(this);
        next.bucket_ = it.bucket_;
        if (index_.Find(kuid)->count > 1) {
            for (Slot s = it.Resolved().Advance(1); !s.AtEnd(); s.Advance(1))
                if (KuidOf<Entry>::Get(**s) == kuid) {
                    next.Set(it.bucket_, s);
                    return next;
                }
        }
        next.bucket_ = -1;
        return next;
    }

    // Removes the entry at it (the entry itself is not deleted); gives the
    // following entry in iteration order.
    Iterator Erase(Iterator it) {
        if (it.AtEnd()) return it;
        Entry* entry = it.entry_;
        const KUID& kuid = KuidOf<Entry>::Get(*entry);
        int bucket = it.bucket_;
        Slot following = buckets_[bucket].Erase(it.Resolved());
        --count_;
        IndexEntry* indexed = index_.Find(kuid);
        if (--indexed->count == 0) {
            index_.Erase(kuid);
        } else if (indexed->first == entry) {
            // The first one left in bucket order takes its place.
            for (Slot s = buckets_[bucket].Begin(); !s.AtEnd(); s.Advance(1))
                if (KuidOf<Entry>::Get(**s) == kuid) {
                    indexed->first = *s;
                    break;
                }
        }
        Iterator next(this);
        if (!following.AtEnd()) {
            next.Set(bucket, following);
            return next;
        }
        return next.SeekBucket(bucket + 1);
    }
    // Removes the entry when the map holds it; true when it did.
    bool Remove(Entry* entry) {
        Iterator it = Find(KuidOf<Entry>::Get(*entry));
        while (!it.AtEnd() && it.Get() != entry) it = FindNext(it);
        if (it.AtEnd()) return false;
        Erase(it);
        return true;
    }

    Iterator Begin() const { return Iterator(this).SeekBucket(0); }
    size_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    uint32_t BucketCount() const { return static_cast<uint32_t>(buckets_.size()); }
    // Empties every bucket; the entries are not deleted.
    void Clear() {
        for (Bucket& bucket : buckets_) bucket.Clear();
        index_.Clear();
        count_ = 0;
    }

private:
    struct IndexEntry {
        Entry* first;    // the first in bucket order
        uint32_t count;  // entries with this KUID
    };

    std::vector<Bucket> buckets_;
    FlatIndex<KUID, IndexEntry, KUIDHash> index_;
    size_t count_ = 0;
};
