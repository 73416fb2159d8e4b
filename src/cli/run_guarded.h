#pragma once

#include <functional>

#include "base/results_log.h"
#include "cli/application.h"

constexpr int kExitCrashed = -100;

// Runs the dispatcher; true when the command failed. An exception or a
// processor fault that escapes it ends the process at once with -100.
bool RunCommandGuarded(ResultsLog& log, ApplicationContext& context, int argc, char** argv);

// The guard itself, around any command body.
bool RunGuarded(const std::function<bool()>& command);
