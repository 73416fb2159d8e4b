// Keyword backup and restore: every asset's search keyword list in one text
// configuration file, "KeywordsDump.dat" in the installation root, one text
// tag per asset named by its KUID tag, in display order.
#pragma once

#include <string>
#include <string_view>

constexpr const char* kKeywordsDumpName = "KeywordsDump.dat";

// Writes the dump (always in text form) over root/KeywordsDump.dat; the old
// file stays whole when the write fails. The result of the save.
bool PymDumpKeywords();

// Reads folder/fileName in the form of the forced extension. Every text tag
// whose name is the KUID of an indexed asset sets that asset's keywords (the
// first tag of the name counts) and rebuilds its search keywords; other tags
// are skipped. Records whose keywords changed mark the index changed, so that
// they reach the index file. False, with nothing changed, when the file
// cannot be loaded.
bool PymImportKeywords(const std::string& folder, const std::string& fileName, std::string_view forcedExtension);
