// Finding, reading and parsing the sources of a build: the folders searched
// for a file, in order, and the identity checksums of what was read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace GSCompiler {

class CompileUnit;

struct IncludePath {
    std::string folder;
    std::string archive;  // a subst to search the folder in; empty for the file system
};
using IncludePathList = std::vector<IncludePath>;

// Finds fileName in the folders in order (in each the plain ".gs" form
// before the scrambled ".gse" one), reads and parses it into the unit and
// sets the unit's file name and checksums. 0 on success; otherwise 1, with
// the error counted and reported in the unit.
int ReadSource(const std::string& fileName, CompileUnit& unit, const IncludePathList& paths);
// Parses a source held in memory under fileName, with the same results.
int ParseSource(const std::string& fileName, CompileUnit& unit, const char* text, size_t length);

}  // namespace GSCompiler
