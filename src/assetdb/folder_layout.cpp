/*
 * Lays out the user data folders below the root and gives asset records their local and editing
 * folders. Start-up makes the folders, opens a database for each user subst and installs the index
 * backup function; release undoes the installation and the databases. The folder-making functions
 * mark the index as changed before the folder appears, so that the old index file has been moved
 * to the cache by then. If a record refuses its new folder, the folder is deleted again.
 */
#include "assetdb/folder_layout.h"

#include <cstdio>
#include <vector>

#include "assetdb/archive_database.h"
#include "assetdb/asset_index.h"
#include "assetdb/asset_record.h"
#include "base/file_utils.h"
#include "engine/file.h"
#include "engine/file_find.h"
#include "engine/file_path.h"

namespace {

constexpr const char* kUserSubsts[] = {"data", "video", "local", "trash", "editing", "cache", "settings"};
constexpr const char* kCacheFolders[] = {"bookmarks", "libraries", "syslibs", "sessions", "water"};

std::vector<KestroResourceDatabase*>& UserDatabases() {
    static std::vector<KestroResourceDatabase*> databases;
    return databases;
}

std::string BelowRoot(const std::string& relative) { return Qub::Path::Join(GetRootFolder(), relative); }

}  // namespace

// Folds user XOR content down to one byte, so there are at most 256 folders, and versions of an
// asset share one. For user 1 and content 0x12345, x is 0x12344, y is 0x12345, and y ^ (y >> 8) is
// 0x12266, which gives hash-66.
std::string LocalHashFolderName(const KUID& kuid) {
    uint32_t x = static_cast<uint32_t>(kuid.user) ^ static_cast<uint32_t>(kuid.content);
    uint32_t y = x ^ (x >> 16);
    char name[16];
    std::snprintf(name, sizeof name, "hash-%02X", (y ^ (y >> 8)) & 0xFFu);
    return name;
}

bool LocalHashFolder(const KUID& kuid, Qub::PString& subst, std::string& path) {
    subst = Qub::PString();
    std::string local = BelowRoot("local");
    path = Qub::Path::Join(local, LocalHashFolderName(kuid));
    // The parent comes first, as the hash folder lies inside it. The results are not looked at, so
    // a folder that could not be made shows up only when the caller uses the path.
    Qub::File::Md(local);
    Qub::File::Md(path);
    return true;
}

bool CreateLocalFolder(PymAssetRecord& record) {
    // A record that has a folder keeps it; false here means that nothing was made or marked.
    if (!record.localFolder.IsEmpty()) return false;
    Qub::PString subst;
    std::string hashFolder, folder;
    if (!LocalHashFolder(record.kuid, subst, hashFolder)) return false;
    // Marked first, so that the index file goes to its backup before the folder appears.
    MarkIndexChanged(kIndexChangedRecords);
    if (!CreateTemporaryFolder(subst, hashFolder, "content ", folder)) return false;
    // Without this clean-up a refused path would leave a folder on disk that no record names.
    if (!record.SetLocalFolder(folder)) {
        DeletePath(subst, folder);
        return false;
    }
    return true;
}

namespace {
// True when another record is open for edit in that folder: an empty editing
// folder can lie there still, and the name must not be handed out twice.
bool EditingFolderInUse(const PymAssetRecord& record, const std::string& folder) {
    PymAssetRecord probe;
    // The probe record puts the path through SetEditingFolder, so that the index compares it in
    // the form in which records hold it. The record being opened is passed along as the one to
    // leave out.
    return probe.SetEditingFolder(folder) && gPymAssetIndex.EditingFolderHeld(probe.editingFolder.View(), &record);
}
}  // namespace

bool CreateEditingFolder(PymAssetRecord& record) {
    if (!record.editingFolder.IsEmpty()) return false;
    std::string folder;
    const Qub::PString none;
    const std::string editing = BelowRoot("editing");
    std::string preferred = record.DisplayName().Std();
    // The preferred name may be an empty folder that a record still holds; that one is not made room for.
    if (EditingFolderInUse(record, Qub::Path::Join(editing, MakeSafeFileName(preferred)))) preferred.clear();
    if (!CreateTemporaryFilePath(none, editing, "edit ", "", preferred, folder)) return false;
    // Comes after the name is chosen but before the folder is made, for the same reason as in
    // CreateLocalFolder.
    MarkIndexChanged(kIndexChangedRecords);
    // Nothing has the name in any case: it is made as spelled, and not when another has made it since.
    if (Qub::File::MakeNewFolder(folder) != 0) return false;
    if (!record.SetEditingFolder(folder)) {
        DeletePath(none, folder);
        return false;
    }
    return true;
}

// Moves the index file to cache/assets.bku rather than copying it. A second call therefore finds
// no index, returns true and leaves the backup alone. Having no root folder also counts as
// success.
bool PymBackupIndexFile() {
    if (GetRootFolder().empty()) return true;
    std::string index = BelowRoot("assets.wkx");
    if (Qub::File::Exists(index) != 0) return true;
    const Qub::PString none;
    // Old copies go first, so that the rename meets no file of that name; the cache folder is made
    // in case it is not there.
    DeletePath(none, BelowRoot("cache/assets.wkx"));
    DeletePath(none, BelowRoot("cache/assets.bku"));
    MakeFolder(none, BelowRoot("cache"));
    return RenameAcrossSubsts(none, index, none, BelowRoot("cache/assets.bku"));
}

// Deletes a .gse file only where the .gs file of the same name lies beside it: main.gs leads to
// main.gse, while a lone .gse stays. False means that a folder could not be searched or a file not
// deleted; the rest is still worked through.
bool RemoveStaleScrambledScripts(const Qub::PString& subst, const std::string& folder) {
    Qub::File::Find find;
    std::string pattern = Qub::Path::Join(folder, "*");
    if (!(subst.IsEmpty() ? find.Open(pattern) : find.Open(pattern, subst.c_str()))) return false;
    bool allDeleted = true;
    // Subfolders are collected and visited after the search is closed, so that the recursion does
    // not hold one open search per level.
    std::vector<std::string> folders;
    while (const Qub::File::Find::Entry* entry = find.Next()) {
        std::string path = Qub::Path::Join(folder, entry->name);
        if (entry->IsFolder()) {
            folders.push_back(path);
        } else if (HasExtension("gs", entry->name)) {
            std::string scrambled = Qub::Path::SetExt(path, "gse");
            if (PathExists(subst, scrambled) && !DeletePath(subst, scrambled)) allDeleted = false;
        }
    }
    find.Close();
    for (const std::string& sub : folders)
        if (!RemoveStaleScrambledScripts(subst, sub)) allDeleted = false;
    return allDeleted;
}

bool FindTextureDescription(const Qub::PString& subst, const std::string& path) {
    if (PathExists(subst, path)) return true;
    // The extension is added, not replaced: wall.texture is also accepted when wall.texture.txt
    // exists.
    return HasExtension("texture", path) && PathExists(subst, path + ".txt");
}

void CreateUserDataFolders(const std::string& root) {
    auto make = [&](const std::string& relative) { Qub::File::Md(Qub::Path::Join(root, relative)); };
    make("cache");
    make("trash");
    // These lie inside cache, which therefore has to be made before them.
    for (const char* folder : kCacheFolders) make(Qub::Path::Join("cache", folder));
    make("local");
    make("editing");
    make("settings");

    // A repeated call would otherwise add a second set of databases to the list. This also takes
    // the backup function out until the set-up has finished.
    ReleaseUserDataFolders();
    for (const char* subst : kUserSubsts) UserDatabases().push_back(OpenArchiveDatabase(Qub::PString(subst), root));
    Qub::File::Subst("scripts", Qub::Path::Join(root, "scripts/"), false);
    Qub::File::Subst("libraries", Qub::Path::Join(root, "libraries/"), false);
    SetIndexBackupFunction(PymBackupIndexFile);
}

void ReleaseUserDataFolders() {
    // Taken out first, so that an index change during the release starts no backup.
    SetIndexBackupFunction(nullptr);
    for (KestroResourceDatabase* database : UserDatabases()) ReleaseArchiveDatabase(database);
    // The pointers are released by now; emptying the list keeps a second call from releasing them
    // again.
    UserDatabases().clear();
    Qub::File::Subst("scripts", std::string(), false);
    Qub::File::Subst("libraries", std::string(), false);
}
