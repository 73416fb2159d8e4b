// Loading and saving configuration trees by file extension: "txt" is the text
// form, "chump", "cdp" and "cdp2" the binary tag file.
#pragma once

#include <string>
#include <string_view>

#include "config/soup.h"
#include "engine/pstring.h"

enum class SoupFormat { kUnknown, kText, kBinary };

// The form for a path: the forced extension when one is given (a leading '.'
// skipped), else the path's own; case is ignored.
SoupFormat SoupFormatFor(std::string_view path, std::string_view forcedExtension);

// Reads the file at path (inside the subst when one is given). False, and the
// handle untouched, when the file cannot be opened or its extension is not
// known; false with a null handle and a log line when a binary file is
// refused or a text file nests too deep. A text file without tags loads as
// true with a null handle; an empty binary tree as true with an empty container.
bool LoadSoupFile(const std::string& path, const Qub::PString& subst, SoupHandle& soup,
                  std::string_view forcedExtension = {});

// Writes the tree to a new file beside the target and moves it over the
// target only when it is complete, so a failed save returns false (with a
// log line, and the reason in why when given) and leaves the old file whole.
// The new file keeps the old one's permissions; a target that is a symbolic
// link is written where the link leads, and the link stays.
bool SaveSoupFile(const std::string& path, const Qub::PString& subst, const SoupHandle& soup,
                  std::string_view forcedExtension = {}, std::string* why = nullptr);

// The text form of the tree, as SaveSoupFile writes it.
std::string SoupToText(const SoupHandle& soup);
// The text form on standard output, followed by a line end.
void PrintSoup(const SoupHandle& soup);
