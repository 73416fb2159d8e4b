/*
 * Command bodies that check their arguments, call the asset database and report. Complaints are
 * added to the log, while results are written straight to standard output, so the two do not mix.
 * The database calls tested here give true on success, so their results are turned round before
 * they are returned as failure flags.
 */
#include "cli/search_commands.h"

#include <cstdio>
#include <string>
#include <unordered_set>

#include "assetdb/access_guard.h"
#include "assetdb/asset_filter.h"
#include "assetdb/asset_ops.h"
#include "assetdb/asset_search.h"
#include "assetdb/author_table.h"
#include "assetdb/keywords.h"
#include "assetdb/kuid_generation.h"
#include "assetdb/repair_task.h"
#include "base/case_fold.h"
#include "base/file_utils.h"
#include "engine/file_path.h"
#include "engine/process.h"

namespace {

const char* const kLanguageCodes[] = {"US", "UK", "CN", "CZ", "NL", "FR", "DE", "IT", "KR", "PL", "RU", "ES", "HU"};

// The match ignores case, so a lower-cased argument fits the upper-case table.
bool IsLanguageCode(std::string_view code) {
    for (const char* known : kLanguageCodes)
        if (StrEqualIgnoreCase(code, known)) return true;
    return false;
}

void Error(ResultsLog& log, const char* text) { log.AddText(ResultsLog::kError, PropertyRef(), text); }

std::string KeywordsDumpPath() { return Qub::Path::Join(GetRootFolder(), kKeywordsDumpName); }

}  // namespace

bool SetLanguageCommand(ResultsLog& log, const Qub::PString& code) {
    if (code.IsEmpty()) {
        Error(log, "Missing input langauge id parameter.");
        return true;
    }
    if (!IsLanguageCode(code.View())) {
        Error(log, "Unknown language code.");
        return true;
    }
    // Reached only with a code from the table; it is stored in lower case.
    if (!PymSetDatabaseSetting("internet", "language", code.ToLower(), 0)) {
        Error(log, "The language setting could not be stored.");
        return true;
    }
    return false;
}

bool GenerateKuidCommand(ResultsLog& log) {
    const KUID kuid = PymGenerateKuid(&log);
    char text[64];
    // The user part is signed and may print as negative; content and version are printed unsigned.
    // A null KUID is printed too, and the return value marks the failure.
    std::snprintf(text, sizeof text, "<KUID2:%d:%u:%u>\n", kuid.user, static_cast<uint32_t>(kuid.content),
                  static_cast<uint32_t>(kuid.version));
    Qub::Process::WriteStdout(text);
    return kuid.IsNull();
}

bool RepairDatabaseCommand(ResultsLog& log, const Qub::PString& mode) {
    int32_t repairMode = kRepairNormal;
    if (mode == Qub::PString("extended")) repairMode = kRepairExtended;
    if (mode == Qub::PString("patcher")) repairMode = kRepairPatcher;
    Qub::Process::WriteStdout("Repairing asset database (this may take some time)\n");
    PymTask task;
    PymTaskRepairDatabase repair(repairMode);
    repair.RunInline(task);
    // The repair reports into task, so its lines have to be handed to log before task goes out of
    // scope.
    log.Assign(task);
    return task.ErrorCount() > 0;
}

bool AuthorsCommand(ResultsLog&) {
    PymSearchCriteria criteria;
    criteria.local = kPymMustHold;
    criteria.locallyAvailable = kPymMustHold;
    criteria.locallyEnabled = kPymMustHold;
    KUIDList found;
    PymSearchAssets(criteria, found);
    std::unordered_set<Qub::PString, Qub::PStringHash> seen;
    std::string out;
    for (const KUID& kuid : found) {
        Qub::PString name;
        // Duplicates are dropped by name, not by user number: two users with the same name give
        // one line, placed where the first was found. Users without a name are skipped.
        if (!PymGetAuthorName(kuid.user, name) || !seen.insert(name).second) continue;
        out += name.View();
        out += '\n';
    }
    Qub::Process::WriteStdout(out);
    return false;
}

bool SearchByCategoryCommand(ResultsLog& log, const Qub::PString& second, int argc, char** argv) {
    PymSearchCriteria criteria;
    std::string list;
    if (second == Qub::PString("-a")) {
        // The category after -a comes from the raw argv[3], and argc must be at least 4 for that
        // element to be an argument.
        if (argc < 4 || !argv[3] || !*argv[3]) {
            Error(log, "Missing category parameter.");
            return true;
        }
        list = argv[3];
        criteria.local = kPymEither;
    } else {
        list = second.View();
        criteria.local = kPymMustHold;
    }
    // Only ASCII letters are raised; other bytes pass unchanged, whatever the locale.
    for (char& c : list)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    criteria.categoryPattern = list;
    KUIDList found;
    PymSearchAssets(criteria, found);
    // An empty result counts as failure and adds no line to the log.
    if (found.IsEmpty()) return true;
    std::string out = "+ " + std::to_string(found.Count()) + " : assets matching the specified criteria\n";
    size_t i = 0;
    for (const KUID& kuid : found) out += "+ #" + std::to_string(i++) + " : " + KUIDToTag(kuid).c_str() + "\n";
    Qub::Process::WriteStdout(out);
    return false;
}

bool DeleteAllLocalAssetsCommand(ResultsLog& log) {
    // The matches are gathered in full before the first deletion, so no search is running while
    // records go.
    KUIDList local;
    PymFilterAssets(PymFilterElementBool(kStatusLocal), local);
    bool failed = false;
    for (const KUID& kuid : local)
        if (!PymDeleteAsset(kuid, true, &log)) failed = true;
    return failed;
}

bool BackupKeywordsCommand(ResultsLog& log) {
    if (PymDumpKeywords()) return false;
    log.AddMessage(ResultsLog::kError, PropertyRef(), "The keywords could not be written to \"%s\".",
                   KeywordsDumpPath().c_str());
    return true;
}

bool ImportKeywordsCommand(ResultsLog& log) {
    if (PymImportKeywords(GetRootFolder(), kKeywordsDumpName, "txt")) return false;
    log.AddMessage(ResultsLog::kError, PropertyRef(), "The keywords could not be read from \"%s\".",
                   KeywordsDumpPath().c_str());
    return true;
}
