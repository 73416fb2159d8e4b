#pragma once

#include "base/results_log.h"

// Prints every line (prefix, asset tag or "<NULL>", " : ", text) and the
// summary "OK (<errors> Errors, <warnings> Warnings)" to standard output.
void PrintResultsLog(ResultsLog& log);
