/*
 * Cleans up after a run that died while changing asset folders. One half deletes leftovers: it
 * lists a folder's names first and then removes each, and a failed removal is only logged, so the
 * rest still go. The other half walks the global index, refreshes records against their folders,
 * and takes out those left without one once the walk is over.
 */
#include "assetdb/folder_recovery.h"

#include <string>
#include <vector>

#include "assetdb/asset_index.h"
#include "assetdb/asset_ops.h"
#include "assetdb/folder_moves.h"
#include "assetdb/obsolete_links.h"
#include "assetdb/record_from_config.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "engine/file_find.h"
#include "engine/file_path.h"

namespace {

// The entries of a folder (folders only, when asked), by name.
std::vector<std::string> Entries(const std::string& folder, bool foldersOnly) {
    // A folder that cannot be opened gives an empty list, so callers need no check for a missing
    // one.
    std::vector<std::string> names;
    Qub::File::Find find;
    if (!find.Open(Qub::Path::Join(folder, "*"))) return names;
    while (const Qub::File::Find::Entry* entry = find.Next())
        if (!foldersOnly || entry->IsFolder()) names.push_back(entry->name);
    return names;
}

void Remove(const std::string& path) {
    if (!DeletePath(Qub::PString(), path)) LogLine("RemoveLeftoverFolders> unable to remove \"%s\"", path.c_str());
}

void RemoveTemporaryFolders(const std::string& folder) {
    for (const std::string& name : Entries(folder, true))
        if (IsTemporaryFolderName(name)) Remove(Qub::Path::Join(folder, name));
}

// The committed content swapped in by the killed run describes the asset,
// also while an editing copy is open over it.
void ReadCommittedConfig(PymAssetRecord& record) {
    SoupHandle config;
    if (LoadRecordConfig(record, config) && AssetRecordFromConfig(config, record, false))
        UpdateRecordDerivedState(record, true, config, nullptr);
}

}  // namespace

void RemoveLeftoverFolders(bool temporaryFolders) {
    const std::string root = GetRootFolder();
    if (root.empty()) return;
    const std::string discard = Qub::Path::Join(root, kDiscardFolderName);
    for (const std::string& name : Entries(discard, false)) Remove(Qub::Path::Join(discard, name));
    if (!temporaryFolders) return;
    const std::string local = Qub::Path::Join(root, "local");
    for (const std::string& hash : Entries(local, true)) RemoveTemporaryFolders(Qub::Path::Join(local, hash));
    RemoveTemporaryFolders(Qub::Path::Join(root, "editing"));
}

void ReconcileRecordsWithFolders() {
    PymAssetIndex& index = gPymAssetIndex;
    std::vector<KUID> gone;
    for (size_t i = 0; PymAssetRecord* record = index.RecordAt(i); ++i) {
        // A subst path on a built-in record does not count as its own; a record with nothing else
        // is skipped.
        const bool ownSubst = !record->substPath.IsEmpty() && !(record->flagsB & kRecordBuiltin);
        if (record->localFolder.IsEmpty() && record->editingFolder.IsEmpty() && !ownSubst) continue;
        if (!PymRecordFoldersAreOwn(*record)) continue;
        // Taken before the refresh, which may store a new stamp; the comparison below needs the
        // old one.
        const int32_t stamp = record->folderStamp;
        if (!PymRefreshAssetRecord(record) && record->IsOpenForEdit() && record->IsCommitted() &&
            record->folderStamp != stamp)
            ReadCommittedConfig(*record);
        // Only the KUID is noted here, because taking a record out during the walk could shift
        // positions and make RecordAt(i) pass one over.
        if (!record->IsLocal() && !PymRecordOutlivesItsFolders(*record)) gone.push_back(record->kuid);
    }
    for (const KUID& kuid : gone) {
        RemoveIndexRecord(index, kuid);
        index.ForgetAssetSoupEntry(kuid);
    }
    // Marked even when nothing was removed, since the refresh may have changed records in place.
    MarkIndexChanged(kIndexChangedRecords);
}
