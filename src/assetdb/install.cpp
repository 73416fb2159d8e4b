#include "assetdb/install.h"

#include "assetdb/access_guard.h"
#include "assetdb/asset_index.h"
#include "assetdb/asset_info.h"
#include "assetdb/asset_ops.h"
#include "assetdb/cdp_files.h"
#include "assetdb/cdp_package.h"
#include "assetdb/folder_moves.h"
#include "assetdb/package_asset.h"
#include "assetdb/record_from_config.h"
#include "assetdb/record_lists.h"
#include "base/file_utils.h"
#include "base/properties.h"
#include "config/interface_text.h"
#include "config/soup_file.h"
#include "engine/file_find.h"
#include "engine/file_path.h"

namespace {

void ReportAsset(ResultsLog& log, int32_t type, const KUID& kuid, const char* key) {
    AddInterfaceMessage(log, type, MakeAssetProperty(kuid, ""), key, {KUIDToTag(kuid)});
}

// The key of the question asked before an asset on disk is installed over.
const char* OverwritePromptKey(const PymAssetInfo& info) {
    if (info.statusBits2 & kAssetOpenForEdit) return "$pym_prompt_openforedit";
    if (info.statusBits1 & kAssetBuiltin) return "$pym_prompt_builtin";
    if (info.statusBits1 & kAssetBuiltinScan) return "$pym_prompt_fch_item";
    return "$pym_prompt_alreadyinstalled";
}

// The item's file tree without configuration files (any case): the
// configuration is written from the item itself, and a stray copy of another
// form would be read in its place. The item itself is left as it is.
SoupHandle FilesToExtract(const SoupHandle& files) {
    SoupHandle kept;
    kept.MakeContainer();
    ZRCChunk::Ref source = files.GetChunk();
    ZRCChunk::Ref target = kept.GetChunk();
    for (uint32_t i = 0; i < files.GetTagCount(); ++i) {
        Qub::PString name;
        ZRCChunk::Ref child = source->GetChildAt(i, &name);
        std::string lower = LowerCaseString(name.View());
        if (lower != "config.txt" && lower != "config.chump") target->AddChild(name, child.Get());
    }
    return kept;
}

enum class EditingCopy { kFilled, kItemFailed, kSwapFailed };

// The item's files and configuration go into a temporary folder beside the
// editing copy, the configuration last, and that folder is then swapped
// with the copy in one step: the copy holds at every moment its old content
// or the whole item, and a folder cut short is never taken for an asset.
EditingCopy PutIntoEditingCopy(const SoupHandle& files, const Qub::PString& compression, const SoupHandle& config,
                               bool commit, const Qub::PString& subst, const std::string& folder) {
    // The index file goes to its backup before the editing copy changes.
    MarkIndexChanged(kIndexChangedRecords);
    std::string freshPath;
    if (!MakeTemporaryFolder(subst, folder, freshPath)) return EditingCopy::kItemFailed;
    TemporaryFolder fresh(subst, freshPath);
    const std::string configPath = Qub::Path::Join(freshPath, commit ? "config.chump" : "config.txt");
    if (!ExtractPackage(FilesToExtract(files), freshPath, compression).IsEmpty() ||
        !SaveSoupFile(configPath, subst, config))
        return EditingCopy::kItemFailed;
    return SwapFolderIntoPlace(subst, freshPath, folder) ? EditingCopy::kFilled : EditingCopy::kSwapFailed;
}

bool RefreshRecord(PymAssetRecord* record) {
    PymAccessGuard guard(true, 0);
    return guard.IsHeld() && PymRefreshAssetRecord(record);
}

}  // namespace

int32_t PymRememberingPrompt::Prompt(const Qub::PString& text, const KUID& kuid, ResultsLog& log) {
    int32_t answer;
    auto stored = answers_.find(text);
    if (stored != answers_.end() && (stored->second == kSkipAll || stored->second == kOverwriteAll)) {
        answer = stored->second;
    } else {
        answer = asker_.Ask(text, kuid);
        answers_[text] = answer;
    }
    const char* key = nullptr;
    if (answer == kSkip || answer == kSkipAll) key = "$pym_prompt_skipped";
    if (answer == kOverwrite || answer == kOverwriteAll) key = "$pym_prompt_overwritten";
    if (key) {
        PymAssetInfo info;
        PymGetAssetInfo(kuid, info, kAssetInfoName);
        Qub::String name = info.displayName.IsEmpty() ? Qub::String(KUIDToTag(kuid).View()) : info.displayName;
        AddInterfaceMessage(log, ResultsLog::kWarning, MakeAssetProperty(kuid, ""), key, {name, text});
    }
    if (answer == kCancel) Cancel();
    return answer;
}

int32_t PymInstallCdpFile(const std::string& path, ResultsLog& log, uint32_t flags, uint8_t& leftBehind,
                          PymInstallPrompt* prompt) {
    PymAccessGuard guard(true, 0);
    SoupHandle package;
    if (!ReadCdpArchive(path, Qub::PString(), package).IsEmpty()) {
        AddInterfaceMessage(log, ResultsLog::kError, PropertyRef(), "$pym_unreadable_cdp", {path});
        return 0;
    }
    int32_t installed = 0;
    for (uint32_t i = 0; i < CountCdpArchiveAssets(package); ++i) {
        SoupHandle item = GetCdpArchiveAsset(package, i);
        if (!PymInstallAssetFromPackage(item, log, flags, leftBehind, prompt).IsNull()) {
            ++installed;
        } else if (prompt && prompt->IsCancelled()) {
            break;
        }
    }
    return installed;
}

KUID PymInstallAssetFromPackage(const SoupHandle& item, ResultsLog& log, uint32_t flags, uint8_t& leftBehind,
                                PymInstallPrompt* prompt) {
    static const Qub::PString kuidTag("kuid");
    SoupHandle files = GetPackageItemFiles(item);
    Qub::PString compression = GetPackageItemCompression(item);
    flags &= ~kPymInstallChecksumMatches;
    if (PackageItemChecksumMatches(item)) flags |= kPymInstallChecksumMatches;

    const KUID kuid = item.GetKUID(kuidTag, KUID::Null());
    // Without a KUID the item would become a new asset under a generated
    // KUID that its configuration does not carry, which no commit accepts.
    if (kuid.IsNull()) {
        ReportAsset(log, ResultsLog::kError, kuid, "$pym_failed_install");
        return KUID::Null();
    }
    PymAssetInfo info;
    const bool known = PymGetAssetInfo(kuid, info, kAssetInfoAll);
    bool changed = false;
    SoupHandle config = PackageItemToConfig(item, &changed);
    const Qub::String name(NameOfConfig(config));

    const bool overwrite = known && (info.statusBits1 & kAssetOnDisk);
    const bool wasOpenForEdit = known && (info.statusBits2 & kAssetOpenForEdit);
    if (overwrite) {
        if (prompt) {
            int32_t answer = prompt->Prompt(GetInterfaceText(OverwritePromptKey(info)), kuid, log);
            if (answer != PymInstallPrompt::kOverwrite && answer != PymInstallPrompt::kOverwriteAll) return KUID::Null();
        } else if (wasOpenForEdit) {
            // Unsaved edits are installed over only when the user says so.
            ReportAsset(log, ResultsLog::kError, kuid, "$pym_already_open_for_edit");
            return KUID::Null();
        }
        // Content on disk is installed over in its editing copy only, never committed over.
        flags &= ~kPymInstallCommit;
    }

    PymAssetHandle handle = known ? PymOpenAsset(kuid, true, nullptr) : PymCreateAssetForEdit(kuid, name);
    if (!handle.IsValid()) {
        ReportAsset(log, ResultsLog::kError, kuid, "$pym_write_error");
        return KUID::Null();
    }
    // A failure takes away an editing copy made here, never one the user had open.
    auto failed = [&](const char* key) {
        ReportAsset(log, ResultsLog::kError, kuid, key);
        if (!wasOpenForEdit) PymRevertAsset(std::move(handle));
        return KUID::Null();
    };
    Qub::PString subst;
    std::string folder;
    if (!handle.GetContentFolder(subst, folder)) return failed("$pym_write_error");

    const bool commit = (flags & kPymInstallCommit) != 0;
    switch (PutIntoEditingCopy(files, compression, config, commit, subst, folder)) {
        case EditingCopy::kFilled:
            break;
        case EditingCopy::kItemFailed:
            return failed("$pym_failed_install");
        case EditingCopy::kSwapFailed:
            return failed(overwrite ? "$pym_overwrite_error" : "$pym_failed_install");
    }

    if (commit) {
        uint32_t commitFlags = (flags & kPymInstallChecksumMatches) ? kCommitToLocalSubst | kCommitSkipNameCheck : 0;
        if (flags & kPymInstallNoTextureCompression) commitFlags |= kCommitNoTextureCompression;
        if (!PymCommitAssetEdits(handle, commitFlags, log, leftBehind)) return KUID::Null();
    } else {
        RefreshRecord(handle.GetRecord());
    }
    ReportAsset(log, ResultsLog::kSuccess, kuid, "$pym_installed");
    return kuid;
}

KUID PymInstallFolderAsset(const std::string& folder, ResultsLog& log, uint32_t flags, uint8_t& leftBehind,
                           PymInstallPrompt* prompt) {
    SoupHandle config;
    if (!LoadAssetConfig(folder, Qub::PString(), config) || config.GetTagCount() == 0) {
        AddInterfaceMessage(log, ResultsLog::kWarning, PropertyRef(), "$pym_unable_read_config_at", {folder});
        return KUID::Null();
    }
    SoupHandle files;
    if (!ReadFolderIntoPackage(files, Qub::PString(), folder, Qub::PString(), log, kPackageSkipUnknownTypes)) {
        AddInterfaceMessage(log, ResultsLog::kWarning, PropertyRef(), "$pym_skipping_asset_at", {folder});
        return KUID::Null();
    }
    DropPackageConfigFiles(files);
    KeepLegacyAssetFileName(config, folder);

    SoupHandle item;
    item.SetString("compression", "");
    SetPackageItemConfig(item, config);
    SetPackageItemFiles(item, files);
    return PymInstallAssetFromPackage(item, log, flags, leftBehind, prompt);
}

int32_t PymInstallFromFolder(const std::string& folder, ResultsLog& log, uint32_t flags, uint8_t& leftBehind,
                             PymInstallPrompt* prompt, int32_t* installed) {
    if (folder.empty()) return 0;
    if (Qub::File::Exists(Qub::Path::Join(folder, "config.txt")) == 0 ||
        Qub::File::Exists(Qub::Path::Join(folder, "config.chump")) == 0) {
        const bool done = !PymInstallFolderAsset(folder, log, flags, leftBehind, prompt).IsNull();
        if (done && installed) ++*installed;
        return 1;
    }
    Qub::File::Find find;
    if (!find.Open(Qub::Path::Join(folder, "*"))) return 0;
    int32_t found = 0;
    while (const Qub::File::Find::Entry* entry = find.Next()) {
        // A file holds no asset folder; a link may lead back up the tree.
        if (entry->IsFolder() && !(entry->attributes & Qub::File::Find::kLink))
            found += PymInstallFromFolder(Qub::Path::Join(folder, entry->name), log, flags, leftBehind, prompt, installed);
        if (prompt && prompt->IsCancelled()) break;
    }
    return found;
}
