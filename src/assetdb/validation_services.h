// The database's guarded validation of an asset folder. The check itself
// belongs to the validation library, which lives above the database: start-up
// registers it here, and without it nothing is checked.
#pragma once

#include <string>

#include "base/results_log.h"
#include "engine/pstring.h"

class PymValidationServices {
public:
    virtual ~PymValidationServices() = default;
    // Checks the configuration file of the asset folder (inside the subst
    // when one is given) and adds the errors and warnings found to the log.
    // configFileName is "config.chump" or "config.txt"; inArchive tells that
    // the subst is served from a resource archive.
    virtual void ValidateAssetConfig(const Qub::PString& subst, const std::string& folder,
                                     const char* configFileName, bool inArchive, ResultsLog& log) = 0;
};

// Not owned; null takes the registration back.
void PymSetValidationServices(PymValidationServices* services);

// Under a read guard, checks the folder's "config.chump", else its
// "config.txt". False when the folder has neither, or when the check added an
// error to the log; a check that throws becomes the error "$pym_validating_crash".
bool PymValidateAssetFolder(const Qub::PString& subst, const std::string& folder, ResultsLog& log);
// As above, for a caller that has listed the folder: configFileName is the
// first of "config.chump" and "config.txt" found in it, or null for neither.
bool PymValidateAssetFolder(const Qub::PString& subst, const std::string& folder, const char* configFileName,
                            ResultsLog& log);

// Adds the error "$pym_validating_crash" (no asset of its own) to the log.
void ReportValidationCrash(ResultsLog& log);
