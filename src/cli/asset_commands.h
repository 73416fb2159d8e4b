// The commands that work on one asset given by its KUID: edit, printconfig,
// commit, revert, delete and status. Each takes the command's lower-cased
// second argument, read as a KUID in strict mode, writes its output to
// standard output and its complaints into the log, and returns true when the
// command failed.
#pragma once

#include <string>
#include <string_view>

#include "base/kuid.h"
#include "base/results_log.h"
#include "engine/pstring.h"

bool EditAssetCommand(ResultsLog& log, const Qub::PString& argument);
bool PrintConfigCommand(ResultsLog& log, const Qub::PString& argument);
bool CommitAssetCommand(ResultsLog& log, const Qub::PString& argument);
bool RevertAssetCommand(ResultsLog& log, const Qub::PString& argument);
bool DeleteAssetCommand(ResultsLog& log, const Qub::PString& argument);
bool StatusCommand(ResultsLog& log, const Qub::PString& argument);

// One line "+ <KUID> : <letters> : <category-class> : <display name>"; the
// letters, upper case when true: open for Edit, Installed (on disk),
// Archived, on the Download service, Locally modified, Missing dependencies,
// Errors. An unknown KUID is reported and fails.
// The record's category-class and name pass through escape when one is given.
bool ShowAssetStatus(const KUID& kuid, ResultsLog& log, std::string (*escape)(std::string_view) = nullptr);
