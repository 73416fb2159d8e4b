// The entry of the script compiler: options, usage text, language manual,
// and the build of one library per source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scriptc/source_reader.h"

namespace Qub {
class File;
}

namespace GSCompiler {
class CompileLog;

// How a finished library image goes into its file. The default writes to
// disk; tests put in one that fails.
class LibraryFileWriter {
public:
    virtual ~LibraryFileWriter() = default;
    // Writes size bytes to the open file; the number actually written.
    virtual size_t Write(Qub::File& file, const uint8_t* bytes, size_t size);
};

// Compiles source with its includes and writes "<name>.gsl" into the output
// folder (the folder part of outputPath when given, else of source): a new
// file beside it, moved over it once complete, so a failed write leaves an
// old library as it was. 0 on success, else the error count (1 for a failed
// write). writer null means the default.
int BuildLibrary(const std::string& source, const std::string* outputPath, const std::vector<std::string>& includeFolders,
                 CompileLog* log, LibraryFileWriter* writer = nullptr);
}  // namespace GSCompiler

// The compile command: argv[0] is the program, then options and the source
// name. Returns the number of compile errors (0 on success, 1 after the usage text).
int GSCompilerMain(int argc, char** argv);

// The language manual that "-d" prints.
const char* LanguageManual();
