/*
 * Keeps the asset records in memory and finds them by KUID, by list position or in display order.
 * The record list owns the records through shared pointers, while the hash and the display array
 * point into it, so adding, removing and clearing must keep all three in step. Beside them stand a
 * one-entry configuration cache, the notes on editing folders and the gate that is held until
 * settings are loaded. Changes to the index are reported through global flag words, which can also
 * start a backup.
 */
#include "assetdb/asset_index.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "assetdb/archive_database.h"
#include "assetdb/archive_sets.h"
#include "assetdb/author_table.h"
#include "assetdb/dependency_table.h"
#include "assetdb/online_services.h"
#include "base/file_utils.h"
#include "config/soup_file.h"
#include "engine/file.h"
#include "engine/file_path.h"

PymAssetIndex gPymAssetIndex;

namespace {

// Two words collect the same bits but are emptied apart: this one by ResetIndexChangeFlags, the
// accumulated one by TakeAccumulatedChangeFlags.
uint32_t gChangeFlags = 0;
uint32_t gAccumulatedChangeFlags = 0;
std::atomic<int32_t> gGeneration{1};
IndexBackupFunction gBackupFunction = nullptr;
int gBackupHolds = 0;
KuidGenerator gKuidGenerator = nullptr;

// Pieces of one size, handed out from blocks and taken back into a free
// list; a handle may free its record on any thread.
class PiecePool {
public:
    // Rounds the size up to a multiple of the strictest alignment, so that pieces laid end to end
    // are all aligned. With an alignment of 16, a size of 100 becomes 112.
    explicit PiecePool(size_t size)
        : size_((size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t)) {}

    void* Allocate() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!free_) Grow();
        Free* piece = free_;
        free_ = piece->next;
        return piece;
    }
    void Release(void* piece) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The link of the free list is written into the returned piece itself, so its old contents
        // are gone from here on.
        free_ = new (piece) Free{free_};
    }

private:
    struct Free {
        Free* next;
    };
    static constexpr size_t kPiecesPerBlock = 256;

    void Grow() {
        blocks_.push_back(std::make_unique<std::max_align_t[]>(size_ * kPiecesPerBlock / sizeof(std::max_align_t)));
        char* block = reinterpret_cast<char*>(blocks_.back().get());
        // Runs from the last piece to the first, so the first piece ends up at the head and a new
        // block is handed out in address order.
        for (size_t i = kPiecesPerBlock; i-- > 0;) free_ = new (block + i * size_) Free{free_};
    }

    const size_t size_;
    std::mutex mutex_;
    Free* free_ = nullptr;
    std::vector<std::unique_ptr<std::max_align_t[]>> blocks_;
};

// The allocator of MakeIndexRecord: single objects from the pool of their
// size. The pool outlives every record, the index's own at exit included.
template <typename T>
struct PooledAllocator {
    using value_type = T;
    PooledAllocator() = default;
    template <typename U>
    PooledAllocator(const PooledAllocator<U>&) {}  // NOLINT: rebinding, as allocators do

    static PiecePool& Pool() {
        // The pool is created on first use and never deleted, so no destructor at exit can take it
        // away from records that are freed later. Each T has its own; allocate_shared rebinds to a
        // type that holds the record together with its counts.
        static PiecePool& pool = *new PiecePool(sizeof(T));
        return pool;
    }
    T* allocate(size_t n) {
        return static_cast<T*>(n == 1 ? Pool().Allocate() : ::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) {
        // Must choose by the same test as allocate, or a piece would go back to the wrong place.
        if (n == 1)
            Pool().Release(p);
        else
            ::operator delete(p);
    }
    template <typename U>
    bool operator==(const PooledAllocator<U>&) const {
        // The allocators have no state and share the pool of their type, so one can free what
        // another allocated.
        return true;
    }
};

}  // namespace

std::shared_ptr<PymAssetRecord> MakeIndexRecord() {
    return std::allocate_shared<PymAssetRecord>(PooledAllocator<PymAssetRecord>());
}

std::shared_ptr<PymAssetRecord> MakeIndexRecord(const PymAssetRecord& copy) {
    return std::allocate_shared<PymAssetRecord>(PooledAllocator<PymAssetRecord>(), copy);
}

// The gate starts out held. MarkLoaded or ReplaceSettings opens it, or else the destructor does.
PymAssetIndex::PymAssetIndex() { settingsGate_.Acquire(); }

PymAssetIndex::~PymAssetIndex() {
    if (!gateOpen_) settingsGate_.Release();
}

PymAssetRecord* PymAssetIndex::FindRecord(const KUID& kuid) const {
    return hash_.Find(kuid);
}

PymAssetRecord* PymAssetIndex::RecordAt(size_t i) const {
    const std::vector<ListedRecord>& records = Records();
    return i < records.size() ? records[i].record.get() : nullptr;
}

// Gives the list without gaps. The removal keeps the order of the rest, so listSeq still rises
// along the list, as the binary search in RemoveRecord needs.
const std::vector<PymAssetIndex::ListedRecord>& PymAssetIndex::Records() const {
    recordHoles_.CloseAny([this] {
        records_.erase(std::remove_if(records_.begin(), records_.end(), [](const ListedRecord& r) { return !r.record; }),
                       records_.end());
    });
    return records_;
}

PymAssetRecord* PymAssetIndex::AppendRecord(std::unique_ptr<PymAssetRecord> record) {
    return AppendRecord(std::shared_ptr<PymAssetRecord>(std::move(record)));
}

PymAssetRecord* PymAssetIndex::AppendRecord(std::shared_ptr<PymAssetRecord> shared) {
    PymAssetRecord* raw = shared.get();
    // The number grows with each append and is stored both in the record and in its list entry, so
    // RemoveRecord can find the entry without a full scan.
    raw->place_.listSeq = ++lastSeq_;
    records_.push_back({std::move(shared), lastSeq_});
    // A second record with the same KUID stays in the list and the display but not in the hash,
    // which keeps the first. unhashed_ counts such records.
    if (!hash_.emplace(raw->kuid, raw)) ++unhashed_;
    display_.Append(raw);
    // Comes after the display append, since NoteEditingFolder ignores a record whose display place
    // is 0.
    if (!raw->editingFolder.IsEmpty()) NoteEditingFolder(*raw);
    return raw;
}

bool PymAssetIndex::RemoveRecord(const KUID& kuid) {
    PymAssetRecord* record = FindRecord(kuid);
    if (!record) return false;
    display_.Remove(record);
    gPymDependencyTable.SetDependencies(kuid, KUIDList());
    ForgetConfigCacheOf(record);
    hash_.erase(kuid);
    // Holes keep their seq, so the list can be searched by halves even before they are closed.
    auto listed = std::lower_bound(records_.begin(), records_.end(), record->place_.listSeq,
                                   [](const ListedRecord& r, uint64_t seq) { return r.seq < seq; });
    if (listed == records_.end() || listed->record.get() != record) return true;
    // Moving the pointer out leaves the hole. keep holds the record until the return, so a kuid
    // that refers into the record itself stays valid for the comparisons below.
    std::shared_ptr<PymAssetRecord> keep = std::move(listed->record);
    recordHoles_.Add();
    // A later record of the same KUID (duplicates come only from old files)
    // becomes the one the hash finds.
    for (++listed; unhashed_ > 0 && listed != records_.end(); ++listed) {
        if (listed->record && listed->record->kuid == kuid) {
            hash_.emplace(kuid, listed->record.get());
            --unhashed_;
            break;
        }
    }
    return true;
}

void PymAssetIndex::Reserve(size_t count) {
    records_.reserve(count);
    display_.Reserve(count);
    hash_.reserve(count);
}

void PymAssetIndex::NoteEditingFolder(PymAssetRecord& record) {
    if (record.place_.display == 0 || record.editingFolder.IsEmpty()) return;
    // Keys are in lower case to make the lookup ignore case. The weak pointer does not keep the
    // record alive, and an entry that goes stale stays until EditingFolderHeld meets it.
    editingFolders_[LowerCaseString(record.editingFolder.View())].push_back(record.weak_from_this());
}

// Tells whether a record other than except uses the folder, and prunes the notes in the same pass:
// records that are gone, no longer displayed or moved to another folder are dropped. If only
// except uses it the answer is false, but its note stays.
bool PymAssetIndex::EditingFolderHeld(std::string_view folder, const PymAssetRecord* except) {
    auto noted = editingFolders_.find(LowerCaseString(folder));
    if (noted == editingFolders_.end()) return false;
    bool held = false;
    std::vector<std::weak_ptr<PymAssetRecord>>& records = noted->second;
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const std::weak_ptr<PymAssetRecord>& weak) {
                                     const std::shared_ptr<PymAssetRecord> r = weak.lock();
                                     if (!r || r->place_.display == 0 || !r->editingFolder.EqualsIgnoreCase(folder))
                                         return true;
                                     if (r.get() != except) held = true;
                                     return false;
                                 }),
                  records.end());
    if (records.empty()) editingFolders_.erase(noted);
    return held;
}

void PymAssetIndex::Clear() {
    ForgetConfigCacheOf(nullptr);
    // The hash and the display hold plain pointers, so they are emptied before the list lets go of
    // the records. Records still held by a handle live on.
    hash_.clear();
    display_.Clear();
    records_.clear();
    recordHoles_.Forget();
    unhashed_ = 0;
    editingFolders_.clear();
    obsoletes.Clear();
    resolutions.Clear();
    PymAuthorTable().Clear();
    gPymDependencyTable.DeleteAll();
    ClearArchivedAssetSets();
    PymOnline().ResetAssetThumbnailFetch();
    PymOnline().ResetAssetDescriptionFetch();
    assetSoup.Clear();
    settings_.Clear();
    // Clears only the current flags; the accumulated ones survive for whoever takes them next.
    ResetIndexChangeFlags();
    indexFlag_ = false;
}

void PymAssetIndex::ClearForRebuild() {
    Clear();
    MarkLoaded();
}

void PymAssetIndex::MarkLoaded() {
    loaded_ = true;
    // Only the first call releases the gate, as it was acquired just once.
    if (!gateOpen_) {
        gateOpen_ = true;
        settingsGate_.Release();
    }
}

void PymAssetIndex::ReplaceSettings(const SoupHandle& settings) {
    // Before the first load the index still holds the gate from its constructor, so it is acquired
    // here only if it has been opened. Either way the settings are replaced while it is held, and
    // the one release below ends it.
    if (gateOpen_) settingsGate_.Acquire();
    settings_ = settings;
    gateOpen_ = true;
    loaded_ = true;
    settingsGate_.Release();
}

void PymAssetIndex::CollectPathKeys(PymPathKeySet& keys) const {
    const std::vector<ListedRecord>& records = Records();
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const PymAssetRecord& r = *it->record;
        // Cuts off the six characters of "local/", so "local/x" gives the key "local:x"; a folder
        // with nothing after them gives none. The editing folder is cut after eight in the same
        // way.
        if (r.localFolder.Length() > 6)
            keys.insert(Qub::PString::Format("local:%s", Qub::ToSystemSeparators(r.localFolder.Std().substr(6)).c_str()));
        if (r.editingFolder.Length() > 8)
            keys.insert(
                Qub::PString::Format("editing:%s", Qub::ToSystemSeparators(r.editingFolder.Std().substr(8)).c_str()));
        if (!r.substPath.IsEmpty())
            keys.insert(Qub::PString::Format("%s:%s", r.substName.c_str(), Qub::ToSystemSeparators(r.substPath.Std()).c_str()));
    }
}

KUID PymAssetIndex::GetObsoletingKUID(const KUID& kuid) const {
    KUID by = obsoletes.Lookup(kuid);
    return by.IsNull() ? kuid : by;
}

bool PymAssetIndex::CollectRelatives(const KUID& kuid, KUIDList& out) const {
    // An asset that nothing obsoletes is its own final one, and the Contains tests below then keep
    // it from being listed twice.
    const KUID final = GetObsoletingKUID(kuid);
    obsoletes.CollectSources(final, out);
    if (!out.Contains(final)) out.Add(final);
    if (!out.Contains(kuid)) out.Add(kuid);
    return true;
}

void PymAssetIndex::SetIndexFlag(bool value) {
    if (value == indexFlag_) return;
    indexFlag_ = value;
    MarkIndexChanged(kIndexChangedFlag);
}

void PymAssetIndex::ForgetConfigCacheOf(const PymAssetRecord* record) {
    // The cache goes by serial and not by address, because the piece pool can give a freed
    // record's address to a new one. Null empties it for any record.
    if (record == nullptr || record->Serial() == configCacheSerial_) {
        configCacheSerial_ = 0;
        configCache_.Clear();
    }
}

SoupHandle PymAssetIndex::GetRecordConfig(const PymAssetRecord* record) {
    if (!record) return SoupHandle();
    if (record->Serial() != configCacheSerial_) {
        SoupHandle loaded;
        // A failed load is cached as an empty configuration, so it is not tried again until
        // another record is asked for or the cache is forgotten.
        if (!LoadRecordConfig(*record, loaded)) loaded.Clear();
        configCache_ = loaded;
        configCacheSerial_ = record->Serial();
    }
    return configCache_;
}

void PymAssetIndex::RefreshDependents(const KUID& kuid) {
    constexpr uint8_t kKnown = kRecordMissingDepsKnown | kRecordFaultyDepsKnown;
    // A record whose states are dropped passes the change on to its own
    // dependants; one without states has passed it on before.
    std::vector<KUID> pending{kuid};
    while (!pending.empty()) {
        const KUID changed = pending.back();
        pending.pop_back();
        KUIDList dependants;
        gPymDependencyTable.CollectDependants(changed, dependants);
        for (const KUID& k : dependants) {
            PymAssetRecord* record = FindRecord(k);
            if (!record || !(record->flagsB & kKnown)) continue;
            // The bits are cleared before the record is queued, so it is queued at most once and
            // dependencies that form a circle still come to an end.
            record->flagsB &= uint8_t(~kKnown);
            pending.push_back(k);
        }
    }
}

void PymAssetIndex::ForgetAssetSoupEntry(const KUID& kuid) {
    const Qub::PString user = Qub::PString::Format("%d", kuid.user);
    SoupHandle container = assetSoup.GetContainer(user);
    container.RemoveTag(KUIDToTag(kuid));
    // Removes the user's container along with its last entry, so that no empty one stays behind.
    if (container.IsNull() || container.GetTagCount() == 0) assetSoup.RemoveTag(user);
    MarkIndexChanged(kIndexChangedAssetSoup);
}

// --- index-wide state ---

void MarkIndexChanged(uint32_t flags) {
    // The backup starts only when the records bit goes from clear to set, with a function present
    // and no hold active. The bit is set before the call, so a mark made by the backup function
    // itself does not start another.
    if ((gChangeFlags & flags) != flags) {
        const bool firstRecordChange =
            (flags & kIndexChangedRecords) != 0 && (gChangeFlags & kIndexChangedRecords) == 0;
        gChangeFlags |= flags;
        if (firstRecordChange && gBackupFunction && gBackupHolds == 0) gBackupFunction();
    }
    gAccumulatedChangeFlags |= flags;
}

// Sets the bits without starting a backup; a later MarkIndexChanged then finds the records bit set
// and starts none either.
void MarkIndexChangedBackedUp(uint32_t flags) {
    gChangeFlags |= flags;
    gAccumulatedChangeFlags |= flags;
}

uint32_t IndexChangeFlags() { return gChangeFlags; }

void ResetIndexChangeFlags() { gChangeFlags = 0; }

uint32_t TakeAccumulatedChangeFlags() {
    uint32_t flags = gAccumulatedChangeFlags;
    gAccumulatedChangeFlags = 0;
    return flags;
}

// Merges instead of assigning, so flags raised since they were taken are kept.
void PutBackAccumulatedChangeFlags(uint32_t flags) { gAccumulatedChangeFlags |= flags; }

// Relaxed order is enough for comparing the number, but it gives no ordering for other data.
int32_t ObsoleteGeneration() { return gGeneration.load(std::memory_order_relaxed); }

void RaiseGeneration() { gGeneration.fetch_add(1, std::memory_order_relaxed); }

void SetIndexBackupFunction(IndexBackupFunction function) { gBackupFunction = function; }

// Holds are counted, so they may nest; backups can start again when the last one ends.
PymIndexBackupHold::PymIndexBackupHold() { ++gBackupHolds; }

PymIndexBackupHold::~PymIndexBackupHold() { --gBackupHolds; }

void SetKuidGenerator(KuidGenerator generator) { gKuidGenerator = generator; }

KUID PymResolveKUID(const KUID& kuid) {
    if (kuid.IsNull()) return kuid;
    KUID to = gPymAssetIndex.resolutions.Lookup(kuid);
    return to.IsNull() ? kuid : to;
}

void ResolveKuidList(KUIDList& list) {
    list.Transform([](const KUID& kuid) { return PymResolveKUID(kuid); });
}

PymAssetRecord* NewAssetRecord(const KUID& kuid, const Qub::String& name) {
    // Marked before the record is appended, so a backup started here runs while the index is still
    // without it.
    MarkIndexChanged(kIndexChangedRecords);
    KUID id = kuid;
    if (id.IsNull() && gKuidGenerator) id = gKuidGenerator();
    // Gives null when no KUID could be generated or the given one is already in the index.
    if (id.IsNull() || gPymAssetIndex.FindRecord(id)) return nullptr;
    auto record = std::make_unique<PymAssetRecord>();
    record->kuid = id;
    record->categoryClass = "?";
    record->name = name.IsEmpty() ? Qub::String("New Asset") : name;
    record->BuildSearchKeywords();
    return gPymAssetIndex.AppendRecord(std::move(record));
}

// --- configurations ---

bool LoadAssetConfig(const std::string& folder, const Qub::PString& subst, SoupHandle& out) {
    // One hold on the subst database spans both tries; config.txt is read only when config.chump
    // does not load.
    const SubstDatabaseHold open(subst);
    return LoadSoupFile(Qub::Path::Join(folder, "config.chump"), subst, out) ||
           LoadSoupFile(Qub::Path::Join(folder, "config.txt"), subst, out);
}

bool LoadRecordConfig(const PymAssetRecord& record, SoupHandle& out) {
    Qub::PString subst;
    std::string folder;
    // Committed content comes first, local before subst, and the editing folder is used only when
    // there is neither. A record without a location fails.
    if (!record.localFolder.IsEmpty())
        record.GetLocalFolderPath(subst, folder);
    else if (!record.substPath.IsEmpty())
        record.GetSubstLocation(subst, folder);
    else if (!record.editingFolder.IsEmpty())
        record.GetEditingFolderPath(subst, folder);
    else
        return false;
    return LoadAssetConfig(folder, subst, out);
}

SoupHandle GetRecordConfig(const PymAssetRecord* record) { return gPymAssetIndex.GetRecordConfig(record); }

bool ClearCompiledLibraryCache() {
    const std::string folder = Qub::Path::Join(GetRootFolder(), "cache/libraries");
    // Deletes the whole folder and makes it again empty; the result tells only whether the making
    // succeeded.
    DeletePath(Qub::PString(), folder);
    return MakeFolder(Qub::PString(), folder);
}
