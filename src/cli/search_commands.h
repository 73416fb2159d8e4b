// The commands that set the interface language, hand out KUIDs, repair the
// database, list authors, search by category, delete every local asset, and
// back keywords up and restore them. Each gives true when the command failed; its complaints go
// into the log, its own output to standard output.
#pragma once

#include "base/results_log.h"
#include "engine/pstring.h"

// code: the lower-cased second argument.
bool SetLanguageCommand(ResultsLog& log, const Qub::PString& code);
bool GenerateKuidCommand(ResultsLog& log);
// mode: the lower-cased second argument ("extended", "patcher", anything else normal).
bool RepairDatabaseCommand(ResultsLog& log, const Qub::PString& mode);
bool AuthorsCommand(ResultsLog& log);
// second: the lower-cased second argument; argv as the dispatcher got it.
bool SearchByCategoryCommand(ResultsLog& log, const Qub::PString& second, int argc, char** argv);
// Deletes every local asset and its record; fails when a folder of one could
// not be removed (that asset's line says so), after trying all.
bool DeleteAllLocalAssetsCommand(ResultsLog& log);
bool BackupKeywordsCommand(ResultsLog& log);
bool ImportKeywordsCommand(ResultsLog& log);
