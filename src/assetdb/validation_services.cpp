/*
 * Both public overloads end in one function, which holds a guard, settles which configuration file
 * to check and hands it to the registered service. The verdict compares the log's error count
 * before and after the check, so errors logged earlier do not fail the folder. With a file present
 * but no service registered, nothing is logged and the folder passes.
 */
#include "assetdb/validation_services.h"

#include <atomic>
#include <exception>

#include "assetdb/access_guard.h"
#include "assetdb/archive_database.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "config/interface_text.h"
#include "engine/file_path.h"

namespace {

std::atomic<PymValidationServices*> gValidationServices{nullptr};

// The check of one configuration file; any exception it lets through becomes
// one error line, and the command goes on.
void RunAssetValidation(PymValidationServices& services, const Qub::PString& subst, const std::string& folder,
                        const char* configFileName, bool inArchive, ResultsLog& log) {
    // Catching here lets ValidateFolder go on to release the database, and the added error line
    // then makes the folder fail.
    try {
        services.ValidateAssetConfig(subst, folder, configFileName, inArchive, log);
    } catch (const std::exception& e) {
        LogLine("RunAssetValidation> the check of '%s' failed: %s", folder.c_str(), e.what());
        ReportValidationCrash(log);
    } catch (...) {
        LogLine("RunAssetValidation> the check of '%s' failed", folder.c_str());
        ReportValidationCrash(log);
    }
}

}  // namespace

void PymSetValidationServices(PymValidationServices* services) { gValidationServices.store(services); }

void ReportValidationCrash(ResultsLog& log) {
    AddInterfaceMessage(log, ResultsLog::kError, PropertyRef(), Qub::PString("$pym_validating_crash"));
}

namespace {

// configFileName is the name to check, or found is false and it is looked for.
bool ValidateFolder(const Qub::PString& subst, const std::string& folder, const char* configFileName, bool found,
                    ResultsLog& log) {
    PymAccessGuard guard(false, 0);
    bool inArchive = !subst.IsEmpty() && SubstArchiveExists(subst);
    KestroResourceDatabase* database = subst.IsEmpty() ? nullptr : OpenSubstDatabase(subst);
    if (!found) {
        // The name comes in null on this path and stays null when neither file exists, which skips
        // the check and gives false.
        for (const char* name : {"config.chump", "config.txt"}) {
            if (PathExists(subst, Qub::Path::Join(folder, name))) {
                configFileName = name;
                break;
            }
        }
    }
    // A log that comes in with 3 errors and still has 3 afterwards passes; one that leaves with 4
    // fails.
    int32_t errorsBefore = log.ErrorCount();
    PymValidationServices* services = gValidationServices.load();
    if (configFileName && services) RunAssetValidation(*services, subst, folder, configFileName, inArchive, log);
    // Released while the guard is still held, since the guard is destroyed only on return.
    ReleaseSubstDatabase(database);
    return configFileName != nullptr && log.ErrorCount() == errorsBefore;
}

}  // namespace

bool PymValidateAssetFolder(const Qub::PString& subst, const std::string& folder, ResultsLog& log) {
    return ValidateFolder(subst, folder, nullptr, false, log);
}

bool PymValidateAssetFolder(const Qub::PString& subst, const std::string& folder, const char* configFileName,
                            ResultsLog& log) {
    // Passes true even for a null name: the caller has already looked, so the folder is not
    // searched again.
    return ValidateFolder(subst, folder, configFileName, true, log);
}
