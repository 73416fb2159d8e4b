/*
 * Turns a subst and a path into a real path and works on the files and folders found there.
 * Operations that change files go through ResolveSubstPath, which takes a copy of the root folder
 * under a lock; existence tests and tree walks go through SearchPath, which prefers a subst's
 * mapping. The root must be set first, since ResolveSubstPath refuses every subst without one. The
 * temporary names share one counter, and the text helpers at the end use no shared state.
 */
#include "base/file_utils.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "base/log.h"
#include "engine/file.h"
#include "engine/file_find.h"
#include "engine/file_path.h"
#include "engine/rand.h"

namespace {

constexpr size_t kCopyBlock = 16777216;

// Guards gRootFolder. GetRootFolder hands out a copy, so callers work on after the lock is
// released.
std::mutex gRootLock;
std::string gRootFolder;
// Each call that forms temporary names takes its own number, so calls with the same prefix on
// several threads cannot form the same name even when their random parts agree.
std::atomic<int32_t> gTemporaryNameCounter{0};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string SubstText(const Qub::PString& subst) { return std::string(subst.View()); }

// bits must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
uint32_t RotateLeft(uint32_t v, int bits) { return (v << bits) | (v >> (32 - bits)); }

// Strips the separators a stored relative path may begin with.
std::string InsidePath(const std::string& path) {
    // Converting first lets one search find both kinds of separator: "\asset\x" becomes "asset/x".
    // A path of separators alone gives "", which stands for the subst's own folder.
    std::string p = Qub::ToSystemSeparators(path);
    size_t start = p.find_first_not_of('/');
    return start == std::string::npos ? std::string() : p.substr(start);
}

// Where the engine's search and existence test look for (subst, path): the
// subst's mapping when it has one, else the resolution rule.
bool SearchPath(const Qub::PString& subst, const std::string& path, std::string& realPath) {
    // Unlike ResolveSubstPath this also takes a relative path; PathExists answers those before it
    // gets here.
    if (subst.IsEmpty()) {
        realPath = Qub::ToSystemSeparators(path);
        return true;
    }
    if (Qub::File::IsSubst(SubstText(subst))) {
        // A mapping may lead outside the root, but the path must still stay inside the mapped
        // folder, as under the resolution rule.
        if (Qub::Path::ClimbsOut(InsidePath(path))) return false;
        return Qub::File::SubstPath(SubstText(subst), path, realPath);
    }
    return ResolveSubstPath(subst, path, realPath);
}

// Depends on the order of the entries: stamps 1 then 2 give 32 ^ 2 = 34, while 2 then 1 give 64 ^
// 1 = 65. A subfolder adds its own hash plus 11, so even an empty one shows: alone in a folder it
// gives 1 + 11 = 12.
uint32_t HashTree(const std::string& folder) {
    Qub::File::Find find;
    if (!find.Open(Qub::Path::Join(folder, "*"))) return 1;
    uint32_t h = 0;
    while (const Qub::File::Find::Entry* entry = find.Next()) {
        if (entry->IsFolder())
            h = (HashTree(entry->path) + 11) ^ RotateLeft(h, 6);
        else
            h = RotateLeft(h, 5) ^ entry->stamp;
    }
    // A mix that happens to end at 0 is reported as 1, the value an empty folder also has.
    return h == 0 ? 1 : h;
}

bool TreeHasFiles(const std::string& folder) {
    Qub::File::Find find;
    if (!find.Open(Qub::Path::Join(folder, "*"))) return false;
    while (const Qub::File::Find::Entry* entry = find.Next()) {
        // The first entry that is not a folder ends the whole search, through every level of the
        // recursion.
        if (!entry->IsFolder() || TreeHasFiles(entry->path)) return true;
    }
    return false;
}

// prefix + 8 random letters or digits + the counter.
std::string TemporaryName(const std::string& prefix, int32_t counter) {
    std::string name = prefix;
    for (int i = 0; i < 8; ++i) {
        // 0 to 9 give the digits and 10 to 35 the letters, so 12 becomes "c" and 35 becomes "z".
        int32_t v = Qub::Rand::NextInt(0, 35);
        name += static_cast<char>(v < 10 ? '0' + v : 'a' + (v - 10));
    }
    return name + std::to_string(counter);
}

// Makes a new entry under a temporary name in base folder: make(real path)
// gives 0 or the error number; taken names are tried again, and a missing
// base folder is made once. function names the caller in the log line.
template <typename Make>
bool MakeTemporaryEntry(const char* function, const Qub::PString& subst, const std::string& baseFolder,
                        const std::string& prefix, std::string& outPath, Make make) {
    // Taken once for the whole call; the attempts differ only in their random part.
    const int32_t counter = gTemporaryNameCounter.fetch_add(1) + 1;
    bool madeBase = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = Qub::Path::Join(baseFolder, TemporaryName(prefix, counter));
        std::string real;
        if (!ResolveSubstPath(subst, candidate, real)) return false;
        const int error = make(real);
        if (error == 0) {
            // The caller gets the path relative to the subst, not the real one, and must use it
            // with the same subst.
            outPath = candidate;
            return true;
        }
        // In a rename this error can also mean that the source is missing. The flag lets the
        // folder be made once; a second ENOENT falls through to the return below instead of using
        // up all the attempts.
        if (error == ENOENT && !madeBase) {
            madeBase = true;
            if (MakeFolder(subst, baseFolder)) continue;
        }
        // Only a taken name is worth another try, as a new name does not cure other errors.
        if (error != EEXIST) return false;
    }
    LogLine("%s> no free name in 100 tries, at path '%s' with prefix '%s'", function, baseFolder.c_str(), prefix.c_str());
    return false;
}

bool CopyContent(Qub::File& source, Qub::File& target) {
    int64_t size = source.Size();
    if (size < 0) return false;
    // At least one byte, at most one block. A file of 40,000,000 bytes is copied as two blocks of
    // 16,777,216 and one of 6,445,568.
    std::vector<char> buffer(std::max<size_t>(1, std::min<uint64_t>(static_cast<uint64_t>(size), kCopyBlock)));
    uint64_t left = static_cast<uint64_t>(size);
    while (left > 0) {
        size_t block = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        // The size is read once at the start, so a source that shrinks meanwhile ends in a short
        // read and fails the copy, while bytes added later are left out.
        if (source.Read(buffer.data(), block) != block) return false;
        if (target.Write(buffer.data(), block) != block) return false;
        left -= block;
    }
    // A write that was only buffered can still fail here, so the result of the flush decides about
    // the copy.
    return target.Flush();
}

}  // namespace

std::string GetRootFolder() {
    std::lock_guard<std::mutex> lock(gRootLock);
    return gRootFolder;
}

void SetRootFolder(const std::string& path) {
    // The text is prepared before the lock is taken. "/data/Root//" is stored as "/data/Root",
    // while a lone "/" stays, since cutting it would leave no root at all.
    std::string root = Qub::ToSystemSeparators(path);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::lock_guard<std::mutex> lock(gRootLock);
    gRootFolder = root;
}

// realPath is written only on success. With root "/data", the subst "builtin\1" and the path
// "\asset\config.txt" give "/data/builtin/1/asset/config.txt".
bool ResolveSubstPath(const Qub::PString& subst, const std::string& path, std::string& realPath) {
    if (subst.IsEmpty()) {
        if (!Qub::Path::IsAbsolute(path)) return false;
        realPath = Qub::ToSystemSeparators(path);
        return true;
    }
    std::string root = GetRootFolder();
    std::string name = Qub::ToSystemSeparators(SubstText(subst));
    // A name that comes down to "." would make the root itself the subst's folder, and so open all
    // other substs to it.
    if (root.empty() || Qub::Path::IsAbsolute(name) || Qub::Path::ClimbsOut(name) || Qub::Path::Normalize(name) == ".")
        return false;
    std::string inside = InsidePath(path);
    // Checked apart from the name: "../editing/x" in "local" would still end below the root, but
    // in another subst.
    if (Qub::Path::ClimbsOut(inside)) return false;
    realPath = Qub::Path::Join(Qub::Path::Join(root, name), inside);
    return true;
}

bool MakeFolder(const Qub::PString& subst, const std::string& path) {
    std::string real;
    return ResolveSubstPath(subst, path, real) && Qub::File::Md(real);
}

bool RenameAcrossSubsts(const Qub::PString& subst1, const std::string& path1, const Qub::PString& subst2,
                        const std::string& path2) {
    std::string from, to;
    // Both ends are resolved before anything is touched, so one refused path leaves the other as
    // it was.
    return ResolveSubstPath(subst1, path1, from) && ResolveSubstPath(subst2, path2, to) && Qub::File::Rename(from, to);
}

bool RenameInSubst(const Qub::PString& subst, const std::string& from, const std::string& to) {
    return RenameAcrossSubsts(subst, from, subst, to);
}

bool ExchangeInSubst(const Qub::PString& subst, const std::string& first, const std::string& second) {
    std::string a, b;
    return ResolveSubstPath(subst, first, a) && ResolveSubstPath(subst, second, b) && Qub::File::Exchange(a, b);
}

bool PathExists(const Qub::PString& subst, const std::string& path) {
    // CreateTemporaryFilePath relies on this: with a relative base folder and no subst every name
    // counts as taken, and the call fails.
    if (subst.IsEmpty() && !Qub::Path::IsAbsolute(path)) return true;
    std::string real;
    // Exists gives 0 when the entry is found.
    return SearchPath(subst, path, real) && Qub::File::Exists(real) == 0;
}

bool DeletePath(const Qub::PString& subst, const std::string& path) {
    if (path.empty()) return false;
    std::string real, base;
    if (subst.IsEmpty()) {
        base = GetRootFolder();
        if (base.empty() || !ResolveSubstPath(subst, path, real)) return false;
    } else {
        // "/" is stripped to "", so base becomes the subst's own folder.
        if (!ResolveSubstPath(subst, path, real) || !ResolveSubstPath(subst, "/", base)) return false;
    }
    // Compare the paths as found on disk, so that ".." and case variants cannot lead out.
    std::string relative;
    real = Qub::ResolvePath(Qub::Path::Normalize(real));
    // "." means the path is the base itself. With base "/data", the path "/data/../x" is
    // normalized to "/x", which has no relative form below it.
    if (!Qub::Path::MakeRelativeTo(real, Qub::ResolvePath(Qub::Path::Normalize(base)), relative) || relative == ".")
        return false;
    // A path that Prune does not remove is tried as a single entry, so one call serves trees and
    // files.
    return Qub::File::Prune(real) || Qub::File::Unlink(real);
}

bool CopyFileBlocks(const Qub::PString& subst1, const std::string& path1, const Qub::PString& subst2,
                    const std::string& path2) {
    std::string from, to;
    if (!ResolveSubstPath(subst1, path1, from) || !ResolveSubstPath(subst2, path2, to)) return false;
    Qub::File source;
    // Opened before the part file is made, so a missing source leaves nothing behind in the
    // target's folder.
    if (!source.Open(from, Qub::File::kRead)) return false;
    std::string part;
    // The part file lies in the target's own folder, so that putting it in place is a rename
    // within one file system.
    if (!Qub::File::CreateUnique(Qub::Path::Folder(to), "." + Qub::Path::FileName(to) + ".part-", part)) return false;
    bool copied;
    {
        Qub::File target;
        copied = target.Open(part, Qub::File::kCreate) && CopyContent(source, target);
        target.Close();
    }
    if (copied && Qub::File::Replace(part, to)) return true;
    // Reached when the copy failed and also when the replacement did.
    Qub::File::Unlink(part);
    return false;
}

// Only finds a name; nothing is created or held under it. A caller that needs the entry made
// together with its name uses CreateTemporaryFolder or MoveToTemporaryName.
bool CreateTemporaryFilePath(const Qub::PString& subst, const std::string& baseFolder, const std::string& prefix,
                             const std::string& extension, const std::string& preferredName, std::string& outPath) {
    int32_t counter = gTemporaryNameCounter.fetch_add(1) + 1;
    MakeFolder(subst, baseFolder);
    std::string safeName = MakeSafeFileName(preferredName);
    // A name of blanks alone is cut to "", which would stand for the base folder itself, so it
    // goes on to the random names.
    if (!safeName.empty()) {
        std::string candidate = Qub::Path::Join(baseFolder, safeName);
        // Added after the cleaning, which would turn its "." into "_".
        if (!extension.empty()) candidate = Qub::Path::AddExt(candidate, extension);
        std::string real;
        // Only an empty folder is made room for; a file or a folder with content is kept.
        bool free = !PathExists(subst, candidate);
        if (!free && ResolveSubstPath(subst, candidate, real) && Qub::File::IsFolder(real) && !TreeHasFiles(real)) {
            DeletePath(subst, candidate);
            // Asked again, because DeletePath may have refused or failed.
            free = !PathExists(subst, candidate);
        }
        if (free) {
            outPath = candidate;
            return true;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(prefix, counter);
        if (!extension.empty()) name = Qub::Path::AddExt(name, extension);
        std::string candidate = Qub::Path::Join(baseFolder, name);
        if (!PathExists(subst, candidate)) {
            outPath = candidate;
            return true;
        }
    }
    LogLine("CreateTemporaryFilePath> unable to form valid temp path in 100 tries, at path '%s' with prefix '%s'",
            baseFolder.c_str(), prefix.c_str());
    return false;
}

bool CreateTemporaryFolder(const Qub::PString& subst, const std::string& baseFolder, const std::string& prefix,
                           std::string& outPath) {
    return MakeTemporaryEntry("CreateTemporaryFolder", subst, baseFolder, prefix, outPath,
                              [](const std::string& real) { return Qub::File::MakeNewFolder(real); });
}

bool MoveToTemporaryName(const Qub::PString& subst, const std::string& path, const std::string& baseFolder,
                         const std::string& prefix, std::string& outPath) {
    std::string from;
    if (!ResolveSubstPath(subst, path, from)) return false;
    // With no subst, a relative base folder is refused at the first attempt. The lambda may hold
    // from by reference, as it is called only before MakeTemporaryEntry returns.
    return MakeTemporaryEntry("MoveToTemporaryName", Qub::PString(), baseFolder, prefix, outPath,
                              [&from](const std::string& real) { return Qub::File::RenameToNew(from, real); });
}

bool RemoveTemporaryPath(const Qub::PString& subst, const std::string& path) {
    std::string real;
    return ResolveSubstPath(subst, path, real) && Qub::File::RemoveExactly(real);
}

bool SubstArchiveExists(const Qub::PString& subst) {
    std::string root = GetRootFolder();
    if (root.empty() || subst.IsEmpty()) return false;
    std::string archive = Qub::Path::AddExt(Qub::Path::Join(root, Qub::ToSystemSeparators(SubstText(subst))), "qa");
    // A folder that happens to bear the archive's name does not count.
    return Qub::File::Exists(archive) == 0 && !Qub::File::IsFolder(archive);
}

uint32_t FolderTreeHash(const Qub::PString& subst, const std::string& folder) {
    std::string real;
    // A refused path gives the same 1 as a folder that cannot be listed.
    return SearchPath(subst, folder, real) ? HashTree(real) : 1;
}

bool FolderTreeHasFiles(const Qub::PString& subst, const std::string& folder) {
    std::string real;
    return SearchPath(subst, folder, real) && TreeHasFiles(real);
}

bool IsCachePath(std::string_view path) {
    static const char kCache[] = "/cache/";
    // 7 is the length of "/cache/", so "/cache" without its last separator fails.
    if (path.size() < 7) return false;
    for (size_t i = 0; i < 7; ++i) {
        char c = path[i] == '\\' ? '/' : Lower(path[i]);
        if (c != kCache[i]) return false;
    }
    return true;
}

bool HasExtension(std::string_view extension, std::string_view fileName) {
    if (!extension.empty() && extension[0] == '.') extension.remove_prefix(1);
    // Leaves room for the "." and keeps the subtraction below from wrapping.
    if (fileName.size() < extension.size() + 1) return false;
    std::string_view tail = fileName.substr(fileName.size() - extension.size() - 1);
    if (tail[0] != '.') return false;
    for (size_t i = 0; i < extension.size(); ++i)
        if (Lower(tail[i + 1]) != Lower(extension[i])) return false;
    return true;
}

bool FindExtension(std::string_view& extension, std::string_view fileName) {
    if (extension.empty()) {
        size_t nameStart = fileName.find_last_of("/\\");
        size_t dot = fileName.rfind('.');
        // A "." before the last separator belongs to a folder: in "my.folder/config" the dot is at
        // 2 and the separator at 9, so there is no extension.
        if (dot == std::string_view::npos || (nameStart != std::string_view::npos && dot < nameStart)) {
            extension = std::string_view();
            return false;
        }
        // The cursor points into fileName and is valid only as long as its text. A name ending in
        // "." gives an empty cursor, yet true.
        extension = fileName.substr(dot + 1);
        return true;
    }
    if (extension[0] == '.') extension.remove_prefix(1);
    return true;
}

std::string MakeSafeFileName(std::string_view name) {
    std::string safe(name);
    // Works byte by byte, so a letter of two bytes in UTF-8 becomes "__".
    for (char& c : safe) {
        bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ' ';
        if (!keep) c = '_';
    }
    while (!safe.empty() && safe.back() == ' ') safe.pop_back();
    return safe;
}

bool IsPowerOfTwo(uint32_t value) {
    uint32_t smeared = value;
    // The shifts copy the highest set bit into all lower places. 1000 becomes 1023, and 1024 / 2 =
    // 512 differs from it; 1024 becomes 2047, and 2048 / 2 equals it.
    smeared |= smeared >> 1;
    smeared |= smeared >> 2;
    smeared |= smeared >> 4;
    smeared |= smeared >> 8;
    smeared |= smeared >> 16;
    return value == static_cast<uint32_t>(smeared + 1) / 2;
}

bool MatchPattern(std::string_view pattern, std::string_view text, bool prefix) {
    if (text.size() < pattern.size()) return false;
    if (text.size() > pattern.size() && !prefix) return false;
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && Lower(pattern[i]) != Lower(text[i])) return false;
    return true;
}

void BestSubstringMatch(std::string_view text, std::string_view pattern, int& length, bool& atStart) {
    length = 0;
    atStart = false;
    // "steam" in "stem steal" matches 3 characters at position 0 and 4 at position 5, so length
    // ends at 4. An empty pattern matches at once with length 0, at the start, unless the text is
    // empty too.
    for (size_t start = 0; start < text.size(); ++start) {
        size_t n = 0;
        while (n < pattern.size() && start + n < text.size() && Lower(text[start + n]) == Lower(pattern[n])) ++n;
        if (n == pattern.size()) {
            length = static_cast<int>(n);
            atStart = start == 0;
            return;
        }
        length = std::max(length, static_cast<int>(n));
    }
}

std::string LowerCaseString(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = Lower(c);
    return lower;
}

Qub::PString LowerCasePString(const Qub::PString& text) { return Qub::PString(LowerCaseString(text.View())); }
