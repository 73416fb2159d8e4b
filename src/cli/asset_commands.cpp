/*
 * Resolves the argument of an asset command to a KUID, asks the asset database about that asset,
 * and turns the answer into output and a failure flag. Each command goes through ArgumentKUID
 * first and fails before any database call when the argument is missing. Database calls that
 * return true on success are negated, because true means failure here. StatusCommand only adds the
 * argument step to ShowAssetStatus, which the package listing calls directly with its own log and
 * escape function.
 */
#include "cli/asset_commands.h"

#include <string>

#include "assetdb/asset_info.h"
#include "assetdb/asset_ops.h"
#include "config/soup_file.h"
#include "engine/process.h"

namespace {

// The KUID of the argument; false, with the complaint in the log, when the argument is missing.
bool ArgumentKUID(ResultsLog& log, const Qub::PString& argument, KUID& kuid) {
    if (argument.IsEmpty()) {
        log.AddMessage(ResultsLog::kError, PropertyRef(), "Missing AssetID parameter.");
        return false;
    }
    // Only an empty argument is refused here. Whatever ParseKUID returns is handed on, so an
    // unknown asset shows up in the caller's own lookup.
    kuid = ParseKUID(argument.c_str(), true);
    return true;
}

void ReportAsset(ResultsLog& log, const KUID& kuid, const char* text) {
    log.AddMessage(ResultsLog::kError, MakeAssetProperty(kuid), "%s", text);
}

std::string Tag(const KUID& kuid) { return std::string(KUIDToTag(kuid).View()); }

// The offset works for 'A' to 'Z' only: 'E' when off gives 'e'.
char Letter(char upper, bool on) { return on ? upper : static_cast<char>(upper - 'A' + 'a'); }

}  // namespace

bool EditAssetCommand(ResultsLog& log, const Qub::PString& argument) {
    KUID kuid;
    if (!ArgumentKUID(log, argument, kuid)) return true;
    PymAssetHandle handle = PymOpenAsset(kuid, true, &log);
    Qub::PString subst;
    std::string folder;
    // The folder is asked for only on a valid handle; both failures give the same complaint.
    if (!handle.IsValid() || !handle.GetContentFolder(subst, folder)) {
        ReportAsset(log, kuid, "Unknown AssetID.");
        return true;
    }
    Qub::Process::WriteStdout("+ " + Tag(kuid) + " : " + folder + "\n");
    return false;
}

bool PrintConfigCommand(ResultsLog& log, const Qub::PString& argument) {
    KUID kuid;
    if (!ArgumentKUID(log, argument, kuid)) return true;
    SoupHandle config = PymGetAssetConfig(kuid);
    if (config.IsNull()) {
        ReportAsset(log, kuid, "Asset is not local.");
        return true;
    }
    // The null check comes first, so a start line is not printed for an asset that has no
    // configuration to dump.
    Qub::Process::WriteStdout("+ Start of " + Tag(kuid) + " dump\n");
    PrintSoup(config);
    Qub::Process::WriteStdout("+ End of " + Tag(kuid) + " dump\n");
    return false;
}

bool CommitAssetCommand(ResultsLog& log, const Qub::PString& argument) {
    KUID kuid;
    if (!ArgumentKUID(log, argument, kuid)) return true;
    PymAssetHandle handle = PymOpenAsset(kuid, true, nullptr);
    uint8_t leftBehind = 0;
    return !PymCommitAssetEdits(handle, 0, log, leftBehind);
}

bool RevertAssetCommand(ResultsLog& log, const Qub::PString& argument) {
    KUID kuid;
    if (!ArgumentKUID(log, argument, kuid)) return true;
    return !PymRevertAsset(PymOpenAsset(kuid, false, nullptr), &log);
}

bool DeleteAssetCommand(ResultsLog& log, const Qub::PString& argument) {
    KUID kuid;
    if (!ArgumentKUID(log, argument, kuid)) return true;
    return !PymDeleteAsset(kuid, true, &log);
}

bool StatusCommand(ResultsLog& log, const Qub::PString& argument) {
    KUID kuid;
    if (!ArgumentKUID(log, argument, kuid)) return true;
    return ShowAssetStatus(kuid, log);
}

bool ShowAssetStatus(const KUID& kuid, ResultsLog& log, std::string (*escape)(std::string_view)) {
    PymAssetInfo info;
    if (!PymGetAssetInfo(kuid, info, kAssetInfoAll)) {
        ReportAsset(log, kuid, "Unknown AssetID.");
        return true;
    }
    // The position tells the letters apart, since E stands both first (open for edit) and last
    // (faulty). An asset on disk and locally modified, with nothing else true, gives "eIadLme".
    std::string letters;
    letters += Letter('E', info.statusBits2 & kAssetOpenForEdit);
    letters += Letter('I', info.statusBits1 & kAssetOnDisk);
    letters += Letter('A', info.statusBits1 & kAssetInArchive);
    letters += Letter('D', info.statusBits1 & kAssetFetchery);
    letters += Letter('L', info.statusBits1 & kAssetLocallyModified);
    // The last two letters come from calls of their own, not from the status bits in info.
    letters += Letter('M', PymHasMissingDependencies(kuid, false));
    letters += Letter('E', PymIsAssetFaulty(kuid));
    const auto text = [escape](const Qub::String& t) { return escape ? escape(t.View()) : t.Std(); };
    Qub::Process::WriteStdout("+ " + Tag(kuid) + " : " + letters + " : " + text(info.categoryClass) + " : " +
                              text(info.displayName) + "\n");
    return false;
}
