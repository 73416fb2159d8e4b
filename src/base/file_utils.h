// File operations of the program: the installation root, the rule by which a
// subst name and a path become a real path, folder and file operations on it,
// temporary names, the change-detection hash of a folder tree, and small text
// helpers for names and patterns.
//
// Resolution rule: with a subst, the real path is root + subst + path, and
// neither may climb out with ".."; with no subst the path must be absolute.
// Operations refuse (false) what the rule refuses, so nothing is ever created
// or deleted relative to the current folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/pstring.h"

// The installation root, without a trailing separator; "" until set.
std::string GetRootFolder();
void SetRootFolder(const std::string& path);

// The real path of (subst, path) by the resolution rule; false when refused.
bool ResolveSubstPath(const Qub::PString& subst, const std::string& path, std::string& realPath);

// Creates the folder and any missing parents.
bool MakeFolder(const Qub::PString& subst, const std::string& path);
// Renames; never replaces an existing target.
bool RenameAcrossSubsts(const Qub::PString& subst1, const std::string& path1, const Qub::PString& subst2,
                        const std::string& path2);
bool RenameInSubst(const Qub::PString& subst, const std::string& from, const std::string& to);
// Swaps two existing entries of the subst in one step; false, changing nothing, otherwise.
bool ExchangeInSubst(const Qub::PString& subst, const std::string& first, const std::string& second);
// With a subst, through the subst's mapping when it has one (a path inside an
// archive subst is never found), else by the resolution rule. With no subst:
// an absolute path is tested; a relative path counts as existing.
bool PathExists(const Qub::PString& subst, const std::string& path);
// Deletes a folder tree or a file strictly below the subst's folder, or with
// no subst strictly below the root folder; anything else is refused.
bool DeletePath(const Qub::PString& subst, const std::string& path);
// Copies a file in blocks of at most 16 MB. The copy is written beside the
// target and put in its place only when complete, so a failed copy leaves the
// target as it was.
bool CopyFileBlocks(const Qub::PString& subst1, const std::string& path1, const Qub::PString& subst2,
                    const std::string& path2);
// A path below base folder that does not exist yet, for a new file or folder:
// the preferred name made safe, when free (an empty folder of that name is
// removed and reused), else prefix + 8 random characters + a counter, with
// "." + extension when one is given. The base folder is created. False, with
// a log line, when 100 random names were all taken.
bool CreateTemporaryFilePath(const Qub::PString& subst, const std::string& baseFolder, const std::string& prefix,
                             const std::string& extension, const std::string& preferredName, std::string& outPath);
// A new empty folder below base folder, named as CreateTemporaryFilePath
// names them (no preferred name, no extension) and made in one step, so that
// no other caller is handed the name; the base folder is made when missing.
bool CreateTemporaryFolder(const Qub::PString& subst, const std::string& baseFolder, const std::string& prefix,
                           std::string& outPath);
// Renames (subst, path) into base folder (no subst) under a new name formed
// likewise, never replacing anything; the base folder is made when missing.
bool MoveToTemporaryName(const Qub::PString& subst, const std::string& path, const std::string& baseFolder,
                         const std::string& prefix, std::string& outPath);
// Removes a path this program named itself (a temporary folder), with
// everything in it; true when nothing is left there, also when there was nothing.
bool RemoveTemporaryPath(const Qub::PString& subst, const std::string& path);
// Whether root + subst name + ".qa" exists (the subst is served from an archive).
bool SubstArchiveExists(const Qub::PString& subst);

// Change-detection stamp of a folder tree, mixed from the listing in name
// order; 1 for a folder that cannot be listed or an empty tree, never 0.
uint32_t FolderTreeHash(const Qub::PString& subst, const std::string& folder);
// True when the tree holds at least one entry that is not a folder (a link counts).
bool FolderTreeHasFiles(const Qub::PString& subst, const std::string& folder);

// The path begins with "/cache/" (either separator, case ignored).
bool IsCachePath(std::string_view path);
// The file name ends in "." + extension, case ignored; a leading "." of extension is ignored.
bool HasExtension(std::string_view extension, std::string_view fileName);
// An empty cursor is pointed just after the last "." of the file name's last
// component (false, and empty, when it has none); a cursor beginning with "."
// is moved past it. True otherwise.
bool FindExtension(std::string_view& extension, std::string_view fileName);
// Every character other than 0-9, A-Z, a-z, "_" and blank becomes "_"; trailing blanks are cut.
std::string MakeSafeFileName(std::string_view name);
// True when the value equals its highest set bit in 32-bit arithmetic: so 0
// counts, and 2^31 does not (the smeared value + 1 wraps).
bool IsPowerOfTwo(uint32_t value);
// Character by character: "?" matches any one character, ASCII letters match
// without regard to case. A shorter text fails; a longer one matches only as a prefix match.
bool MatchPattern(std::string_view pattern, std::string_view text, bool prefix);
// The longest run of leading pattern characters found at any position of the
// text (case folded). When the whole pattern occurs, the first such position
// ends the search and atStart tells whether it is the text's start.
void BestSubstringMatch(std::string_view text, std::string_view pattern, int& length, bool& atStart);
// ASCII A-Z to a-z; other bytes unchanged.
std::string LowerCaseString(std::string_view text);
Qub::PString LowerCasePString(const Qub::PString& text);
