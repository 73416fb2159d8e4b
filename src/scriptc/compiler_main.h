// The entry of the script compiler: options, usage text, language manual,
// and the build of one library per source.
#pragma once

#include <string>

#include "scriptc/source_reader.h"

namespace GSCompiler {
class CompileLog;

// Compiles source with its includes and writes "<name>.gsl" into the output
// folder (the folder part of outputPath when given, else of source). 0 on
// success, else the error count (1 for a failed write).
int BuildLibrary(const std::string& source, const std::string* outputPath, const std::vector<std::string>& includeFolders,
                 CompileLog* log);
}  // namespace GSCompiler

// The compile command: argv[0] is the program, then options and the source
// name. Returns the number of compile errors (0 on success, 1 after the usage text).
int GSCompilerMain(int argc, char** argv);

// The language manual that "-d" prints.
const char* LanguageManual();
