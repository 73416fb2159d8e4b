// The commands that bring packages in and write them out: installcdp,
// installfrompath, createcdp and fchparse. Each takes the command's arguments (argv[1]
// is the command word), reports its complaints into the log and returns true
// when the command failed. Paths keep the case they were given in.
#pragma once

#include <string>

#include "base/results_log.h"

bool InstallCdpCommand(ResultsLog& log, int argc, char** argv);
bool InstallFromPathCommand(ResultsLog& log, int argc, char** argv);
// The package holds every asset named; the command fails, writing nothing,
// when one of them could not be packaged or the file could not be written
// (the log says why).
bool CreateCdpCommand(ResultsLog& log, int argc, char** argv);
bool FchParseCommand(ResultsLog& log, int argc, char** argv);

// A path argument as the program uses it: an absolute path as given, a
// relative one below the current folder (the program's folder), normalised.
std::string CommandLinePath(const char* argument);
