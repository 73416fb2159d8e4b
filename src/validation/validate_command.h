// The validate command: the asset's committed configuration checked by the
// validation library, its findings in the command's results log under the
// asset's KUID.
#pragma once

#include "base/kuid.h"
#include "base/results_log.h"

// False when the asset cannot be opened for reading or has no folder; the
// findings of the check never make it fail.
bool ValidateAssetCommand(const KUID& kuid, ResultsLog& log);
