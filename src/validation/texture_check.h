// The check of the textures in an asset's folder after its configuration
// passed: compiled textures need their texture description beside them, the
// images a description names must exist, load, be powers of two and match
// in size, and no leftover conversion description may remain.
#pragma once

#include <string>

namespace VeskLib {

class Container;

// Checks the folder and its subfolders; false when anything was reported.
// A folder that cannot be listed checks nothing and gives true.
bool CheckTextureFolder(Container& container, const std::string& folder);

}  // namespace VeskLib
