#include "assetdb/asset_ops.h"

#include <string>
#include <string_view>
#include <vector>

#include "assetdb/access_guard.h"
#include "assetdb/archive_database.h"
#include "assetdb/asset_index.h"
#include "assetdb/cdp_files.h"
#include "assetdb/content_spec_services.h"
#include "assetdb/folder_layout.h"
#include "assetdb/folder_moves.h"
#include "assetdb/folder_normalise.h"
#include "assetdb/obsolete_links.h"
#include "assetdb/record_from_config.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "base/properties.h"
#include "config/interface_text.h"

namespace {

void Report(ResultsLog* log, const char* key, const KUID& kuid) {
    if (log)
        AddInterfaceMessage(*log, ResultsLog::kError, MakeAssetProperty(kuid, ""), Qub::PString(key), {KUIDToTag(kuid)});
}

// The number of segments of a stored folder ('/' or '\' between them; empty
// and "." segments do not count); -1 when one is "..". first gets the first segment.
int CountSegments(std::string_view folder, std::string_view& first) {
    int count = 0;
    first = {};
    size_t start = 0;
    while (start <= folder.size()) {
        size_t end = folder.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = folder.size();
        std::string_view segment = folder.substr(start, end - start);
        if (segment == "..") return -1;
        if (!segment.empty() && segment != ".") {
            if (count == 0) first = segment;
            ++count;
        }
        start = end + 1;
    }
    return count;
}

// Empty, or at least minSegments segments of which the first is area (case
// ignored; no area: any), none of them "..".
bool IsOwnFolder(std::string_view folder, std::string_view area, int minSegments) {
    if (folder.empty()) return true;
    std::string_view first;
    const int count = CountSegments(folder, first);
    if (count < minSegments) return false;
    return area.empty() || LowerCaseString(first) == area;
}

// function names the operation in the log line.
bool RefusedRecord(const PymAssetRecord& record, const char* function) {
    if (PymRecordFoldersAreOwn(record)) return false;
    LogLine("%s> %s refused: a folder of its record is not its own", function, KUIDToTag(record.kuid).c_str());
    return true;
}

// A local folder made for one commit goes again when the commit fails, so the
// record does not count as committed with an empty folder.
class LocalFolderForCommit {
public:
    explicit LocalFolderForCommit(PymAssetRecord& record) : record_(record) {}
    ~LocalFolderForCommit() {
        if (!made_ || kept_) return;
        Qub::PString none;
        std::string path;
        record_.GetLocalFolderPath(none, path);
        DeletePath(none, path);
        record_.ClearLocalFolder();
        MarkIndexChanged(kIndexChangedRecords);
    }
    LocalFolderForCommit(const LocalFolderForCommit&) = delete;
    LocalFolderForCommit& operator=(const LocalFolderForCommit&) = delete;

    // False when the record needed a new folder and none could be made.
    bool Ensure() {
        if (!record_.localFolder.IsEmpty()) return true;
        made_ = CreateLocalFolder(record_);
        return made_;
    }
    void Keep() { kept_ = true; }

private:
    PymAssetRecord& record_;
    bool made_ = false;
    bool kept_ = false;
};

// Gives the record an editing folder holding a copy of its committed files.
bool OpenRecordForEdit(PymAssetRecord& record, ResultsLog* log) {
    Qub::PString sourceSubst;
    std::string source;
    if (!record.localFolder.IsEmpty())
        record.GetLocalFolderPath(sourceSubst, source);
    else if (!record.substName.IsEmpty() && !record.substPath.IsEmpty())
        record.GetSubstLocation(sourceSubst, source);
    if (!CreateEditingFolder(record)) {
        Report(log, "$pym_open_file_error", record.kuid);
        return false;
    }
    if (source.empty()) return true;
    Qub::PString none;
    std::string editing;
    record.GetEditingFolderPath(none, editing);
    ResultsLog unused;
    if (NormaliseAssetFolder(sourceSubst, source, none, editing, log ? *log : unused, 0)) return true;
    DeletePath(none, editing);
    record.ClearEditingFolder();
    MarkIndexChanged(kIndexChangedRecords);
    PymRefreshAssetRecord(&record);
    Report(log, "$pym_copy_file_error", record.kuid);
    return false;
}

// The record's editing, local and (unless built in) subst folders leave the
// asset tree one rename each, and the record forgets each as it goes. False
// when one cannot be moved: it and those after it stay in place and recorded.
bool MoveFoldersOutOfTree(PymAssetRecord& record, std::vector<std::string>& aside) {
    Qub::PString none;
    std::string path, moved;
    if (!record.editingFolder.IsEmpty()) {
        record.GetEditingFolderPath(none, path);
        if (!MoveFolderOutOfTree(none, path, moved)) return false;
        aside.push_back(moved);
        record.ClearEditingFolder();
    }
    if (!record.localFolder.IsEmpty()) {
        record.GetLocalFolderPath(none, path);
        if (!MoveFolderOutOfTree(none, path, moved)) return false;
        aside.push_back(moved);
        record.ClearLocalFolder();
    }
    if (!record.substPath.IsEmpty() && !(record.flagsB & kRecordBuiltin)) {
        if (!MoveFolderOutOfTree(record.substName, record.substPath.Std(), moved)) return false;
        aside.push_back(moved);
        record.ClearSubstLocation();
    }
    return true;
}

}  // namespace

bool PymRecordFoldersAreOwn(const PymAssetRecord& record) {
    static const Qub::PString localSubst("local");
    const bool inLocalSubst = CanonicalSubstName(record.substName) == localSubst;
    return IsOwnFolder(record.localFolder.View(), "local", 3) && IsOwnFolder(record.editingFolder.View(), "editing", 2) &&
           IsOwnFolder(record.substPath.View(), "", inLocalSubst ? 2 : 1);
}

PymAssetHandle PymOpenAsset(const KUID& kuid, bool forEdit, ResultsLog* log) {
    PymAccessGuard guard(forEdit, 0);
    if (!guard.IsHeld()) return PymAssetHandle();
    PymAssetRecord* record = gPymAssetIndex.FindRecord(kuid);
    if (!record) return PymAssetHandle();
    if (RefusedRecord(*record, "PymOpenAsset")) {
        Report(log, "$pym_open_file_error", kuid);
        return PymAssetHandle();
    }
    if (forEdit) {
        if (!(record->flagsC & kRecordPermitEdit)) {
            Report(log, "$pym_edit_perm", kuid);
            return PymAssetHandle();
        }
        if (!record->IsOpenForEdit() && !OpenRecordForEdit(*record, log)) return PymAssetHandle();
        return PymAssetHandle(record, true);
    }
    if (!record->IsCommitted()) {
        Report(log, "$pym_not_committed", kuid);
        return PymAssetHandle();
    }
    return PymAssetHandle(record, false);
}

PymAssetHandle PymCreateAssetForEdit(const KUID& kuid, const Qub::String& name) {
    PymAccessGuard guard(true, 0);
    if (!guard.IsHeld()) return PymAssetHandle();
    PymAssetRecord* record = NewAssetRecord(kuid, name);
    return record ? PymOpenAsset(record->kuid, true, nullptr) : PymAssetHandle();
}

bool PymCommitAssetEdits(PymAssetHandle& handle, uint32_t flags, ResultsLog& log, uint8_t& leftBehind) {
    if (!handle.IsValid() || !handle.IsForEdit()) return false;
    PymAccessGuard guard(true, 0);
    if (!guard.IsHeld()) return false;
    // The index may have been reloaded since the asset was opened: commit
    // into the record indexed now, so that the change is kept.
    const KUID kuid = handle.GetKUID();
    PymAssetRecord* record = gPymAssetIndex.FindRecord(kuid);
    if (!record) return false;
    if (!(record->flagsC & kRecordPermitCommit)) {
        Report(&log, "$pym_commit_perm", kuid);
        return false;
    }
    if (!record->IsOpenForEdit()) {
        Report(&log, "$pym_commit_open_for_edit", kuid);
        return false;
    }
    if (RefusedRecord(*record, "PymCommitAssetEdits")) {
        Report(&log, "$pym_commit_database_error", kuid);
        return false;
    }
    if (!record->substPath.IsEmpty()) flags &= ~uint32_t{kCommitToLocalSubst};
    LocalFolderForCommit localFolder(*record);
    if (!localFolder.Ensure()) {
        Report(&log, "$pym_commit_database_error", kuid);
        return false;
    }

    Qub::PString none;
    std::string editing, local;
    record->GetEditingFolderPath(none, editing);
    record->GetLocalFolderPath(none, local);
    SoupHandle config;
    if (!LoadAssetConfig(editing, none, config)) {
        Report(&log, "$pym_commit_missing_config", kuid);
        return false;
    }
    static const Qub::PString kuidTag("kuid");
    if (config.GetKUID(kuidTag, KUID::Null()) != kuid) {
        Report(&log, "$pym_commit_wrong_kuid", kuid);
        return false;
    }
    if (!(flags & kCommitSkipNameCheck) && !CheckFolderFileNames(none, editing, log)) {
        Report(&log, "$pym_commit_invalid_files", kuid);
        return false;
    }
    uint32_t normalise = kNormaliseCommitted;
    if (flags & kCommitNoTextureCompression) normalise |= kNormaliseNoTextureCompression;
    // The index file goes to its backup before the committed folder changes,
    // so a run killed from here on is recovered and its folders reconciled.
    MarkIndexChanged(kIndexChangedRecords);
    if (!NormaliseAssetFolder(none, editing, none, local, log, normalise)) {
        Report(&log, "$pym_commit_file_error", kuid);
        return false;
    }
    localFolder.Keep();

    std::string editingAside;
    if (!(flags & kCommitKeepOpen)) {
        // Out of the tree first: a copy half removed in place would still be open for edit.
        if (!MoveFolderOutOfTree(none, editing, editingAside)) leftBehind = 1;
        record->ClearEditingFolder();
    }
    if (flags & kCommitToLocalSubst) record->MoveLocalFolderToSubst();
    MarkIndexChanged(kIndexChangedRecords);
    if (!RemoveFolderOutOfTree(editingAside)) leftBehind = 1;
    if (!PymRefreshAssetRecord(record)) LogLine("PymCommitAssetEdits> unable to update asset info");
    gPymAssetIndex.ForgetAssetSoupEntry(kuid);
    gPymAssetIndex.Sort();
    PymContentSpecs().Discard(kuid);
    handle.ClearForEdit();
    return true;
}

bool PymRevertAsset(PymAssetHandle handle, ResultsLog* log) {
    if (!handle.IsValid()) return false;
    PymAccessGuard guard(true, 0);
    if (!guard.IsHeld()) return false;
    const KUID kuid = handle.GetKUID();
    PymAssetRecord* record = gPymAssetIndex.FindRecord(kuid);
    if (!record || !record->IsOpenForEdit() || RefusedRecord(*record, "PymRevertAsset")) return false;
    Qub::PString none;
    std::string editing, aside;
    record->GetEditingFolderPath(none, editing);
    MarkIndexChanged(kIndexChangedRecords);
    // Edits that are still in place have not been thrown away.
    if (!MoveFolderOutOfTree(none, editing, aside)) {
        Report(log, "$pym_revert_file_error", kuid);
        return false;
    }
    record->ClearEditingFolder();
    const bool removed = RemoveFolderOutOfTree(aside);
    if (!record->IsCommitted()) PymDeleteAsset(kuid, true);
    if (removed) return true;
    Report(log, "$pym_revert_file_error", kuid);
    return false;
}

bool PymRecordOutlivesItsFolders(PymAssetRecord& record) {
    return (record.flagsA & kRecordFetchery) || (record.flagsB & kRecordBuiltin) || record.IsInArchive();
}

bool PymDeleteAsset(const KUID& kuid, bool removeRecord, ResultsLog* log) {
    PymAccessGuard guard(true, 0);
    if (!guard.IsHeld()) return false;
    PymAssetRecord* record = gPymAssetIndex.FindRecord(kuid);
    if (!record || RefusedRecord(*record, "PymDeleteAsset")) return false;
    PymContentSpecs().Delete(kuid);

    // The index file goes to its backup before any folder moves, so a run
    // killed from here on is recovered and its records reconciled.
    MarkIndexChanged(kIndexChangedRecords);
    std::vector<std::string> aside;
    if (!MoveFoldersOutOfTree(*record, aside)) {
        if (!PymRefreshAssetRecord(record)) LogLine("PymDeleteAsset> warning: unable to update asset info");
        for (const std::string& folder : aside) RemoveFolderOutOfTree(folder);
        Report(log, "$pym_delete_file_error", kuid);
        return false;
    }
    if (!removeRecord || PymRecordOutlivesItsFolders(*record)) {
        if (!PymRefreshAssetRecord(record)) LogLine("PymDeleteAsset> warning: unable to update asset info");
    } else {
        RemoveIndexRecord(gPymAssetIndex, kuid);
        MarkIndexChanged(kIndexChangedRecords);
    }
    gPymAssetIndex.ForgetAssetSoupEntry(kuid);
    bool removedAll = true;
    for (const std::string& folder : aside)
        if (!RemoveFolderOutOfTree(folder)) removedAll = false;
    if (removedAll) return true;
    Report(log, "$pym_delete_file_error", kuid);
    return false;
}
