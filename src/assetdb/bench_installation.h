// For the database benchmarks: an installation in a temporary folder, and
// pointing the database at it (an empty index, the user folders and substs
// made, the database open for guards) and away from it again.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "assetdb/access_guard.h"
#include "assetdb/archive_database.h"
#include "assetdb/asset_index.h"
#include "assetdb/folder_layout.h"
#include "assetdb/record_from_config.h"
#include "base/file_utils.h"

namespace BenchInstallation {

// A new empty folder below the temporary folder, its name beginning with name.
inline std::string TemporaryFolder(const char* name) {
    std::string path = (std::filesystem::temp_directory_path() / (std::string(name) + "_XXXXXX")).string();
    if (!::mkdtemp(path.data())) std::abort();
    return path;
}

inline void Use(const std::string& root) {
    ReleaseUserDataFolders();
    PurgeArchiveDatabases();
    SetRootFolder(root);
    CreateUserDataFolders(root);
    RegisterRecordDerivation();
    gPymAssetIndex.Clear();
    ResetIndexChangeFlags();
    PymSetDatabaseOpen(true);
}

inline void Leave() {
    PymSetDatabaseOpen(false);
    gPymAssetIndex.Clear();
    ResetIndexChangeFlags();
    TakeAccumulatedChangeFlags();
    ReleaseUserDataFolders();
    PurgeArchiveDatabases();
    SetRootFolder(std::string());
}

}  // namespace BenchInstallation
