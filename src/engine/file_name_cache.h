// Names of folders read so far, for case-insensitive look-up without reading
// a folder on every miss. Answers are hints: callers confirm them on disk and
// ask again with refresh when a hint no longer holds.
#pragma once

#include <string>

namespace Qub::FileNameCache {

// The name in folder that equals name ignoring ASCII case (the first in byte
// order when several do), or "" when there is none or the folder cannot be
// read. refresh reads the folder again first.
std::string Match(const std::string& folder, const std::string& name, bool refresh);
// True when folder was read under exactly this spelling.
bool Knows(const std::string& folder);
// Forgets every folder.
void Clear();

}  // namespace Qub::FileNameCache
