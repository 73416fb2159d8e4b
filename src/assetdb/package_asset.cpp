/*
 * Builds a package item from an installed asset in stages: open the asset, read its configuration,
 * read its files, then put both into the item. A stage that fails logs an error for the asset and
 * returns the item early. The configuration, and with it the KUID, goes in only after every stage
 * has succeeded, so a partial item can be told by its missing "kuid".
 */
#include "assetdb/package_asset.h"

#include "assetdb/access_guard.h"
#include "assetdb/archive_database.h"
#include "assetdb/asset_info.h"
#include "assetdb/asset_ops.h"
#include "assetdb/cdp_files.h"
#include "assetdb/cdp_package.h"
#include "base/file_utils.h"
#include "base/properties.h"
#include "config/interface_text.h"
#include "engine/file_path.h"

namespace {

void ReportAsset(ResultsLog& log, const KUID& kuid, const char* key) {
    AddInterfaceMessage(log, ResultsLog::kError, MakeAssetProperty(kuid, ""), key, {KUIDToTag(kuid)});
}

// Recursion ends beyond kMaxSoupDepth, so deeper containers keep their textures.
void DropTexturesIn(ZRCChunk* tree, int depth) {
    if (depth > kMaxSoupDepth) return;
    // Counting down keeps the indexes still to be visited valid when a child is removed.
    for (uint32_t i = tree->GetChildCount(); i-- > 0;) {
        Qub::PString name;
        ZRCChunk::Ref child = tree->GetChildAt(i, &name);
        if (HasExtension("texture", name.View()) &&
            !ZRCChunk::IsSharedNull(tree->GetChild(Qub::PString(std::string(name.View()) + ".txt")).Get())) {
            tree->RemoveChild(child.Get());
        } else if (child->GetType() == kZRCContainer) {
            DropTexturesIn(child.Get(), depth + 1);
        }
    }
}

// Trailing separators go first, since "a/b/" would otherwise have no last component; it gives "b".
std::string OwnName(std::string folder) {
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return Qub::Path::FileName(folder);
}

}  // namespace

void DropPackagedTextures(SoupHandle& files) {
    if (!files.IsNull()) DropTexturesIn(files.GetChunk().Get(), 0);
}

void KeepLegacyAssetFileName(SoupHandle& config, const std::string& folder) {
    static const Qub::PString build("kestro-build");
    static const Qub::PString fileName("asset-filename");
    // A missing build counts as 0 and so gets the name too, while exactly 2.5 does not. A name
    // already present is kept.
    if (config.GetFloat(build, 0) < 2.5f && !config.HasTag(fileName)) config.SetString(fileName, OwnName(folder));
}

SoupHandle PymPackageAsset(const KUID& kuid, ResultsLog& log, uint32_t flags) {
    static const Qub::PString lzss("LZSS");
    Qub::PString compression = (flags & kPackageAssetCompressed) ? lzss : Qub::PString();
    SoupHandle item;
    item.SetString("compression", compression.View());

    // The record's folders are read below; the guard keeps them from changing meanwhile.
    PymAccessGuard guard(false, 0);
    PymAssetHandle handle = PymOpenAsset(kuid, false, nullptr);
    if (!handle.IsValid()) {
        ReportAsset(log, kuid, "$pym_unable_to_open");
        return item;
    }
    if (handle.GetRecord()->IsOpenForEdit()) {
        ReportAsset(log, kuid, "$pym_already_open_for_edit");
        return item;
    }
    SoupHandle stored = PymGetAssetConfig(kuid);
    if (stored.GetTagCount() == 0) {
        ReportAsset(log, kuid, "$pym_unable_read_config");
        return item;
    }
    Qub::PString subst;
    std::string folder;
    SoupHandle files;
    const bool found = handle.GetContentFolder(subst, folder);
    // The hold needs the subst that GetContentFolder has just filled in, and it lasts until the
    // function returns, so it covers the reading of the files.
    const SubstDatabaseHold open(subst);
    if (!found || !ReadFolderIntoPackage(files, subst, folder, compression, log, 0)) {
        ReportAsset(log, kuid, "$pym_unable_read_files");
        return item;
    }
    DropPackageConfigFiles(files);
    if (flags & kPackageAssetDropTextures) DropPackagedTextures(files);

    // The configuration may be the one the index caches: change a copy.
    SoupHandle config;
    config.CopyFrom(stored);
    KeepLegacyAssetFileName(config, folder);
    // Setting the configuration this late is what keeps "kuid" out of the items returned by the
    // failures above.
    SetPackageItemConfig(item, config);
    SetPackageItemFiles(item, files);
    return item;
}
