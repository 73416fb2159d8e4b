// Test fixture: a small installation in a temporary folder, with the root
// set, the user folders and substs made, the database open for guards (no
// other process attached) and an empty index. Undone at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "assetdb/access_guard.h"
#include "assetdb/archive_database.h"
#include "assetdb/asset_index.h"
#include "assetdb/folder_layout.h"
#include "assetdb/record_from_config.h"
#include "assetdb/scratch_installation.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "engine/thread.h"

// What clearing the index keeps and reading an index file sets: the texture
// option, the builds (with the process's latest build) and the loaded mark.
// Taken when made; Restore puts them back.
struct KeptIndexState {
    bool textureOption = gPymAssetIndex.textureOption;
    bool loaded = gPymAssetIndex.IsLoaded();
    uint32_t highestBuild = gPymAssetIndex.highestBuild;
    uint32_t indexBuild = gPymAssetIndex.indexBuild;
    int32_t latestBuild = GetLatestBuildNumber();

    void Restore() const {
        gPymAssetIndex.textureOption = textureOption;
        gPymAssetIndex.SetLoaded(loaded);
        gPymAssetIndex.highestBuild = highestBuild;
        gPymAssetIndex.indexBuild = indexBuild;
        SetLatestBuildNumber(latestBuild);
    }
};

class TestInstallation : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        root_ = std::filesystem::temp_directory_path() /
                ("kestro-db-" + std::to_string(Qub::Thread::GetProcessId()) + "-" + std::to_string(++serial));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        UseScratchInstallation(root_.string());
        kept_ = KeptIndexState();
    }
    void TearDown() override {
        LeaveScratchInstallation();
        kept_.Restore();
        std::filesystem::remove_all(root_);
    }

    std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(root_ / relative); }
    void Write(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(root_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // An asset folder with a config.txt of the KUID and any further lines.
    void WriteAsset(const std::string& folder, const std::string& kuid, const std::string& more = std::string()) const {
        Write(folder + "/config.txt", "kuid " + kuid + "\nusername \"" + kuid + "\"\nkind \"scenery\"\n" + more);
    }

    std::filesystem::path root_;
    KeptIndexState kept_;
};
