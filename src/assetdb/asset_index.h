// The asset index: every record the installation knows, by KUID, in load
// order and in display order, with the index-wide tables, settings and
// change state. One process-wide instance, gPymAssetIndex; every access from
// outside goes through the access guard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assetdb/asset_display_order.h"
#include "assetdb/asset_holes.h"
#include "assetdb/asset_record.h"
#include "assetdb/kuid_pair_table.h"
#include "base/event_gate.h"
#include "base/flat_index.h"
#include "base/kuid.h"
#include "base/read_write_lock.h"
#include "config/soup.h"
#include "engine/pstring.h"

// Kinds of change since the index was last written.
enum : uint32_t {
    kIndexChangedRecords = 0x01,
    kIndexChangedDependencies = 0x02,
    kIndexChangedFlag = 0x10,
    kIndexChangedAssetSoup = 0x20,
    kIndexChangedSettings = 0x40,
    kIndexChangedBuilds = 0x80,
};

constexpr uint32_t kDefaultIndexBuild = 38599;

// Interned "local:…", "editing:…" and "subst:…" keys of indexed folders.
using PymPathKeySet = std::unordered_set<Qub::PString, Qub::PStringHash>;

class PymAssetIndex {
public:
    PymAssetIndex();
    ~PymAssetIndex();
    PymAssetIndex(const PymAssetIndex&) = delete;
    PymAssetIndex& operator=(const PymAssetIndex&) = delete;

    // The first record added under the KUID, or null.
    PymAssetRecord* FindRecord(const KUID& kuid) const;
    // The i-th record in load order, or null past the end.
    PymAssetRecord* RecordAt(size_t i) const;
    // The i-th record in display order, or null past the end.
    PymAssetRecord* DisplayAt(size_t i) const { return display_.At(i); }
    int32_t RecordCount() const { return static_cast<int32_t>(display_.Count()); }

    // Takes the record into the record list, the hash (unless its KUID is
    // already there) and the end of the display array. Never merges.
    PymAssetRecord* AppendRecord(std::unique_ptr<PymAssetRecord> record);
    // As above, for a record of MakeIndexRecord.
    PymAssetRecord* AppendRecord(std::shared_ptr<PymAssetRecord> record);
    // Starts fetching the hash's memory for the KUID, for an AppendRecord soon after.
    void PrefetchRecord(const KUID& kuid) const { hash_.Prefetch(kuid); }
    // Takes the record of the KUID out of the display array, the dependency
    // table, the record list and the hash, and forgets its cached configuration.
    // False for an unknown KUID. Handles keep the record itself alive.
    bool RemoveRecord(const KUID& kuid);
    // Room for count records without growing (loading).
    void Reserve(size_t count);

    // Frees every record and empties every table the index owns or clears
    // (pair tables, author table, dependency table, archive sets, soups,
    // fetchers, the configuration cache); zeroes the change flags and the index flag.
    void Clear();
    // Clear, then the index counts as loaded and the settings gate opens.
    void ClearForRebuild();
    // Sorts the display array by display name, ignoring case.
    void Sort() { display_.Sort(); }
    // From the record: its display name may have changed (it moves at the
    // next sort), or it has been given an editing folder.
    void NoteRenamed(PymAssetRecord& record) { display_.NoteRenamed(&record); }
    void NoteEditingFolder(PymAssetRecord& record);
    // Whether an indexed record other than except has the editing folder
    // (a root-relative path, compared ignoring case).
    bool EditingFolderHeld(std::string_view folder, const PymAssetRecord* except);

    // Folder keys of every record, last to first.
    void CollectPathKeys(PymPathKeySet& keys) const;
    // Every KUID obsoleted into the same final KUID as kuid, that KUID and kuid itself.
    bool CollectRelatives(const KUID& kuid, KUIDList& out) const;
    // The KUID that obsoletes kuid, or kuid itself.
    KUID GetObsoletingKUID(const KUID& kuid) const;

    bool IndexFlag() const { return indexFlag_; }
    // Marks kIndexChangedFlag when the value changes.
    void SetIndexFlag(bool value);

    // The configuration of the record: a one-entry cache keyed by the
    // record's serial, so a new record at a freed record's address never
    // gets that record's configuration. Null for a null record or when it
    // cannot be loaded.
    SoupHandle GetRecordConfig(const PymAssetRecord* record);
    // Empties the configuration cache when it holds the record's.
    void ForgetRecordConfig(const PymAssetRecord* record) { ForgetConfigCacheOf(record); }

    // Drops the cached dependency states of every record that depends on the
    // KUID or a relative of it and has them, and so on along their
    // dependants. Iterative: a chain of dependants may be of any length.
    void RefreshDependents(const KUID& kuid);

    // Removes the KUID's tag from the per-asset soup, and its user's
    // container when that is left empty; marks kIndexChangedAssetSoup.
    void ForgetAssetSoupEntry(const KUID& kuid);

    // The database settings; hold SettingsGate() around every use.
    SoupHandle& Settings() { return settings_; }
    // The index file reader's steps: settings replaced, gate opened, index loaded.
    void ReplaceSettings(const SoupHandle& settings);
    // The index counts as loaded; the settings gate opens when it was not open.
    void MarkLoaded();
    bool IsLoaded() const { return loaded_; }
    void SetLoaded(bool loaded) { loaded_ = loaded; }
    bool IsSettingsGateOpen() const { return gateOpen_; }
    EventGate& SettingsGate() { return settingsGate_; }

    KuidPairTable obsoletes;    // GetObsoletingKUID
    KuidPairTable resolutions;  // PymResolveKUID; stored first in the file
    bool textureOption = false;
    uint32_t highestBuild = kDefaultIndexBuild;
    uint32_t indexBuild = kDefaultIndexBuild;
    // Never written by this program: kept, pruned and stored.
    SoupHandle assetSoup;
    // The database's lock, taken by the access guard.
    ReadWriteLock lock;

private:
    // KUID to record in one flat table, so that a look-up does not chase a
    // node per entry; spelled like the standard map it replaces.
    class RecordHash {
    public:
        PymAssetRecord* Find(const KUID& kuid) const {
            PymAssetRecord* const* found = index_.Find(kuid);
            return found ? *found : nullptr;
        }
        // Keeps the record already there; true when this one went in.
        bool emplace(const KUID& kuid, PymAssetRecord* record) { return index_.TryEmplace(kuid, record).second; }
        void erase(const KUID& kuid) { index_.Erase(kuid); }
        void Prefetch(const KUID& kuid) const { index_.Prefetch(kuid); }
        void reserve(size_t count) { index_.Reserve(count); }
        void clear() { index_.Clear(); }

    private:
        FlatIndex<KUID, PymAssetRecord*, KUIDHash> index_;
    };

    // A record of the record list, which owns it, and its key there.
    struct ListedRecord {
        std::shared_ptr<PymAssetRecord> record;  // null: a hole
        uint64_t seq;
    };

    // Empties the configuration cache when it holds record's (any, for null).
    void ForgetConfigCacheOf(const PymAssetRecord* record);
    // The record list without holes.
    const std::vector<ListedRecord>& Records() const;

    RecordHash hash_;
    // Load order, by rising seq; a removal leaves a hole until the next access.
    mutable std::vector<ListedRecord> records_;
    PymHoles recordHoles_;
    uint64_t lastSeq_ = 0;
    size_t unhashed_ = 0;  // records of a KUID that an earlier record has in the hash
    PymDisplayOrder display_;
    // Records that may have an editing folder, by the folder in lower case;
    // checked when asked, so that an entry whose record has moved on is harmless.
    std::unordered_map<std::string, std::vector<std::weak_ptr<PymAssetRecord>>> editingFolders_;
    bool indexFlag_ = false;
    uint64_t configCacheSerial_ = 0;  // record serial of the cached configuration; 0: none
    SoupHandle configCache_;
    SoupHandle settings_;
    EventGate settingsGate_;  // taken from construction until the first load
    bool gateOpen_ = false;
    bool loaded_ = false;
};

extern PymAssetIndex gPymAssetIndex;

// A new record (a copy of one), with its shared count, in one piece of a
// pool of such pieces: loading and freeing a large index costs no heap
// search per record, and the records lie close together.
std::shared_ptr<PymAssetRecord> MakeIndexRecord();
std::shared_ptr<PymAssetRecord> MakeIndexRecord(const PymAssetRecord& copy);

// ORs flags into the change flags (backing the index file up first when this
// is the first record change since the last write) and into the accumulated
// flags that the access guard hands to the change callback.
void MarkIndexChanged(uint32_t flags);
// As MarkIndexChanged, for a caller that has kept the previous index file
// itself (a recovery, a failed write): the backup step never runs, so it
// cannot replace the only good copy by the file in the root.
void MarkIndexChangedBackedUp(uint32_t flags);
uint32_t IndexChangeFlags();
void ResetIndexChangeFlags();
// The accumulated flags, zeroed (the access guard's release).
uint32_t TakeAccumulatedChangeFlags();
void PutBackAccumulatedChangeFlags(uint32_t flags);

// The obsolete-cache generation: starts at 1; raising it invalidates every cached obsolete bit.
int32_t ObsoleteGeneration();
void RaiseGeneration();

// Runs when the first record change after a write is marked; the folder
// layout registers the backup of the index file here at start-up.
using IndexBackupFunction = bool (*)();
void SetIndexBackupFunction(IndexBackupFunction function);
// While one lives, a record change marked runs no backup and counts as
// backed up: for reading a copy of the index, which is the backup itself and
// must not be replaced by the file in the root. Under the write guard.
class PymIndexBackupHold {
public:
    PymIndexBackupHold();
    ~PymIndexBackupHold();
    PymIndexBackupHold(const PymIndexBackupHold&) = delete;
    PymIndexBackupHold& operator=(const PymIndexBackupHold&) = delete;
};

// The KUID that replaces kuid (resolution table), or kuid itself; null stays null.
KUID PymResolveKUID(const KUID& kuid);
// Replaces every KUID of the list by PymResolveKUID of it.
void ResolveKuidList(KUIDList& list);

// The content folder of the record (local, else committed, else editing)
// and its "config.chump", else "config.txt"; false when there is none.
bool LoadRecordConfig(const PymAssetRecord& record, SoupHandle& out);
bool LoadAssetConfig(const std::string& folder, const Qub::PString& subst, SoupHandle& out);
SoupHandle GetRecordConfig(const PymAssetRecord* record);
// Deletes root + "cache/libraries" with its contents and makes it again, empty.
bool ClearCompiledLibraryCache();

// A new record for the KUID (a generated one for the null KUID), named name
// or "New Asset"; null when the KUID is already indexed or none can be generated.
PymAssetRecord* NewAssetRecord(const KUID& kuid, const Qub::String& name);
using KuidGenerator = KUID (*)();
void SetKuidGenerator(KuidGenerator generator);
