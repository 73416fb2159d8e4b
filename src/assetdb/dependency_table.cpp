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

size_t PymDependencyTable::EntrySet::Position(const DependencyInfo* entry) const {
    if (!positions_ && count_ > kIndexedSetSize) {
        // Built on the first search of a large set, not while it is filled.
        positions_ = std::make_unique<std::unordered_map<const DependencyInfo*, size_t>>();
        positions_->reserve(count_ * 2);
        for (size_t i = 0; i < count_; ++i) positions_->emplace(items_[i], i);
    }
    if (positions_) {
        auto it = positions_->find(entry);
        return it == positions_->end() ? count_ : it->second;
    }
    for (size_t i = 0; i < count_; ++i)
        if (items_[i] == entry) return i;
    return count_;
}

bool PymDependencyTable::EntrySet::Contains(const DependencyInfo* entry) const { return Position(entry) < count_; }

void PymDependencyTable::EntrySet::Reserve(size_t count) {
    if (count <= capacity_) return;
    auto grown = std::make_unique<DependencyInfo*[]>(count);
    std::copy(items_, items_ + count_, grown.get());
    heap_ = std::move(grown);
    items_ = heap_.get();
    capacity_ = static_cast<uint32_t>(count);
}

void PymDependencyTable::EntrySet::UseStorage(DependencyInfo** storage, size_t capacity) {
    if (capacity <= capacity_) return;
    std::copy(items_, items_ + count_, storage);
    heap_.reset();
    items_ = storage;
    capacity_ = static_cast<uint32_t>(capacity);
}

void PymDependencyTable::EntrySet::Add(DependencyInfo* entry) {
    if (count_ == capacity_) Reserve(size_t(capacity_) * 2);
    items_[count_++] = entry;
    if (positions_) positions_->emplace(entry, count_ - 1);
}

void PymDependencyTable::EntrySet::Remove(DependencyInfo* entry) {
    const size_t at = Position(entry);
    if (at == count_) return;
    DependencyInfo* last = items_[--count_];
    items_[at] = last;
    if (positions_) {
        positions_->erase(entry);
        if (last != entry) (*positions_)[last] = at;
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
        former.assign(entry->dependencies.begin(), entry->dependencies.end());
        for (DependencyInfo* dependency : former) dependency->dependants.Remove(entry);
        entry->dependencies.Clear();
    } else {
        entry = FindOrCreate(kuid);
    }
    for (const KUID& k : dependencies) {
        DependencyInfo* dependency = FindOrCreate(k);
        if (entry->dependencies.Contains(dependency)) continue;
        entry->dependencies.Add(dependency);
        dependency->dependants.Add(entry);
        UpdateRecordOf(dependency);
    }
    // A former dependency that is no longer one has lost a dependant; its
    // dependant flag must not stay set when that was its last.
    for (DependencyInfo* dependency : former)
        if (!entry->dependencies.Contains(dependency)) UpdateRecordOf(dependency);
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
    for (const DependencyInfo* dependency : entry->dependencies) adder.Add(dependency->kuid);
}

void PymDependencyTable::CollectDependants(const KUID& kuid, KUIDList& out) const {
    if (kuid.IsNull()) return;
    KUIDList relatives;
    gPymAssetIndex.CollectRelatives(kuid, relatives);
    KuidListAdder adder(out);
    for (const KUID& relative : relatives) {
        const DependencyInfo* entry = Find(relative);
        if (!entry) continue;
        for (const DependencyInfo* dependant : entry->dependants) adder.Add(dependant->kuid);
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
    readSets_.assign(room, nullptr);
    DependencyInfo** storage = readSets_.data();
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
            DependencyInfo* dependency = FindOrCreate(*next++);
            if (!l.entry->dependencies.Contains(dependency)) {
                l.entry->dependencies.Add(dependency);
                dependency->dependants.Add(l.entry);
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
            if (!l.entry->dependants.Contains(dependant)) {
                l.entry->dependants.Add(dependant);
                dependant->dependencies.Add(l.entry);
            }
        }
    }
    return true;
}

void PymDependencyTable::Write(TStream& stream) const {
    IndexStreamWriter out(stream);
    out.U16(kDependencyFormat);
    out.U32(static_cast<uint32_t>(table_.Count()));
    std::vector<const DependencyInfo*> order;
    order.reserve(table_.Count());
    ForEach([&order](const DependencyInfo& entry) { order.push_back(&entry); });
    // The entries, their sets and the KUIDs in them lie all over memory:
    // each is asked for some entries ahead of its use, the entry first, then
    // its sets, then the KUIDs in them, so that the waits for memory overlap.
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
    const auto prefetchKuids = [](const DependencyInfo* entry) {
        for (const DependencyInfo* d : entry->dependencies) __builtin_prefetch(&d->kuid);
        for (const DependencyInfo* d : entry->dependants) __builtin_prefetch(&d->kuid);
    };
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + 4 * kAhead < order.size()) prefetchEntry(order[i + 4 * kAhead]);
        if (i + 2 * kAhead < order.size()) prefetchSets(order[i + 2 * kAhead]);
        if (i + kAhead < order.size()) prefetchKuids(order[i + kAhead]);
        const DependencyInfo& entry = *order[i];
        out.Kuid(entry.kuid);
        out.U32(static_cast<uint32_t>(entry.dependencies.Count()));
        for (const DependencyInfo* d : entry.dependencies) out.Kuid(d->kuid);
        out.U32(static_cast<uint32_t>(entry.dependants.Count()));
        for (const DependencyInfo* d : entry.dependants) out.Kuid(d->kuid);
    }
}
