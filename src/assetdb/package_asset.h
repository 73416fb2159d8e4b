// The package item of an installed asset: its configuration with its files,
// the inverse of installing an item. CDP files are written from such items.
#pragma once

#include <cstdint>
#include <string>

#include "base/kuid.h"
#include "base/results_log.h"
#include "config/soup.h"

// PymPackageAsset flags.
enum : uint32_t {
    kPackageAssetCompressed = 0x1,  // files stored as LZSS; without it raw
    kPackageAssetDropTextures = 0x2,  // DropPackagedTextures
};

// A new item from the asset's committed folder. Each failure is reported as
// an error naming the asset, and the item is then returned as far as it got:
// without "kuid", so that adding it to a package is refused.
SoupHandle PymPackageAsset(const KUID& kuid, ResultsLog& log, uint32_t flags);

// Removes, in every container of the tree, each entry whose name has the
// extension "texture" (case ignored) beside an entry of that name + ".txt":
// the compiled texture can be made again from its description.
void DropPackagedTextures(SoupHandle& files);

// Older configurations name their files after the asset's folder: below
// "kestro-build" 2.5 and without "asset-filename", it becomes the folder's
// own name (the last component of folder).
void KeepLegacyAssetFileName(SoupHandle& config, const std::string& folder);
