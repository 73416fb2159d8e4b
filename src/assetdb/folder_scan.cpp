#include "assetdb/folder_scan.h"

#include <cstdio>
#include <vector>

#include "assetdb/access_guard.h"
#include "assetdb/archive_database.h"
#include "assetdb/record_from_config.h"
#include "base/file_utils.h"
#include "engine/file_find.h"

namespace {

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

}  // namespace

void ScanAssetFolders(PymPathKeySet& keys, PymAssetIndex& index, const Qub::PString& subst, const std::string& folder,
                      int32_t location, const PymScanAbort& abort) {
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
        if (!entry->IsFolder()) continue;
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
    for (int i = 0; i < 256 && !abort; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "hash-%02X", i);
        if (PathExists(subst, name)) ScanAssetFolders(keys, index, subst, name, kScanLocal, abort);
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
    SoupHandle config;
    if (!LoadRecordConfig(record, config) || !AssetRecordFromConfig(config, record, true)) return false;

    PymAccessGuard guard(true, 0);
    const bool known = index.FindRecord(record.kuid) != nullptr;
    if (!AddIndexRecord(index, record, config)) return false;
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
