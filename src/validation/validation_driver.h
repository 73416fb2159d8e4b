// The one entry through which the asset database checks an asset's
// configuration with the validation library, and the only place where the
// library's findings reach a results log: errors and warnings, in the order
// found, their texts unchanged.
#pragma once

#include <string>

#include "assetdb/validation_services.h"
#include "base/results_log.h"
#include "engine/pstring.h"

namespace VeskLib {

class Container;

// Reads the configuration file (a path inside the location's subst when a
// location is given, else an absolute path) and checks it into the container, which then
// holds the checked tree. False for a configuration newer than this program
// (an error line); true without a check for an obsolete kind (a warning
// line) and for an old configuration of an archived asset; otherwise the
// result of the container's build.
bool ValidateAssetWithVesk(const Qub::PString& location, const std::string& configPath, ResultsLog& log,
                           Container& container);
// The texture folder check and the export of the checked tree; true when the
// container holds no configuration or both passed. Only when one failed do
// their findings reach the log, so a finding that fails no check (an empty
// combobox) neither shows nor makes the asset faulty.
bool FinishAssetValidation(Container& container, ResultsLog& log);

// The validation library as the database's guarded validation calls it.
class VeskValidationServices : public PymValidationServices {
public:
    void ValidateAssetConfig(const Qub::PString& subst, const std::string& folder, const char* configFileName,
                             bool inArchive, ResultsLog& log) override;
};

}  // namespace VeskLib
