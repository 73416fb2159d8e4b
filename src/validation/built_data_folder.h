// For tests, fuzz targets and benchmarks: the copy of data/VeskData that the
// build puts beside the programs (build/<kind>/VeskData), found from the
// running binary's folder or the one above it, with a trailing separator.
// (A path taken from __FILE__ may be relative to wherever the compiler ran.)
#pragma once

#include <filesystem>
#include <string>

#include "engine/process.h"

namespace VeskLib {

inline std::string BuiltDataFolder() {
    std::filesystem::path folder = std::filesystem::path(Qub::Process::ProgramPath()).parent_path();
    if (!std::filesystem::is_directory(folder / "VeskData")) folder = folder.parent_path();
    return (folder / "VeskData").string() + "/";
}

}  // namespace VeskLib
