// For every KUID that takes part in a dependency: the KUIDs it depends on and
// the KUIDs that depend on it, kept symmetric, and the records' dependency
// flags kept current. One process-wide table, emptied with the index.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/flat_index.h"
#include "base/hash_table.h"
#include "base/kuid.h"

class TStream;

class PymDependencyTable {
public:
    class DependencyInfo;

    // A set of entries, held by their KUIDs (the table has one entry per
    // KUID), in insertion order (a removal moves the last entry into the
    // gap). The KUIDs lie in the set itself, so that walking a set never
    // visits the entries it names. Membership and removal stay
    // constant-time for the large dependant sets of widely used assets. The
    // first few entries live in the set itself: most assets have a handful
    // of links, and an installation has hundreds of thousands of sets.
    class EntrySet {
    public:
        EntrySet() = default;
        EntrySet(const EntrySet&) = delete;
        EntrySet& operator=(const EntrySet&) = delete;

        bool Contains(const KUID& kuid) const;
        void Add(const KUID& kuid);
        void Remove(const KUID& kuid);
        void Clear();
        // Room for count entries without growing.
        void Reserve(size_t count);
        // Room for capacity entries in storage that the set does not own and
        // that outlives it; nothing when the set has that room already.
        void UseStorage(KUID* storage, size_t capacity);
        size_t Count() const { return count_; }
        bool IsEmpty() const { return count_ == 0; }
        const KUID* begin() const { return items_; }
        const KUID* end() const { return items_ + count_; }

    private:
        static constexpr uint32_t kInline = 4;
        size_t Position(const KUID& kuid) const;  // Count() when absent

        KUID* items_ = inline_;
        uint32_t count_ = 0;
        uint32_t capacity_ = kInline;
        KUID inline_[kInline];
        std::unique_ptr<KUID[]> heap_;
        // Positions, kept once a set of more than a few entries is searched.
        mutable std::unique_ptr<std::unordered_map<KUID, size_t, KUIDHash>> positions_;
    };

    // The part of an entry that the hash table sees; alone it is a search key.
    class DependencyInfoBase : public Utils::IHashNode {
    public:
        explicit DependencyInfoBase(const KUID& kuid) : kuid(kuid) {}
        // (content << 5) ^ version ^ user.
        uint32_t Hash() const override;
        // By user, content, version as unsigned numbers: 1 when this KUID is smaller.
        int Compare(const Utils::IHashNode& other) const override;

        KUID kuid;
    };

    class DependencyInfo : public DependencyInfoBase {
    public:
        explicit DependencyInfo(const KUID& kuid) : DependencyInfoBase(kuid) {}

        EntrySet dependencies;  // the KUIDs of the entries this KUID depends on
        EntrySet dependants;    // the KUIDs of the entries that depend on this KUID
    };

    PymDependencyTable();
    ~PymDependencyTable();
    PymDependencyTable(const PymDependencyTable&) = delete;
    PymDependencyTable& operator=(const PymDependencyTable&) = delete;

    // The entry of the KUID, or null.
    DependencyInfo* Find(const KUID& kuid) const;
    // The entry of the KUID, made with empty sets when there is none.
    DependencyInfo* FindOrCreate(const KUID& kuid);
    // Replaces the KUID's dependencies by the list and updates the dependency
    // flags of every record whose entry changed, also of a former dependency
    // that lost its last dependant. The null KUID does nothing.
    void SetDependencies(const KUID& kuid, const KUIDList& dependencies);
    // Adds the entry's dependencies to out (those not yet there).
    void CollectDependencies(const KUID& kuid, KUIDList& out) const;
    // Adds to out the KUIDs that depend on kuid or on any of its relatives.
    void CollectDependants(const KUID& kuid, KUIDList& out) const;
    void DeleteAll();
    size_t EntryCount() const;

    // The stream form: u16 format 1, u32 N, N × {KUID, u32 D, D KUIDs, u32 E, E KUIDs}.
    // Reading refuses counts that the bytes left cannot hold; on failure the table is empty.
    bool Read(TStream& stream, uint64_t endOfData);
    void Write(TStream& stream) const;

    // Calls f(entry) for every entry.
    template <typename F>
    void ForEach(F f) const {
        Utils::HashTable::Iterator it = table_.Begin();
        for (; it.Get(); it.Next()) f(*it.As<DependencyInfo>());
    }

private:
    void UpdateRecordOf(DependencyInfo* entry);

    // The entries, made in blocks and destroyed only all together; the
    // blocks are kept for the next fill.
    static constexpr size_t kEntriesPerBlock = 1024;
    struct EntryBlock;
    struct EntryBlockFree {
        void operator()(EntryBlock* block) const;
    };

    Utils::HashTable table_;  // the order of the entries
    // Look-ups go through one flat table rather than along the chains.
    FlatIndex<KUID, DependencyInfo*, KUIDHash> lookup_;
    std::vector<std::unique_ptr<EntryBlock, EntryBlockFree>> blocks_;
    size_t filling_ = 0;  // the first block that may have room
    // The sets read from a file, each at its size, side by side; kept, like
    // the blocks, for the next fill.
    std::vector<KUID> readSets_;
};

extern PymDependencyTable gPymDependencyTable;
