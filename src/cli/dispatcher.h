// One command line to one operation of the program.
#pragma once

#include "base/results_log.h"
#include "cli/application.h"

// argv[0] is the program path, argv[1] the command word. True when the command failed.
bool DispatchCommand(ResultsLog& log, ApplicationContext& context, int argc, char** argv);
