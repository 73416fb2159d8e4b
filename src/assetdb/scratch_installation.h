// For tests and benchmarks: the database pointed at an installation root
// with an empty index, open for guards (no other process attached), and
// taken back again.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "assetdb/access_guard.h"
#include "assetdb/archive_database.h"
#include "assetdb/asset_index.h"
#include "assetdb/folder_layout.h"
#include "base/file_utils.h"

// A new empty folder below the temporary folder, its name beginning with name.
inline std::string ScratchFolder(const char* name) {
    std::string path = (std::filesystem::temp_directory_path() / (std::string(name) + "_XXXXXX")).string();
    if (!::mkdtemp(path.data())) std::abort();
    return path;
}

inline void UseScratchInstallation(const std::string& root) {
    ReleaseUserDataFolders();
    PurgeArchiveDatabases();
    SetRootFolder(root);
    CreateUserDataFolders(root);
    gPymAssetIndex.Clear();
    ResetIndexChangeFlags();
    PymSetDatabaseOpen(true);
}

inline void LeaveScratchInstallation() {
    PymSetDatabaseOpen(false);
    gPymAssetIndex.Clear();
    ResetIndexChangeFlags();
    TakeAccumulatedChangeFlags();
    ReleaseUserDataFolders();
    PurgeArchiveDatabases();
    SetRootFolder(std::string());
}
