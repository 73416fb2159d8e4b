#include "assetdb/dependency_table.h"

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
    if (!positions_ && items_.size() > kIndexedSetSize) {
        // Built on the first search of a large set, not while it is filled.
        positions_ = std::make_unique<std::unordered_map<const DependencyInfo*, size_t>>();
        positions_->reserve(items_.size() * 2);
        for (size_t i = 0; i < items_.size(); ++i) positions_->emplace(items_[i], i);
    }
    if (positions_) {
        auto it = positions_->find(entry);
        return it == positions_->end() ? items_.size() : it->second;
    }
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == entry) return i;
    return items_.size();
}

bool PymDependencyTable::EntrySet::Contains(const DependencyInfo* entry) const {
    return Position(entry) < items_.size();
}

void PymDependencyTable::EntrySet::Add(DependencyInfo* entry) {
    items_.push_back(entry);
    if (positions_) positions_->emplace(entry, items_.size() - 1);
}

void PymDependencyTable::EntrySet::Remove(DependencyInfo* entry) {
    const size_t at = Position(entry);
    if (at == items_.size()) return;
    DependencyInfo* last = items_.back();
    items_[at] = last;
    items_.pop_back();
    if (positions_) {
        positions_->erase(entry);
        if (last != entry) (*positions_)[last] = at;
    }
}

void PymDependencyTable::EntrySet::Clear() {
    items_.clear();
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

PymDependencyTable::PymDependencyTable() : table_(kDependencyBuckets) {}

PymDependencyTable::~PymDependencyTable() { DeleteAll(); }

PymDependencyTable::DependencyInfo* PymDependencyTable::Find(const KUID& kuid) const {
    return static_cast<DependencyInfo*>(table_.Lookup(DependencyInfoBase(kuid)));
}

PymDependencyTable::DependencyInfo* PymDependencyTable::FindOrCreate(const KUID& kuid) {
    if (DependencyInfo* entry = Find(kuid)) return entry;
    auto* entry = new DependencyInfo(kuid);
    table_.Insert(entry);
    return entry;
}

void PymDependencyTable::DeleteAll() { table_.DeleteAll(); }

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

    // Every link is entered on both sides, so that a damaged file cannot
    // leave a dependency without its dependant. A file lists each link twice
    // (as a dependency and as a dependant); the dependant lists are looked at
    // only for entries whose dependants did not all come from the other side.
    struct Listed {
        DependencyInfo* entry;
        size_t first;
        uint32_t count;
    };
    std::vector<Listed> listed;
    std::vector<KUID> dependants;
    for (uint32_t i = 0; i < count && in.Ok(); ++i) {
        KUID kuid;
        uint32_t n = 0;
        if (!in.Kuid(kuid) || !in.U32(n) || !in.Holds(n, 8)) break;
        DependencyInfo* entry = FindOrCreate(kuid);
        for (uint32_t d = 0; d < n; ++d) {
            KUID k;
            if (!in.Kuid(k)) break;
            DependencyInfo* dependency = FindOrCreate(k);
            if (!entry->dependencies.Contains(dependency)) {
                entry->dependencies.Add(dependency);
                dependency->dependants.Add(entry);
            }
        }
        if (!in.U32(n) || !in.Holds(n, 8)) break;
        listed.push_back({entry, dependants.size(), n});
        for (uint32_t d = 0; d < n; ++d) {
            KUID k;
            if (!in.Kuid(k)) break;
            dependants.push_back(k);
        }
    }
    if (!in.Ok()) {
        DeleteAll();
        return false;
    }
    for (const Listed& l : listed) {
        if (l.entry->dependants.Count() == l.count) continue;
        for (uint32_t d = 0; d < l.count; ++d) {
            DependencyInfo* dependant = FindOrCreate(dependants[l.first + d]);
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
    ForEach([&out](const DependencyInfo& entry) {
        out.Kuid(entry.kuid);
        out.U32(static_cast<uint32_t>(entry.dependencies.Count()));
        for (const DependencyInfo* d : entry.dependencies) out.Kuid(d->kuid);
        out.U32(static_cast<uint32_t>(entry.dependants.Count()));
        for (const DependencyInfo* d : entry.dependants) out.Kuid(d->kuid);
    });
}
