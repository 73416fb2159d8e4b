// For tests and benchmarks: the database pointed at an installation root
// with an empty index, open for guards (no other process attached), and
// taken back again.
#pragma once

#include <string>

#include "assetdb/access_guard.h"
#include "assetdb/archive_database.h"
#include "assetdb/asset_index.h"
#include "assetdb/folder_layout.h"
#include "base/file_utils.h"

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
