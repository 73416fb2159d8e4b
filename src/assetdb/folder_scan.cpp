#include "assetdb/folder_scan.h"

#include <cstdio>
#include <limits>
#include <unordered_set>
#include <vector>

#include "assetdb/access_guard.h"
#include "assetdb/archive_database.h"
#include "assetdb/folder_moves.h"
#include "assetdb/record_from_config.h"
#include "base/file_utils.h"
#include "config/soup_file.h"
#include "engine/file_find.h"
#include "engine/file_path.h"

namespace {

int32_t ClampedSize(int64_t size) {
    return size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(size);
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// Takes the folder out of every later scan: into the trash when it holds
// files (under its own name, or a fresh one when that is taken), else away.
void DiscardFolder(const Qub::PString& subst, const std::string& path, const std::string& name) {
    if (!FolderTreeHasFiles(subst, path)) {
        DeletePath(subst, path);
        return;
    }
    static const Qub::PString trash("trash");
    std::string target;
    if (CreateTemporaryFilePath(trash, std::string(), "unknown", std::string(), name, target))
        RenameAcrossSubsts(subst, path, trash, target);
}

// The configuration as LoadAssetConfig reads it ("config.chump", else
// "config.txt"), from the names the survey found.
bool LoadSurveyedConfig(const PymFolderSurvey& survey, SoupHandle& config) {
    const Qub::PString none;
    if (!survey.chumpConfig.empty() && LoadSoupFile(survey.chumpConfig, none, config)) return true;
    return !survey.textConfig.empty() && LoadSoupFile(survey.textConfig, none, config);
}

}  // namespace

void ScanAssetFolders(PymPathKeySet& keys, PymAssetIndex& index, const Qub::PString& subst, const std::string& folder,
                      int32_t location, const PymScanAbort& abort) {
    // Without the database nothing may be added, and so nothing may be discarded.
    PymAccessGuard guard(true, 0);
    if (!guard.IsHeld()) return;
    Qub::File::Find find;
    const std::string pattern = InFolder(folder, "*");
    if (!(subst.IsEmpty() ? find.Open(pattern) : find.Open(pattern, subst.c_str()))) return;

    struct Candidate {
        std::string path;
        std::string name;
    };
    std::vector<Candidate> candidates;
    while (const Qub::File::Find::Entry* entry = find.Next()) {
        if (abort) break;
        // A temporary folder of an operation is never an asset of its own.
        if (!entry->IsFolder() || IsTemporaryFolderName(entry->name)) continue;
        std::string path = InFolder(folder, entry->name);
        if (keys.count(Qub::PString::Format("%s:%s", subst.c_str(), path.c_str()))) continue;
        candidates.push_back({std::move(path), entry->name});
    }
    find.Close();

    for (const Candidate& candidate : candidates) {
        if (abort) break;
        if (!PymAddScannedAsset(candidate.path, subst, index, location))
            DiscardFolder(subst, candidate.path, candidate.name);
    }
}

void ScanHashFolders(PymPathKeySet& keys, PymAssetIndex& index, const Qub::PString& subst, const PymScanAbort& abort) {
    // One listing of the subst tells which of the 256 hash folders exist.
    std::unordered_set<std::string> present;
    Qub::File::Find find;
    if (!find.Open("*", subst.c_str())) return;
    while (const Qub::File::Find::Entry* entry = find.Next())
        if (entry->IsFolder()) present.insert(LowerCaseString(entry->name));
    find.Close();
    for (int i = 0; i < 256 && !abort; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "hash-%02X", i);
        if (present.count(LowerCaseString(name))) ScanAssetFolders(keys, index, subst, name, kScanLocal, abort);
    }
}

void ScanSubstFolders(PymPathKeySet& keys, PymAssetIndex& index, const Qub::PString& subst, const PymScanAbort& abort) {
    KestroResourceDatabase* database = OpenArchiveDatabase(subst, GetRootFolder());
    std::vector<std::string> folders;
    Qub::File::Find find;
    if (find.Open("*", subst.c_str())) {
        while (const Qub::File::Find::Entry* entry = find.Next())
            if (entry->IsFolder()) folders.push_back(entry->name);
        find.Close();
    }
    for (const std::string& folder : folders) {
        if (abort) break;
        ScanAssetFolders(keys, index, subst, folder, kScanProductSubst, abort);
    }
    ReleaseArchiveDatabase(database);
}

bool PymAddScannedAsset(const std::string& folder, const Qub::PString& subst, PymAssetIndex& index, int32_t location) {
    PymAssetRecord record;
    switch (location) {
        case kScanProductSubst:
            record.substPath = folder;
            record.substName = subst;
            record.flagsA |= kRecordBuiltinScan;
            record.flagsB |= kRecordBuiltin;
            break;
        case kScanLocal:
            record.localFolder = InFolder(std::string(subst.View()), folder);
            break;
        case kScanEditing:
            record.editingFolder = InFolder(std::string(subst.View()), folder);
            break;
        default:
            return false;
    }
    // One walk of the folder tells where its configuration is and gives its
    // size, scripts flag and stamp; the configuration is read once.
    PymFolderSurvey survey;
    Qub::PString surveyed;
    std::string path;
    if (location == kScanProductSubst) {
        surveyed = subst;
        path = folder;
    } else {
        path = Qub::Path::Join(GetRootFolder(), record.localFolder.IsEmpty() ? record.editingFolder.Std()
                                                                           : record.localFolder.Std());
    }
    SoupHandle config;
    const bool loaded = SurveyFolderTree(surveyed, path, survey) ? LoadSurveyedConfig(survey, config)
                                                                  : LoadRecordConfig(record, config);
    if (!loaded) return false;
    if (location == kScanLocal) record.sizeOnDisk = ClampedSize(survey.size);
    if (location == kScanProductSubst) record.sizeOnDisk = 0;
    if (!AssetRecordFromConfig(config, record, true)) return false;

    PymAccessGuard guard(true, 0);
    if (!guard.IsHeld()) return false;
    const bool known = index.FindRecord(record.kuid) != nullptr;
    if (!AddIndexRecord(index, record, config, location == kScanEditing ? nullptr : &survey)) return false;
    // A new record has just taken its folder's stamp; a merged one keeps the
    // stamp stored with it, which tells whether the folder changed since.
    PymAssetRecord* indexed = index.FindRecord(record.kuid);
    if (known && indexed && indexed->ComputeFolderStamp() != indexed->folderStamp) {
        indexed->flagsB |= kRecordFaulty;
        UpdateRecordDerivedState(*indexed, false);
        index.SetIndexFlag(true);
    }
    return true;
}
