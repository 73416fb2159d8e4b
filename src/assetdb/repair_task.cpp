/*
 * Repairs the asset index in place, one record at a time. Run claims a process-wide flag, empties
 * the caches and hands over to RunPhases, which drops vanished locations, scans for new folders
 * and re-reads changed assets, in that order, before the phases that depend on the mode. The
 * per-record steps share one contract: each takes its own guard, looks record i up again and
 * returns false once there is no such record, which ends the phase. Cancelling is checked between
 * records and between phases, so a stopped repair keeps what it has done so far.
 */
#include "assetdb/repair_task.h"

#include <atomic>

#include "assetdb/access_guard.h"
#include "assetdb/archive_database.h"
#include "assetdb/asset_index.h"
#include "assetdb/folder_scan.h"
#include "assetdb/obsolete_links.h"
#include "assetdb/online_services.h"
#include "assetdb/record_from_config.h"
#include "base/file_utils.h"
#include "config/interface_text.h"
#include "engine/file_path.h"

namespace {

// One repair at a time in the process; held for the whole run.
std::atomic<bool> gRepairRunning{false};

// Claims gRepairRunning for the lifetime of the object. The exchange succeeds for one holder at a
// time, and only that holder lowers the flag again; a refused one must leave it up, or a third
// repair could start beside the first.
class RepairRunningHold {
public:
    RepairRunningHold() {
        bool expected = false;
        held_ = gRepairRunning.compare_exchange_strong(expected, true);
    }
    ~RepairRunningHold() {
        if (held_) gRepairRunning = false;
    }
    RepairRunningHold(const RepairRunningHold&) = delete;
    RepairRunningHold& operator=(const RepairRunningHold&) = delete;
    bool IsHeld() const { return held_; }

private:
    bool held_;
};

std::string Text(const char* key) { return std::string(GetInterfaceText(Qub::PString(key)).View()); }

// The substs of the content that came with the product, spelt as the rebuild
// stores them in the records, so that the folder keys of indexed records match.
const char* const kProductSubsts[] = {"base", "builtin\\1", "builtin\\2", "builtin\\3", "builtin\\4"};

// Either file is enough. With an empty subst the folder is a full path on disk, which is how local
// folders are checked.
bool HasConfig(const Qub::PString& subst, const std::string& folder) {
    return PathExists(subst, Qub::Path::Join(folder, "config.chump")) ||
           PathExists(subst, Qub::Path::Join(folder, "config.txt"));
}

// The count is used as a divisor for progress. An index that is empty here may have gained a
// record by the time the first step runs, so the result is never below 1.
float RecordCountAtLeastOne() {
    PymAccessGuard guard(true, 0);
    const int32_t count = gPymAssetIndex.RecordCount();
    return float(count < 1 ? 1 : count);
}

}  // namespace

void PymTaskRepairDatabase::Run() {
    PymTask& task = Task();
    task.SetTitle(Text("$pymtask_repair_title"));
    // Lives until Run returns, so the claim covers RunPhases as well.
    RepairRunningHold running;
    if (!running.IsHeld()) {
        task.SetStatusText(Text("$pymtask_repair_err_duplicate"));
        return;
    }

    task.SetStatusText(Text("$pymtask_repair_erasing"));
    ClearCompiledLibraryCache();
    PymOnline().PurgeDownloadCache();
    {
        PymAccessGuard guard(true, 0);
        // Asked before Clear, since afterwards the count could not tell whether anything was
        // removed; an already empty soup is not marked as changed.
        if (gPymAssetIndex.assetSoup.GetTagCount() > 0) MarkIndexChanged(kIndexChangedAssetSoup);
        gPymAssetIndex.assetSoup.Clear();
    }
    RaiseGeneration();
    task.SetProgress(0.1f);
    RunPhases();
}

void PymTaskRepairDatabase::RunPhases() {
    PymTask& task = Task();
    if (task.IsCancelled()) return;
    task.SetStatusText(Text("$pymtask_repair_deletes"));
    // Comes before the scan, so that the path keys collected there no longer include the locations
    // cleared here.
    ForEachRecord([this](size_t i) { return CheckAssetFolders(i); }, 0.1f, 0.25f);

    if (task.IsCancelled()) return;
    task.SetStatusText(Text("$pymtask_repair_adds"));
    ScanFolders();
    task.SetProgress(0.5f);

    if (task.IsCancelled()) return;
    task.SetStatusText(Text("$pymtask_repair_changes"));
    ForEachRecord([this](size_t i) { return RereadAsset(i); }, 0.5f, 0.35f);
    if (task.IsCancelled()) return;

    if (mode_ == kRepairExtended) {
        task.SetStatusText(Text("$pymtask_repair_obsolete"));
        ForEachRecord([this](size_t i) { return RelinkObsoletes(i); }, 0.85f, 0.1f);
        {
            // The links are stored in the index file, and every cached obsolete answer may have changed.
            PymAccessGuard guard(true, 0);
            RaiseGeneration();
            MarkIndexChanged(kIndexChangedRecords);
        }
        // Checked only after the marking above: a relink stopped halfway may already have emptied
        // the tables and refilled part of them, and that change has to be noted too.
        if (task.IsCancelled()) return;
    }
    if (!Patcher()) {
        task.SetStatusText(Text("$pymtask_repair_depend"));
        ForEachRecord([this](size_t i) { return DependencyState(i); }, 0.95f, 0.05f);
        if (task.IsCancelled()) return;
    }
    if (mode_ == kRepairExtended) {
        ResetFetcheryListing();
        if (task.IsCancelled()) return;
    }
    // A cancelled run has returned before this point, so the index flag is lowered only after
    // every earlier phase has run.
    if (!Patcher()) {
        PymAccessGuard guard(true, 0);
        gPymAssetIndex.SetIndexFlag(false);
    }
}

template <typename Step>
void PymTaskRepairDatabase::ForEachRecord(Step step, float start, float span) {
    PymTask& task = Task();
    const float count = RecordCountAtLeastOne();
    // The cancel flag is tested before the step, so no record is touched after a cancel. With two
    // records, start 0.1 and span 0.25, the progress is 0.225 and then 0.35; with no record none
    // is reported.
    for (size_t i = 0; !task.IsCancelled() && step(i); ++i) task.SetProgress(start + span * float(i + 1) / count);
}

bool PymTaskRepairDatabase::CheckAssetFolders(size_t i) {
    PymAccessGuard guard(true, 0);
    PymAssetRecord* record = gPymAssetIndex.RecordAt(i);
    if (!record) return false;
    // A skipped record must return true, because false would end the phase for all records after
    // it.
    if (Patcher() && !(record->flagsB & kRecordBuiltin)) return true;
    bool cleared = false;
    if (!record->substPath.IsEmpty()) {
        SubstDatabaseHold open(record->substName);
        if (!HasConfig(record->substName, record->substPath.Std())) {
            record->ClearSubstLocation();
            cleared = true;
        }
    }
    // A local folder holds "config.chump" once committed; one put there by
    // hand may hold "config.txt" only, and is no less the asset's content.
    const Qub::PString none;
    const std::string local = Qub::Path::Join(GetRootFolder(), record->localFolder.Std());
    // Without the test for an empty folder, a record with no local copy would be checked against
    // the root folder itself.
    if (!record->localFolder.IsEmpty() && !HasConfig(none, local)) {
        record->ClearLocalFolder();
        cleared = true;
    }
    if (!record->editingFolder.IsEmpty()) {
        const std::string folder = Qub::Path::Join(GetRootFolder(), record->editingFolder.Std());
        // An editing copy needs no configuration to be kept; one file anywhere in its tree is
        // enough.
        if (!PathExists(none, folder) || !FolderTreeHasFiles(none, folder)) {
            record->ClearEditingFolder();
            cleared = true;
        }
    }
    if (cleared) MarkIndexChanged(kIndexChangedRecords);
    return true;
}

void PymTaskRepairDatabase::ScanFolders() {
    PymAssetIndex& index = gPymAssetIndex;
    // The scans get the task's own cancel flag, so a cancel reaches them in the middle of a folder
    // tree.
    const PymScanAbort& stop = Task().CancelFlag();
    PymPathKeySet keys;
    {
        PymAccessGuard guard(false, 0);
        index.CollectPathKeys(keys);
    }
    for (const char* subst : kProductSubsts) ScanSubstFolders(keys, index, Qub::PString(subst), stop);
    if (!Patcher()) {
        ScanHashFolders(keys, index, Qub::PString("local"), stop);
        ScanAssetFolders(keys, index, Qub::PString("editing"), std::string(), kScanEditing, stop);
    }
    // The added records came at the end of the display array; searches and dumps rely on its order.
    PymAccessGuard guard(true, 0);
    // Also reached when the scan was cancelled, so records added before the stop are put in order
    // as well.
    index.Sort();
}

// Compares the folder's stamp with the stored one and reads the configuration again only when they
// differ. A stamp of 0 is neither compared nor stored, and such a record goes on as if changed.
bool PymTaskRepairDatabase::RereadAsset(size_t i) {
    PymAccessGuard guard(true, 0);
    PymAssetRecord* record = gPymAssetIndex.RecordAt(i);
    if (!record) return false;
    if (Patcher() && !((record->flagsB & kRecordBuiltin) && record->localFolder.IsEmpty())) return true;
    SubstDatabaseHold open(record->localFolder.IsEmpty() ? record->substName : Qub::PString());
    const int32_t stamp = record->ComputeFolderStamp();
    if (stamp != 0) {
        // Returns before the flags are touched, so an unchanged faulty asset stays faulty and is
        // not reported again.
        if (stamp == record->folderStamp) return true;
        record->folderStamp = stamp;
        MarkIndexChanged(kIndexChangedRecords);
    }
    // Cleared first and set again below only if the new reading fails.
    record->flagsB &= uint8_t(~kRecordFaulty);
    RaiseGeneration();
    record->sizeOnDisk = -1;
    if (!record->IsLocal()) return true;

    const PropertyRef asset = MakeAssetProperty(record->kuid);
    const Qub::PString tag = KUIDToTag(record->kuid);
    SoupHandle config;
    // The record is filled only from a configuration that loaded; failing at either step counts as
    // damaged.
    if (LoadRecordConfig(*record, config) && AssetRecordFromConfig(config, *record, false)) {
        UpdateRecordDerivedState(*record, true, config, nullptr);
        AddInterfaceMessage(Task(), ResultsLog::kInfo, asset, "$pymtask_repair_repaired", {tag});
    } else {
        record->flagsB |= kRecordFaulty;
        AddInterfaceMessage(Task(), ResultsLog::kError, asset, "$pymtask_repair_damaged", {tag});
    }
    return true;
}

bool PymTaskRepairDatabase::RelinkObsoletes(size_t i) {
    PymAccessGuard guard(true, 0);
    PymAssetIndex& index = gPymAssetIndex;
    // Emptied under the same guard that handles the first record. This comes before the lookup, so
    // an index without records also loses its old links.
    if (i == 0) {
        index.obsoletes.Clear();
        index.resolutions.Clear();
    }
    const PymAssetRecord* record = index.RecordAt(i);
    if (!record) return false;
    RegisterObsoletes(index, *record);
    return true;
}

bool PymTaskRepairDatabase::DependencyState(size_t i) {
    PymAccessGuard guard(true, 0);
    PymAssetRecord* record = gPymAssetIndex.RecordAt(i);
    if (!record) return false;
    // With the known bits down, the two calls work the answers out afresh instead of returning the
    // remembered ones. Their results are not needed here, only the state they leave on the record.
    record->flagsB &= uint8_t(~(kRecordMissingDepsKnown | kRecordFaultyDepsKnown));
    RecordHasMissingDependencies(*record);
    RecordHasFaultyDependencies(*record);
    return true;
}

void PymTaskRepairDatabase::ResetFetcheryListing() {
    {
        PymAccessGuard guard(true, 0);
        bool changed = false;
        for (size_t i = 0; PymAssetRecord* record = gPymAssetIndex.RecordAt(i); ++i) {
            if (!(record->flagsA & kRecordFetchery)) continue;
            record->flagsA &= uint8_t(~kRecordFetchery);
            changed = true;
        }
        if (changed) MarkIndexChanged(kIndexChangedRecords);
    }
    // Outside the guard: stopping the client waits for its thread, which takes the guard itself.
    PymOnline().ResetFetchery();
    // The client starts over at once: its next poll searches, unless a search already runs.
    PymAccessGuard guard(true, 0);
    PymOnline().RequestFetcherySearch();
}
