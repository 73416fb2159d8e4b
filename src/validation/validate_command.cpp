/*
 * Resolves the asset to its content folder and validates it between PushAsset and PopAsset, which
 * must stay paired so later log lines are not filed under this asset.
 */
#include "validation/validate_command.h"

#include <string>

#include "assetdb/asset_ops.h"
#include "assetdb/validation_services.h"
#include "base/properties.h"

bool ValidateAssetCommand(const KUID& kuid, ResultsLog& log) {
    PymAssetHandle handle = PymOpenAsset(kuid, false, &log);
    if (!handle.IsValid()) return false;
    Qub::PString subst;
    std::string folder;
    if (!handle.GetContentFolder(subst, folder)) return false;
    log.PushAsset(MakeAssetProperty(kuid));
    PymValidateAssetFolder(subst, folder, log);
    log.PopAsset();
    return true;
}
