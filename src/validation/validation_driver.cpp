/*
 * Runs an asset's configuration through the validation library in two stages and copies findings
 * into the caller's log. The first stage settles some configurations by build and kind alone and
 * loads the rest into the container; the second checks textures and exports the container, and
 * runs only if the first returned true. State shared through the data manager, such as the archive
 * flag and current asset, is set before either stage, and the error handler's messages are cleared
 * within each before its checks begin.
 */
#include "validation/validation_driver.h"

#include "base/file_utils.h"
#include "config/interface_text.h"
#include "config/soup_file.h"
#include "engine/file_path.h"
#include "validation/container.h"
#include "validation/data_manager.h"
#include "validation/error_handler.h"
#include "validation/texture_check.h"

namespace VeskLib {

namespace {

// Errors and warnings, in recorded order, as finished texts; notes stay out.
void CopyFindings(ResultsLog& log) {
    for (const MessageRecord& record : ErrorHandler::Instance().GetMessages())
        if (record.severity != MessageRecord::kNote) log.AddText(record.severity, PropertyRef(), record.text.View());
}

void AddKeyLine(ResultsLog& log, int32_t type, const char* key) {
    log.AddText(type, PropertyRef(), GetInterfaceText(Qub::PString(key)).View());
}

// Clears the mesh-failure flag when the check ends, however it ends, so that
// a check that threw does not silence the next one.
class MeshFailureReset {
public:
    ~MeshFailureReset() {
        if (DataManager::Exists()) DataManager::Instance().SetMeshFailure(false);
    }
};

}  // namespace

bool ValidateAssetWithVesk(const Qub::PString& location, const std::string& configPath, ResultsLog& log,
                           Container& container) {
    DataManager& data = DataManager::Instance();
    data.LoadDefinitions();
    data.SetCurrentAsset(Qub::Path::Folder(configPath), location);
    data.SetAliasFlag(false);
    ErrorHandler::Instance().ClearMessages();

    // The path lies inside the location's subst when there is one.
    SoupHandle tree;
    LoadSoupFile(configPath, location, tree);
    // A configuration without the tag counts as build 1.3, old enough to take the early return for
    // archived assets below.
    float build = tree.GetFloat("kestro-build", 1.3f);
    int32_t build100 = ScaledBuild(build, 0.1);
    if (build100 > 300) {
        AddKeyLine(log, ResultsLog::kError, "$vesk_future_asset");
        return false;
    }
    Qub::PString kind = tree.GetString("kind");
    if (kind.EqualsIgnoreCase("water")) {
        AddKeyLine(log, ResultsLog::kWarning, "$vesk_obsolete_water");
        return true;
    }
    if (kind.EqualsIgnoreCase("tintory-skin")) {
        AddKeyLine(log, ResultsLog::kWarning, "$vesk_obsolete_tintory");
        return true;
    }
    if (data.GetArchiveFlag() && build100 < 290) return true;

    data.LoadDefinitions();
    bool result = container.LoadContainer(tree);
    CopyFindings(log);
    return result;
}

bool FinishAssetValidation(Container& container, ResultsLog& log) {
    const SoupHandle& configuration = container.GetConfiguration();
    // The first stage also returns true for obsolete kinds and old archived assets without loading
    // the container, and those end here.
    if (configuration.IsNull() || configuration.GetTagCount() == 0) return true;
    // The first stage has already copied its findings, which would otherwise be logged twice.
    ErrorHandler::Instance().ClearMessages();
    bool textures = CheckTextureFolder(container, DataManager::Instance().GetAssetFolder());
    SoupHandle output;
    // The export runs even after a texture failure, so the log gets both sets of findings.
    bool exported = container.ExportContainer(output);
    if (textures && exported) return true;
    CopyFindings(log);
    return false;
}

void VeskValidationServices::ValidateAssetConfig(const Qub::PString& subst, const std::string& folder,
                                                 const char* configFileName, bool inArchive, ResultsLog& log) {
    DataManager& data = DataManager::Instance();
    // Declared before the container, so it is destroyed after it and the flag is cleared last.
    MeshFailureReset reset;
    data.SetArchiveFlag(inArchive);
    std::string configPath = Qub::Path::Join(folder, configFileName);
    Container container;
    data.SetCurrentAsset(folder, subst);
    data.SetConfigFileName(configFileName);
    if (ValidateAssetWithVesk(subst, configPath, log, container)) FinishAssetValidation(container, log);
    data.PurgeMeshes();
}

}  // namespace VeskLib
