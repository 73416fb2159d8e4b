/*
 * Turns one CDP file into a listing of its assets with a package and a thumbnail for each.
 * ParseCdpCommand installs all assets first and goes on only if that logged no error; otherwise it
 * reverts what was installed. ListAsset then commits, checks and describes one asset at a time,
 * reading its details after the commit. Text taken from the package passes through
 * EscapeListingText, so that a value cannot start a line of its own in the listing.
 */
#include "cli/fchparse.h"

#include "assetdb/access_guard.h"
#include "assetdb/asset_info.h"
#include "assetdb/asset_ops.h"
#include "assetdb/cdp_files.h"
#include "assetdb/cdp_package.h"
#include "assetdb/install.h"
#include "assetdb/package_asset.h"
#include "base/file_utils.h"
#include "base/properties.h"
#include "cli/asset_commands.h"
#include "config/interface_text.h"
#include "engine/file_path.h"
#include "validation/validate_command.h"

namespace {

// Tag names read from each asset's configuration, interned once.
struct ListingTags {
    Qub::PString kind{"kind"};
    Qub::PString alias{"alias"};
    Qub::PString categoryClass{"category-class"};
    Qub::PString thumbnail{"thumbnail"};
};

const ListingTags& Tags() {
    static const ListingTags tags;
    return tags;
}

void AddInfo(ResultsLog& log, const char* label, const std::string& text) {
    log.AddMessage(ResultsLog::kInfo, PropertyRef(), "%s: %s", label, text.c_str());
}

// The lines of a step, escaped, into the listing: a commit or validation
// message may quote the package's own names and values.
void AddEscaped(const ResultsLog& step, ResultsLog& log) {
    // The loop ends at the null line past the last one. Type and asset are carried over, so errors
    // still count as errors.
    for (size_t i = 0; const ResultsLog::Line* line = step.LineAt(i); ++i)
        log.AddText(line->type, line->asset, EscapeListingText(line->text.View()));
}

// The install step: each asset into its editing copy, in package order, once.
KUIDList InstallPackage(const SoupHandle& package, ResultsLog& log) {
    KUIDList installed;
    uint8_t leftBehind = 0;
    for (uint32_t i = 0; i < CountCdpArchiveAssets(package); ++i) {
        KUID kuid = PymInstallAssetFromPackage(GetCdpArchiveAsset(package, i), log, 0, leftBehind, nullptr);
        // A null KUID means nothing was installed; the caller learns why from the log. An asset
        // found twice in the package is installed each time but listed once.
        if (!kuid.IsNull() && !installed.Contains(kuid)) installed.Add(kuid);
    }
    return installed;
}

void WriteThumbnail(const KUID& kuid, const std::string& path, const RefMP<ZRCRawDataCore>& packageThumbnail) {
    PymGetAssetThumbnailRequest request;
    request.kuid = kuid;
    request.wantedSize = 240;
    // The asset's own thumbnail wins if it is a jpg. Otherwise the package's picture is used, the
    // same one for each such asset, and with neither no file is written.
    if (PymGetAssetThumbnail(request) == kThumbnailFound && Qub::Path::IsExt(request.outPath, "jpg")) {
        CopyFileBlocks(request.outSubst, request.outPath, Qub::PString(), path);
    } else if (packageThumbnail && packageThumbnail->Size() > 0) {
        WriteAssetThumbnailJpg(path, packageThumbnail.Get());
    }
}

// Commits one installed asset and lists it; every line carries its KUID.
void ListAsset(const KUID& kuid, const std::string& outputFolder, const RefMP<ZRCRawDataCore>& packageThumbnail,
               ResultsLog& log) {
    const ListingTags& t = Tags();
    // Paired with PopAsset at the end; an early return in between would leave this KUID on the
    // lines of later assets.
    log.PushAsset(MakeAssetProperty(kuid));
    {
        // A log of its own, so the lines can be escaped before they reach the listing. It needs
        // its own PushAsset for them to carry the KUID.
        ResultsLog steps;
        steps.PushAsset(MakeAssetProperty(kuid));
        PymAssetHandle handle = PymOpenAsset(kuid, true, nullptr);
        uint8_t leftBehind = 0;
        PymCommitAssetEdits(handle, 0, steps, leftBehind);
        // The status line goes straight to standard output and not through steps, so the escape
        // function has to be passed in.
        ShowAssetStatus(kuid, steps, EscapeListingText);
        ValidateAssetCommand(kuid, steps);
        AddEscaped(steps, log);
    }

    PymAssetInfo info;
    PymGetAssetInfo(kuid, info, kAssetInfoAll);
    KUIDList dependencies, obsoletes;
    PymGetAssetDependencies(kuid, dependencies);
    PymGetObsoletedAssets(kuid, obsoletes);
    AddInfo(log, "Name", EscapeListingText(info.displayName.View()));
    AddInfo(log, "Description", EscapeListingText(PymGetAssetDescription(kuid).View()));
    log.AddMessage(ResultsLog::kInfo, PropertyRef(), "Kestro-build: %.1f", static_cast<double>(info.build));
    AddInfo(log, "Dependencies", JoinKUIDTags(dependencies));
    AddInfo(log, "Obsoletes", JoinKUIDTags(obsoletes));

    const std::string name = KUIDToWords(kuid);
    // A failed write leaves its error in the log and the listing goes on.
    WriteAssetCdp(kuid, Qub::Path::Join(outputFolder, name + ".cdp"), log);
    WriteThumbnail(kuid, Qub::Path::Join(outputFolder, name + ".jpg"), packageThumbnail);

    SoupHandle config = PymGetAssetConfig(kuid);
    AddInfo(log, "kind", EscapeListingText(config.GetString(t.kind).View()));
    // An asset without the alias tag lists the null KUID.
    AddInfo(log, "alias-kuid", KUIDToTag(config.GetKUID(t.alias, KUID::Null())).c_str());
    AddInfo(log, "category-region", EscapeListingText(info.categoryRegion.View()));
    AddInfo(log, "category-era", EscapeListingText(info.categoryEra.View()));
    AddInfo(log, "category-class", EscapeListingText(config.GetString(t.categoryClass).View()));
    log.PopAsset();
}

}  // namespace

std::string EscapeListingText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\\n";
            // The pair is the other break character, so "\r\n" and "\n\r" give one "\n" but "\n\n"
            // gives two.
            char pair = c == '\r' ? '\n' : '\r';
            if (i + 1 < text.size() && text[i + 1] == pair) ++i;
        } else if (c == '\\') {
            // Doubling keeps a backslash followed by n in the text apart from an escaped line
            // break.
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

std::string JoinKUIDTags(const KUIDList& list) {
    std::string out;
    for (const KUID& kuid : list) {
        if (!out.empty()) out += ", ";
        out += KUIDToTag(kuid).View();
    }
    return out;
}

bool WriteAssetCdp(const KUID& kuid, const std::string& path, ResultsLog& log) {
    SoupHandle item = PymPackageAsset(kuid, log, kPackageAssetCompressed | kPackageAssetDropTextures);
    // The checksum is stamped before the item goes into the package that is written.
    StampPackageItemChecksum(item);
    SoupHandle package;
    // An item that cannot be added would leave a file that is no package.
    Qub::PString error = AddAssetToCdpArchive(package, item);
    // An empty text means success, so the file is written only when the item was added.
    if (error.IsEmpty()) error = WriteCdpArchive(package, path);
    if (error.IsEmpty()) return true;
    log.AddMessage(ResultsLog::kError, PropertyRef(), "Unable to write asset to CDP: %s", error.c_str());
    return false;
}

bool WriteAssetThumbnailJpg(const std::string& path, const ZRCRawDataCore* data) {
    return WritePackageFile(data, path, Qub::PString()).IsEmpty();
}

bool ParseCdpCommand(const std::string& path, ResultsLog& log) {
    // The log may already hold errors, so only an increase counts: 2 before and 2 after is a
    // success.
    const int32_t errorsBefore = log.ErrorCount();
    // Held until the function returns, so it spans installing, reverting and listing.
    PymAccessGuard guard(true, 0);
    SoupHandle package;
    if (!ReadCdpArchive(path, Qub::PString(), package).IsEmpty()) {
        AddInterfaceMessage(log, ResultsLog::kError, PropertyRef(), "$pym_unreadable_cdp", {path});
        return false;
    }
    RefMP<ZRCRawDataCore> thumbnail;
    // Stays null when the package has no thumbnail; WriteThumbnail tests for that.
    GetSoupTagData(package, Tags().thumbnail, thumbnail);

    KUIDList installed = InstallPackage(package, log);
    if (log.ErrorCount() > errorsBefore) {
        for (const KUID& kuid : installed) PymRevertAsset(PymOpenAsset(kuid, true, nullptr));
        log.AddMessage(ResultsLog::kError, PropertyRef(), "Aborted processing");
        return false;
    }
    const std::string outputFolder = Qub::Path::Folder(path);
    // Errors logged from here on, by a commit or a validation, do not change the result.
    for (const KUID& kuid : installed) ListAsset(kuid, outputFolder, thumbnail, log);
    return true;
}
