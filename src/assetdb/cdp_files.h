// The files of package items: a "files" tree holds every file of an asset
// folder as a data tag and every subfolder as a container, named in lower
// case. Extraction writes such a tree into a folder; reading a folder builds
// one. With the compression "LZSS" each file's data is a 32-bit size word
// and the LZSS stream of its bytes.
#pragma once

#include <cstdint>
#include <string>

#include "base/results_log.h"
#include "config/soup.h"
#include "engine/pstring.h"

// ReadFolderIntoPackage flag: files of unknown type are left out without a message.
constexpr uint32_t kPackageSkipUnknownTypes = 0x1;

// Writes the tree below folder (created when missing). Entries with invalid
// names, folders whose path inside the package is invalid and files of
// unknown type are skipped without a message; nothing is written through a
// symbolic link. Goes on after an error and returns the last one.
Qub::PString ExtractPackage(const SoupHandle& files, const std::string& folder, const Qub::PString& compression);

// Writes one file from its stored data (null for no bytes). The expansion of
// an LZSS file stops with an error when it would exceed its size word.
Qub::PString WritePackageFile(const ZRCRawDataCore* data, const std::string& path, const Qub::PString& compression);

// Adds the folder's files and subfolders (through subst when it is not
// empty) to files, reporting each refused entry to the log; false when any
// entry was refused or unreadable. Two entries whose names differ only in
// case are never stored under one name: the second is refused.
bool ReadFolderIntoPackage(SoupHandle& files, const Qub::PString& subst, const std::string& folder,
                           const Qub::PString& compression, ResultsLog& log, uint32_t flags);

// Reads one file as package data, compressed at level 9 for "LZSS" (stored
// when it does not shrink).
bool ReadPackageFile(RefMP<ZRCRawDataCore>& data, const std::string& path, const Qub::PString& subst,
                     const Qub::PString& compression, ResultsLog& log);

// Reports every entry below folder whose name or file type a package would
// refuse; false when there is one or the folder cannot be listed.
bool CheckFolderFileNames(const Qub::PString& subst, const std::string& folder, ResultsLog& log);

// Removes the top-level entries "config.txt" and "config.chump" from a file
// tree: the configuration travels in the item itself.
void DropPackageConfigFiles(SoupHandle& files);
