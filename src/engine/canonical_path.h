// The one absolute form of an existing path.
#pragma once

#include <string>

namespace Qub {

// The absolute path of an existing entry with symbolic links, "." and ".."
// resolved and each name in its stored case (found without regard to case
// when no exact match exists); "" when there is no such entry.
std::string CanonicalPath(const std::string& path);

}  // namespace Qub
