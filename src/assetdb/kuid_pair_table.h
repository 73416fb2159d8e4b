// KuidPairTable: maps a KUID to the KUID that replaces or obsoletes it.
// Chains are always resolved to their end: each source has one entry, no
// entry maps onto its own source, and no final target is another entry's
// source. Look-ups by source and by final target take constant time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "base/kuid_hash_map.h"
#include "base/kuid.h"

class TStream;

class KuidPairTable {
public:
    struct Entry {
        KUID source;
        KUID direct;  // the target as given
        KUID final;   // the end of the chain
    };

    // The final target for the source; the null KUID when there is none.
    KUID Lookup(const KUID& source) const;
    // Maps source onto target resolved to its end; what led to source now
    // leads there too. False, changing nothing, for a null KUID or a pair
    // that would map a KUID onto itself.
    bool Add(const KUID& source, const KUID& target) { return AddWithDirect(source, target, target); }
    // The same, keeping direct as the entry's direct target.
    bool AddWithDirect(const KUID& source, const KUID& target, const KUID& direct);
    // Removes every entry whose final target is the KUID.
    void RemoveByTarget(const KUID& target);
    // Appends the source of every entry whose final target is the KUID, in
    // the order the entries took that target.
    void CollectSources(const KUID& target, KUIDList& out) const;
    void Clear();

    // The table's section of the asset index file. Read replaces the table;
    // a refused pair or a damaged section fails and leaves it empty. Write
    // stores each entry's final target, so a table read back holds the final
    // target as every entry's direct target.
    bool Read(TStream& stream);
    void Write(TStream& stream) const;

    size_t Count() const { return bySource_.size(); }
    // Calls visit(entry) for every entry in the stored order of the table
    // (by the source's bucket of 97, then in order of addition).
    template <typename Visit>
    void ForEach(Visit visit) const {
        for (const Entry* entry : EntriesInStoredOrder()) visit(*entry);
    }

private:
    struct Stored {
        Entry entry;
        uint64_t sourceOrder;  // when the source was added
        uint64_t finalOrder;   // when the entry took its final target
    };
    using SourcesByOrder = std::map<uint64_t, KUID>;

    void FileUnderFinal(Stored& stored);
    void UnfileFromFinal(const Stored& stored);
    std::vector<const Entry*> EntriesInStoredOrder() const;

    std::unordered_map<KUID, Stored, KUIDHash> bySource_;
    std::unordered_map<KUID, SourcesByOrder, KUIDHash> byFinal_;
    uint64_t nextOrder_ = 0;
};
