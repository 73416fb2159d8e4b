// For benchmarks: a large generated installation. Asset i is a folder
// "local/hash-XX/content NNNNNN" of a config.txt and two small files, and
// its index record is made directly, as loading the index file makes it:
// committed (even i in the local subst, as installcdp leaves it; odd i as a
// local folder, as a rebuild finds it), with its dependencies (the next
// asset and one built-in asset that every asset uses) and, for every 50th
// asset, an obsolete link.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "assetdb/asset_index.h"
#include "assetdb/dependency_table.h"

namespace generated_installation {

inline KUID AssetKuid(int i) { return KUID(200000 + i % 500, i, 1); }
// The asset that asset i obsoletes (every 50th asset); not itself indexed.
inline KUID ObsoletedKuid(int i) { return KUID(200000 + i % 500, i, 0); }
inline KUID SharedDependency() { return KUID(-3, 10, 127); }

inline std::string HashFolder(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "hash-%02X", i % 256);
    return name;
}
inline std::string ContentName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "content %06d", i);
    return name;
}
inline std::string AssetFolder(const std::string& root, int i) {
    return root + "/local/" + HashFolder(i) + "/" + ContentName(i);
}

// The folders of assets [0, count) below root, empty: what the folders they
// lie in hold is all that matters to an operation on other assets.
inline void MakeAssetFolders(const std::string& root, int count) {
    for (int i = 0; i < count; ++i) std::filesystem::create_directories(AssetFolder(root, i));
}

// Folders of assets [0, count) below root, each its config.txt and two files.
inline void WriteAssetFolders(const std::string& root, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string folder = AssetFolder(root, i);
        std::filesystem::create_directories(folder);
        std::ofstream config(folder + "/config.txt");
        config << "kuid " << KUIDToTag(AssetKuid(i)).c_str() << "\nusername \"Freight car " << i
               << "\"\nkind \"traincar\"\ncategory-class \"XB\"\nkestro-build 3.5\nkuid-table\n{\n  0 "
               << KUIDToTag(AssetKuid((i + 1) % count)).c_str() << "\n  1 " << KUIDToTag(SharedDependency()).c_str()
               << "\n}\n";
        if (i % 50 == 0) config << "obsolete-table\n{\n  0 " << KUIDToTag(ObsoletedKuid(i)).c_str() << "\n}\n";
        std::ofstream(folder + "/readme.txt") << "Freight car " << i << " of the generated set.\n";
        std::ofstream(folder + "/body.im") << std::string(2048 + i % 512, static_cast<char>('a' + i % 26));
    }
}

// Records of assets [0, count) in the index, which is sorted afterwards.
inline void IndexAssets(int count) {
    PymAssetIndex& index = gPymAssetIndex;
    index.Reserve(size_t(count));
    static const Qub::PString localSubst("local");
    for (int i = 0; i < count; ++i) {
        auto r = std::make_unique<PymAssetRecord>();
        r->kuid = AssetKuid(i);
        r->name = Qub::String("Freight car " + std::to_string(i));
        r->categoryClass = "XB";
        r->build = 3.5f;
        if (i % 2 == 0) {
            r->substName = localSubst;
            r->substPath = Qub::String(HashFolder(i) + "\\" + ContentName(i));
        } else {
            r->localFolder = Qub::String("local\\" + HashFolder(i) + "\\" + ContentName(i));
        }
        r->sizeOnDisk = 2600;
        r->folderStamp = 1;
        r->installTime = r->modifyTime = 130000000000000000ull + uint64_t(i);
        r->BuildSearchKeywords();
        index.AppendRecord(std::move(r));
    }
    for (int i = 0; i < count; ++i) {
        KUIDList dependencies;
        dependencies.Add(AssetKuid((i + 1) % count));
        dependencies.Add(SharedDependency());
        gPymDependencyTable.SetDependencies(AssetKuid(i), dependencies);
        if (i % 50 == 0) {
            index.obsoletes.Add(ObsoletedKuid(i), AssetKuid(i));
            index.resolutions.Add(ObsoletedKuid(i), AssetKuid(i));
        }
    }
    index.Sort();
}

}  // namespace generated_installation
