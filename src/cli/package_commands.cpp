/*
 * Carries out the package commands by checking the arguments, turning paths into absolute ones and
 * handing the work to the asset database or the package parser. The functions return true for
 * failure, while some of the calls they make report success or a count, so results are inverted on
 * the way out. Creating a package gathers every asset in memory first and touches the output file
 * last.
 */
#include "cli/package_commands.h"

#include "assetdb/asset_info.h"
#include "assetdb/cdp_package.h"
#include "assetdb/install.h"
#include "assetdb/package_asset.h"
#include "cli/fchparse.h"
#include "base/properties.h"
#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/process.h"

namespace {

// The first parameter after the command word, or null when it is absent or empty.
const char* FirstParameter(int argc, char** argv) {
    return argc > 2 && argv[2] && argv[2][0] ? argv[2] : nullptr;
}

}  // namespace

// With a current folder of /a/b, "../c.cdp" is joined to it and normalised to /a/c.cdp.
std::string CommandLinePath(const char* argument) {
    std::string path(argument);
    if (!Qub::Path::IsAbsolute(path)) path = Qub::Path::Join(Qub::Process::GetCwd(), path);
    return Qub::Path::Normalize(path);
}

bool InstallCdpCommand(ResultsLog& log, int argc, char** argv) {
    const char* path = FirstParameter(argc, argv);
    if (!path) {
        log.AddMessage(ResultsLog::kError, PropertyRef(), "Missing input filepath parameter.");
        return true;
    }
    uint8_t leftBehind = 0;
    // A result of 0 from the installer counts as failure.
    return PymInstallCdpFile(CommandLinePath(path), log, kPymInstallCommit, leftBehind, nullptr) == 0;
}

bool InstallFromPathCommand(ResultsLog& log, int argc, char** argv) {
    const char* argument = FirstParameter(argc, argv);
    if (!argument) {
        log.AddMessage(ResultsLog::kError, PropertyRef(), "Missing input path parameter.");
        return true;
    }
    std::string path = CommandLinePath(argument);
    if (Qub::File::Exists(path) != 0) {
        log.AddMessage(ResultsLog::kError, PropertyRef(), "Invalid input path.");
        return true;
    }
    uint8_t leftBehind = 0;
    int32_t installed = 0;
    // Success is judged by the count alone: one asset installed is enough, even if the log holds
    // errors about others.
    PymInstallFromFolder(path, log, 0, leftBehind, nullptr, &installed);
    return installed == 0;
}

bool CreateCdpCommand(ResultsLog& log, int argc, char** argv) {
    static const Qub::PString kuidTag("kuid");
    const char* argument = FirstParameter(argc, argv);
    if (!argument) {
        log.AddMessage(ResultsLog::kError, PropertyRef(), "Missing output path parameter.");
        return true;
    }
    std::string path = CommandLinePath(argument);
    if (!Qub::Path::IsExt(path, "cdp")) {
        log.AddMessage(ResultsLog::kError, PropertyRef(), "The output filename must have a .cdp extension.");
        return true;
    }
    SoupHandle package;
    CdpArchiveBuilder builder(package);
    bool incomplete = false;
    // The KUIDs start at argument 3, after the command word and the output path. An invalid KUID
    // or an asset that is not on disk ends the command at once.
    for (int i = 3; i < argc; ++i) {
        KUID kuid = ParseKUID(argv[i] ? argv[i] : "", false);
        if (kuid.IsNull()) {
            log.AddMessage(ResultsLog::kError, PropertyRef(), "Invalid AssetID.");
            return true;
        }
        PymAssetInfo info;
        if (!PymGetAssetInfo(kuid, info, kAssetInfoAll) || !(info.statusBits1 & kAssetOnDisk)) {
            log.AddMessage(ResultsLog::kError, MakeAssetProperty(kuid), "Asset is not local.");
            return true;
        }
        SoupHandle item = PymPackageAsset(kuid, log, kPackageAssetCompressed | kPackageAssetDropTextures);
        // An item without its KUID could not be packaged, and the log says why.
        // A KUID named twice is refused the second time, but its asset is in the package.
        if (item.GetKUID(kuidTag, KUID::Null()).IsNull()) {
            // The loop goes on after a packaging failure, so that one run logs the trouble with
            // the remaining assets too. With three assets and the second failing, the third is
            // still tried, but nothing is written.
            incomplete = true;
            continue;
        }
        builder.Add(item);
    }
    // A package without every asset named is not written: a file already at the path stays.
    if (incomplete) return true;
    // The builder must finish the package before it is written.
    builder.Finish();
    Qub::PString error = WriteCdpArchive(package, path);
    if (!error.IsEmpty()) {
        // Added as plain text, because AddMessage takes a format and a percent sign in the error
        // could be misread.
        log.AddText(ResultsLog::kError, PropertyRef(), error.View());
        return true;
    }
    return false;
}

bool FchParseCommand(ResultsLog& log, int argc, char** argv) {
    const char* path = FirstParameter(argc, argv);
    if (!path) {
        log.AddMessage(ResultsLog::kError, PropertyRef(), "Missing CDP filepath.");
        return true;
    }
    // ParseCdpCommand returns true on success, the opposite of what a command returns.
    return !ParseCdpCommand(CommandLinePath(path), log);
}
