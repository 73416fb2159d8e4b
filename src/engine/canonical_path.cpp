/*
 * Passes a path through ResolvePath and then realpath, and turns a failure into an empty string.
 */
#include "engine/canonical_path.h"

#include <climits>
#include <cstdlib>

#include "engine/file.h"

namespace Qub {

std::string CanonicalPath(const std::string& path) {
    if (path.empty()) return std::string();
    char buffer[PATH_MAX];
    if (!::realpath(ResolvePath(path).c_str(), buffer)) return std::string();
    return buffer;
}

}  // namespace Qub
