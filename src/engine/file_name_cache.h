// Names of folders read so far, for case-insensitive look-up without reading
// a folder on every miss. A folder on a local file system is watched
// (inotify): every change to it, by any process, updates its names, so its
// answers are exact and refresh reads nothing. Other folders' answers are
// hints: callers confirm them on disk and ask again with refresh when a hint
// no longer holds.
#pragma once

#include <string>

namespace Qub::FileNameCache {

// The name in folder that equals name ignoring ASCII case (the first in byte
// order when several do), or "" when there is none or the folder cannot be
// read. refresh reads the folder again first unless it is watched. *exact,
// when given, tells whether the answer is known to hold: the folder is
// watched, and no other name of the folder equals name ignoring case (so
// that an exact spelling cannot hide behind the answer).
std::string Match(const std::string& folder, const std::string& name, bool refresh, bool* exact = nullptr);
// True when folder was read under exactly this spelling (actual = folder), or
// was found to be a case variant of a folder that was read (actual = that folder).
bool KnownFolder(const std::string& folder, std::string& actual);
// Notes that folder, as spelled, stands for the folder actual.
void NoteVariant(const std::string& folder, const std::string& actual);
// Forgets every folder.
void Clear();

}  // namespace Qub::FileNameCache
