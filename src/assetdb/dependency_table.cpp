#include "assetdb/dependency_table.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "assetdb/asset_index.h"
#include "assetdb/index_stream_io.h"
#include "base/stream.h"

PymDependencyTable gPymDependencyTable;

namespace {

// Chains of a handful of entries for the largest installations: every look-up
// walks one chain of nodes spread over the heap.
constexpr uint32_t kDependencyBuckets = 131071;
constexpr uint16_t kDependencyFormat = 1;
// Sets larger than this keep a position map, so that removing one entry from
// the dependants of a widely used asset does not walk all of them.
constexpr size_t kIndexedSetSize = 16;

}  // namespace

// --- EntrySet ---

size_t PymDependencyTable::EntrySet::Position(const KUID& kuid) const {
    if (!positions_ && count_ > kIndexedSetSize) {
        // Built on the first search of a large set, not while it is filled.
        positions_ = std::make_unique<std::unordered_map<KUID, size_t, KUIDHash>>();
        positions_->reserve(count_ * 2);
        for (size_t i = 0; i < count_; ++i) positions_->emplace(items_[i], i);
    }
    if (positions_) {
        auto it = positions_->find(kuid);
        return it == positions_->end() ? count_ : it->second;
    }
    for (size_t i = 0; i < count_; ++i)
        if (items_[i] == kuid) return i;
    return count_;
}

bool PymDependencyTable::EntrySet::Contains(const KUID& kuid) const { return Position(kuid) < count_; }

void PymDependencyTable::EntrySet::Reserve(size_t count) {
    if (count <= capacity_) return;
    auto grown = std::make_unique_for_overwrite<KUID[]>(count);
    std::copy(items_, items_ + count_, grown.get());
    heap_ = std::move(grown);
    items_ = heap_.get();
    capacity_ = static_cast<uint32_t>(count);
}

void PymDependencyTable::EntrySet::UseStorage(KUID* storage, size_t capacity) {
    if (capacity <= capacity_) return;
    std::copy(items_, items_ + count_, storage);
    heap_.reset();
    items_ = storage;
    capacity_ = static_cast<uint32_t>(capacity);
}

void PymDependencyTable::EntrySet::Add(const KUID& kuid) {
    if (count_ == capacity_) Reserve(size_t(capacity_) * 2);
    items_[count_++] = kuid;
    if (positions_) positions_->emplace(kuid, count_ - 1);
}

void PymDependencyTable::EntrySet::Remove(const KUID& kuid) {
    const size_t at = Position(kuid);
    if (at == count_) return;
    const KUID last = items_[--count_];
    items_[at] = last;
    if (positions_) {
        positions_->erase(kuid);
        if (last != kuid) (*positions_)[last] = at;
    }
}

void PymDependencyTable::EntrySet::Clear() {
    count_ = 0;
    positions_.reset();
}

// --- DependencyInfoBase ---

uint32_t PymDependencyTable::DependencyInfoBase::Hash() const {
    return (uint32_t(kuid.content) << 5) ^ uint32_t(kuid.version) ^ uint32_t(kuid.user);
}

int PymDependencyTable::DependencyInfoBase::Compare(const Utils::IHashNode& other) const {
    const KUID& o = static_cast<const DependencyInfoBase&>(other).kuid;
    const uint32_t mine[3] = {uint32_t(kuid.user), uint32_t(kuid.content), uint32_t(kuid.version)};
    const uint32_t theirs[3] = {uint32_t(o.user), uint32_t(o.content), uint32_t(o.version)};
    for (int i = 0; i < 3; ++i) {
        if (mine[i] < theirs[i]) return 1;
        if (mine[i] > theirs[i]) return -1;
    }
    return 0;
}

// --- PymDependencyTable ---

struct PymDependencyTable::EntryBlock {
    DependencyInfo* At(size_t i) { return std::launder(reinterpret_cast<DependencyInfo*>(storage)) + i; }

    size_t used = 0;
    alignas(DependencyInfo) unsigned char storage[kEntriesPerBlock * sizeof(DependencyInfo)];
};

namespace {

void DestroyEntries(PymDependencyTable::DependencyInfo* first, size_t count) {
    for (size_t i = 0; i < count; ++i) first[i].~DependencyInfo();
}

}  // namespace

void PymDependencyTable::EntryBlockFree::operator()(EntryBlock* block) const {
    DestroyEntries(block->At(0), block->used);
    delete block;
}

PymDependencyTable::PymDependencyTable() : table_(kDependencyBuckets) {}

PymDependencyTable::~PymDependencyTable() { DeleteAll(); }

PymDependencyTable::DependencyInfo* PymDependencyTable::Find(const KUID& kuid) const {
    DependencyInfo* const* found = lookup_.Find(kuid);
    return found ? *found : nullptr;
}

PymDependencyTable::DependencyInfo* PymDependencyTable::FindOrCreate(const KUID& kuid) {
    if (DependencyInfo* entry = Find(kuid)) return entry;
    while (filling_ < blocks_.size() && blocks_[filling_]->used == kEntriesPerBlock) ++filling_;
    if (filling_ == blocks_.size()) blocks_.emplace_back(new EntryBlock);
    EntryBlock& block = *blocks_[filling_];
    auto* entry = new (block.At(block.used)) DependencyInfo(kuid);
    ++block.used;
    table_.Insert(entry);
    lookup_.TryEmplace(kuid, entry);
    return entry;
}

void PymDependencyTable::DeleteAll() {
    // The tables and blocks stay for the next fill (the index is cleared to
    // be read again), so that no large block goes back to the heap here.
    table_.Forget();
    lookup_.Clear();
    for (auto& block : blocks_) {
        DestroyEntries(block->At(0), block->used);
        block->used = 0;
    }
    filling_ = 0;
}

size_t PymDependencyTable::EntryCount() const { return table_.Count(); }

void PymDependencyTable::SetDependencies(const KUID& kuid, const KUIDList& dependencies) {
    if (kuid.IsNull()) return;
    DependencyInfo* entry = Find(kuid);
    std::vector<DependencyInfo*> former;
    if (entry) {
        former.reserve(entry->dependencies.Count());
        for (const KUID& k : entry->dependencies) former.push_back(Find(k));
        for (DependencyInfo* dependency : former) dependency->dependants.Remove(kuid);
        entry->dependencies.Clear();
    } else {
        entry = FindOrCreate(kuid);
    }
    for (const KUID& k : dependencies) {
        if (entry->dependencies.Contains(k)) continue;
        DependencyInfo* dependency = FindOrCreate(k);
        entry->dependencies.Add(k);
        dependency->dependants.Add(kuid);
        UpdateRecordOf(dependency);
    }
    // A former dependency that is no longer one has lost a dependant; its
    // dependant flag must not stay set when that was its last.
    for (DependencyInfo* dependency : former)
        if (!entry->dependencies.Contains(dependency->kuid)) UpdateRecordOf(dependency);
    UpdateRecordOf(entry);
}

void PymDependencyTable::UpdateRecordOf(DependencyInfo* entry) {
    PymAssetRecord* record = gPymAssetIndex.FindRecord(entry->kuid);
    if (!record) return;
    const bool hasDependencies = !entry->dependencies.IsEmpty();
    record->flagsC = uint8_t((record->flagsC & ~(kRecordHasDependencies | kRecordHasDependants)) |
                             (hasDependencies ? kRecordHasDependencies : 0) |
                             (entry->dependants.IsEmpty() ? 0 : kRecordHasDependants));
    if (!hasDependencies) {
        record->flagsB &= uint8_t(~(kRecordMissingDeps | kRecordFaultyDeps));
        record->flagsB |= kRecordMissingDepsKnown | kRecordFaultyDepsKnown;
    }
    MarkIndexChanged(kIndexChangedDependencies);
}

namespace {

// Appends n KUIDs of the stream; the reader fails when they are not all there.
void ReadKuids(IndexStreamReader& in, uint32_t n, std::vector<KUID>& out) {
    const size_t at = out.size();
    out.resize(at + n);
    for (uint32_t i = 0; i < n; ++i)
        if (!in.Kuid(out[at + i])) return;
}

// Adds KUIDs to a list used as a set without a linear search per addition.
class KuidListAdder {
public:
    explicit KuidListAdder(KUIDList& list) : list_(list) {
        for (const KUID& k : list) seen_.insert(k);
    }
    void Add(const KUID& k) {
        if (seen_.insert(k).second) list_.Add(k);
    }

private:
    KUIDList& list_;
    std::unordered_set<KUID, KUIDHash> seen_;
};

}  // namespace

void PymDependencyTable::CollectDependencies(const KUID& kuid, KUIDList& out) const {
    if (kuid.IsNull()) return;
    const DependencyInfo* entry = Find(kuid);
    if (!entry) return;
    KuidListAdder adder(out);
    for (const KUID& dependency : entry->dependencies) adder.Add(dependency);
}

void PymDependencyTable::CollectDependants(const KUID& kuid, KUIDList& out) const {
    if (kuid.IsNull()) return;
    KUIDList relatives;
    gPymAssetIndex.CollectRelatives(kuid, relatives);
    KuidListAdder adder(out);
    for (const KUID& relative : relatives) {
        const DependencyInfo* entry = Find(relative);
        if (!entry) continue;
        for (const KUID& dependant : entry->dependants) adder.Add(dependant);
    }
}

bool PymDependencyTable::Read(TStream& stream, uint64_t endOfData) {
    DeleteAll();
    IndexStreamReader in(stream, endOfData);
    uint16_t format = 0;
    uint32_t count = 0;
    if (!in.U16(format) || format != kDependencyFormat || !in.U32(count)) return false;
    // Each entry takes at least its KUID and two counts.
    if (!in.Holds(count, 16)) return false;

    // The whole table first, so that every set is made at its size at once.
    struct Listed {
        KUID kuid;
        uint32_t dependencies;  // count; the KUIDs follow one another in kuids
        uint32_t dependants;
        DependencyInfo* entry = nullptr;
    };
    std::vector<Listed> listed;
    listed.reserve(count);
    std::vector<KUID> kuids;
    for (uint32_t i = 0; i < count && in.Ok(); ++i) {
        Listed l;
        if (!in.Kuid(l.kuid) || !in.U32(l.dependencies) || !in.Holds(l.dependencies, 8)) break;
        ReadKuids(in, l.dependencies, kuids);
        if (!in.U32(l.dependants) || !in.Holds(l.dependants, 8)) break;
        ReadKuids(in, l.dependants, kuids);
        listed.push_back(l);
    }
    if (!in.Ok()) return false;

    size_t room = 0;
    for (const Listed& l : listed) room += size_t(l.dependencies) + l.dependants;
    readSets_.resize(room);
    KUID* storage = readSets_.data();
    for (Listed& l : listed) {
        l.entry = FindOrCreate(l.kuid);
        l.entry->dependencies.UseStorage(storage, l.dependencies);
        storage += l.dependencies;
        l.entry->dependants.UseStorage(storage, l.dependants);
        storage += l.dependants;
    }
    // Every link is entered on both sides, so that a damaged file cannot
    // leave a dependency without its dependant. A file lists each link twice
    // (as a dependency and as a dependant); the dependant lists are looked at
    // only for entries whose dependants did not all come from the other side.
    const KUID* next = kuids.data();
    for (const Listed& l : listed) {
        for (uint32_t d = 0; d < l.dependencies; ++d) {
            const KUID& k = *next++;
            DependencyInfo* dependency = FindOrCreate(k);
            if (!l.entry->dependencies.Contains(k)) {
                l.entry->dependencies.Add(k);
                dependency->dependants.Add(l.kuid);
            }
        }
        next += l.dependants;
    }
    next = kuids.data();
    for (const Listed& l : listed) {
        next += l.dependencies;
        const KUID* dependants = next;
        next += l.dependants;
        if (l.entry->dependants.Count() == l.dependants) continue;
        for (uint32_t d = 0; d < l.dependants; ++d) {
            DependencyInfo* dependant = FindOrCreate(dependants[d]);
            if (!l.entry->dependants.Contains(dependants[d])) {
                l.entry->dependants.Add(dependants[d]);
                dependant->dependencies.Add(l.kuid);
            }
        }
    }
    return true;
}

void PymDependencyTable::Write(TStream& stream) const {
    IndexStreamWriter out(stream);
    out.U16(kDependencyFormat);
    out.U32(static_cast<uint32_t>(table_.Count()));
    // The entries lie all over memory, in the table's order: each is asked
    // for some entries ahead of its use, the entry first, then its sets, so
    // that the waits for memory overlap. The KUIDs of a set lie in the set.
    std::vector<const DependencyInfo*> order;
    order.reserve(table_.Count());
    ForEach([&order](const DependencyInfo& entry) { order.push_back(&entry); });
    constexpr size_t kAhead = 4;
    const auto prefetchEntry = [](const DependencyInfo* entry) {
        __builtin_prefetch(entry);
        __builtin_prefetch(reinterpret_cast<const char*>(entry) + 64);
        __builtin_prefetch(reinterpret_cast<const char*>(entry) + 128);
    };
    const auto prefetchSets = [](const DependencyInfo* entry) {
        __builtin_prefetch(entry->dependencies.begin());
        __builtin_prefetch(entry->dependants.begin());
    };
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + 2 * kAhead < order.size()) prefetchEntry(order[i + 2 * kAhead]);
        if (i + kAhead < order.size()) prefetchSets(order[i + kAhead]);
        const DependencyInfo& entry = *order[i];
        out.Kuid(entry.kuid);
        out.U32(static_cast<uint32_t>(entry.dependencies.Count()));
        out.Kuids(entry.dependencies.begin(), entry.dependencies.Count());
        out.U32(static_cast<uint32_t>(entry.dependants.Count()));
        out.Kuids(entry.dependants.begin(), entry.dependants.Count());
    }
}
