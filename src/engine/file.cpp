/*
 * Opens, creates, renames and removes files on a case-sensitive disk for callers whose spelling
 * may differ in case. Paths go through Prepare or ResolvePath, except in the functions that take a
 * name exactly as given. Where the exact spelling is missing, CachedVariant suggests a name from
 * FileNameCache, and VerifiedVariant walks the folders again when that does not lead to an entry.
 * A File object owns one stream and the path it opened; Close resets both, and the opening methods
 * run it before they open anything. The static methods work on paths alone and report failure
 * through their result.
 */
#include "engine/file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/file_name_cache.h"
#include "engine/rand.h"

namespace Qub {

namespace {

bool EntryExists(const std::string& path) {
    // lstat looks at the entry itself, so a symbolic link that leads nowhere still counts as
    // existing.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectoryNoFollow(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Splits "/a/b" into "/a" and "b", "/a" into "/" and "a", "a" into "" and "a".
void Split(const std::string& path, std::string& folder, std::string& name) {
    size_t sep = path.rfind('/');
    if (sep == std::string::npos) {
        folder.clear();
        name = path;
    } else {
        folder = sep == 0 ? std::string("/") : path.substr(0, sep);
        name = path.substr(sep + 1);
    }
}

std::string JoinName(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// These are not names a folder could hold in another case, so the variant search stops at them.
bool IsDots(const std::string& name) { return name.empty() || name == "." || name == ".."; }

// Separators made '/', and trailing separators (other than a lone "/") moved to trailing.
std::string Prepare(const std::string& path, std::string& trailing) {
    std::string p = ToSystemSeparators(path);
    size_t end = p.size();
    while (end > 1 && p[end - 1] == '/') --end;
    trailing = p.substr(end);
    p.resize(end);
    return p;
}

// The case variant of a path whose exact spelling is missing, from cached
// folder names; false when the cache knows none. The answer may be stale.
bool CachedVariant(const std::string& path, std::string& variant) {
    std::string folder, name;
    Split(path, folder, name);
    if (IsDots(name)) return false;
    std::string actualFolder = folder;
    // The folder needs a search of its own only when the cache does not know it and no folder has
    // that spelling; the recursion climbs until one does or a name fails to match.
    if (!folder.empty() && folder != "/" && !FileNameCache::KnownFolder(folder, actualFolder) &&
        !IsDirectoryNoFollow(folder)) {
        if (!CachedVariant(folder, actualFolder)) return false;
        FileNameCache::NoteVariant(folder, actualFolder);
    }
    std::string match = FileNameCache::Match(actualFolder, name, false);
    if (match.empty()) return false;
    variant = JoinName(actualFolder, match);
    return true;
}

struct Resolved {
    std::string path;
    bool exists;
};

// The case variant of path, each folder on the way read afresh where a name misses.
Resolved VerifiedVariant(const std::string& path) {
    if (EntryExists(path)) return {path, true};
    std::string folder, name;
    Split(path, folder, name);
    if (name.empty()) return {path, false};
    Resolved parent = folder.empty() ? Resolved{std::string(), true} : VerifiedVariant(folder);
    // Once a parent is missing, the rest is appended as given: with only /data on disk, /Data/x/y
    // becomes /data/x/y and is reported as not existing.
    if (!parent.exists || IsDots(name)) return {JoinName(parent.path, name), false};
    if (parent.path != folder) FileNameCache::NoteVariant(folder, parent.path);
    std::string match = FileNameCache::Match(parent.path, name, true);
    if (match.empty()) return {JoinName(parent.path, name), false};
    std::string variant = JoinName(parent.path, match);
    return {variant, EntryExists(variant)};
}

// The existing entry for a path whose exact spelling is missing, or its best
// resolution when none exists.
Resolved VariantOf(const std::string& path) {
    std::string variant;
    if (CachedVariant(path, variant) && EntryExists(variant)) return {variant, true};
    return VerifiedVariant(path);
}

// Where a write to path goes: the entry of that name, else its case variant,
// else path itself. A watched folder's names answer without a look at the disk.
std::string WriteTarget(const std::string& path) {
    std::string folder, name;
    Split(path, folder, name);
    // Only absolute folders: the names of a relative one change with the current folder.
    if (!IsDots(name) && !folder.empty() && folder[0] == '/') {
        bool exact;
        std::string match = FileNameCache::Match(folder, name, false, &exact);
        // With exact set, an empty match means that neither the name nor a variant of it is there,
        // so the file is created as spelled.
        if (exact) return match.empty() ? path : JoinName(folder, match);
    }
    if (EntryExists(path)) return path;
    // Even when nothing exists, the path returned carries the real case of the folders found, so a
    // new file lands in the existing folder.
    return VariantOf(path).path;
}

// A descriptor of the file for reading, or -1 (also for a folder).
int OpenForReading(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // Opening a folder with O_RDONLY succeeds, so the type has to be asked for here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno. Open looks for variants only on ENOENT or
        // ENOTDIR, so meeting a folder ends the attempt.
        errno = EISDIR;
        return -1;
    }
    return fd;
}

bool RemoveTree(int parentFd, const char* name, unsigned char type);

// Removes every entry of the open folder; true when all went.
bool EmptyFolder(int fd) {
    // On success the stream owns fd and closedir closes it; only a failure leaves the closing to
    // this function.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (!RemoveTree(::dirfd(dir), entry->d_name, entry->d_type)) ok = false;
    }
    ::closedir(dir);
    return ok;
}

// Removes name below parentFd: a folder with its content, anything else by
// unlink. type is the listing's entry type; only an unknown one costs a stat.
bool RemoveTree(int parentFd, const char* name, unsigned char type) {
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type != DT_DIR) return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
    // O_NOFOLLOW makes the open fail if the name has become a symbolic link since it was listed,
    // so the content of a folder elsewhere is not emptied.
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool emptied = EmptyFolder(fd);
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && emptied;
}

}  // namespace

std::string ToSystemSeparators(const std::string& path) {
    std::string result = path;
    for (char& c : result)
        if (c == '\\') c = '/';
    return result;
}

std::string ResolvePath(const std::string& path) {
    std::string trailing;
    std::string p = Prepare(path, trailing);
    if (p.empty() || EntryExists(p)) return p + trailing;
    return VariantOf(p).path + trailing;
}

bool FollowLinks(const std::string& path, std::string& target) {
    constexpr int kMaxLinks = 40;  // as the kernel's own limit
    std::string at = ResolvePath(path);
    // Up to 40 links are followed; the pass with hops at 40 must find something other than a link,
    // or the result is false.
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = at;
            return true;
        }
        std::string link(PATH_MAX, '\0');
        ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        // A result that fills the whole buffer may have been cut short, so it is refused.
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) return false;
        link.resize(static_cast<size_t>(n));
        std::string folder, name;
        Split(at, folder, name);
        // A link /x/l holding ../y gives /x/../y here; a link with no folder in its path gets "."
        // instead.
        at = ResolvePath(link.front() == '/' ? link : JoinName(folder.empty() ? "." : folder, link));
    }
    return false;
}

std::string LastErrorText() {
    char buffer[256];
    // This is the GNU strerror_r, which returns the text and may leave buffer unused, so its
    // result is what counts.
    return ::strerror_r(errno, buffer, sizeof buffer);
}

bool File::Open(const std::string& path, int mode) {
    Close();
    // The bit of value 1 is set in 257, 289 and 513, the writing modes, and clear in 16 and 32;
    // 512 picks appending.
    bool write = (mode & 1) != 0;
    std::string trailing;
    std::string p = Prepare(path, trailing);
    if (!trailing.empty() || p.empty()) return false;
    std::string target = p;
    if (write) {
        target = WriteTarget(p);
        file_ = std::fopen(target.c_str(), (mode & 512) ? "ab" : "wb");
    } else {
        int fd = OpenForReading(target);
        // Only a missing name or folder starts a search; after another error, such as denied
        // access, opening a different file would hide the cause.
        if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
            std::string variant;
            if (CachedVariant(p, variant)) {
                target = variant;
                fd = OpenForReading(target);
            }
            if (fd < 0) {
                Resolved resolved = VerifiedVariant(p);
                // An entry spelled exactly p that failed to open may be a link leading nowhere;
                // trying it again would gain nothing.
                if (resolved.exists && resolved.path != p) {
                    target = resolved.path;
                    fd = OpenForReading(target);
                }
            }
        }
        if (fd >= 0) {
            file_ = ::fdopen(fd, "rb");
            if (!file_) ::close(fd);
        }
    }
    if (file_) path_ = target;
    return file_ != nullptr;
}

bool File::Open(const std::string& subst, const std::string& path, int mode) {
    std::string real;
    if (!SubstPath(subst, path, real)) {
        Close();
        return false;
    }
    return Open(real, mode);
}

void File::Close() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    path_.clear();
}

size_t File::Read(void* buffer, size_t size) { return file_ ? std::fread(buffer, 1, size, file_) : 0; }

size_t File::Write(const void* buffer, size_t size) { return file_ ? std::fwrite(buffer, 1, size, file_) : 0; }

bool File::Seek(int64_t offset, int origin) {
    if (!file_) return false;
    int whence = origin == kCurrent ? SEEK_CUR : origin == kEnd ? SEEK_END : SEEK_SET;
    return ::fseeko(file_, static_cast<off_t>(offset), whence) == 0;
}

int64_t File::Tell() const { return file_ ? static_cast<int64_t>(::ftello(file_)) : -1; }

int64_t File::Size() const {
    if (!file_) return -1;
    // Written bytes may still sit in the stream's buffer; flushing them first lets fstat count
    // them.
    std::fflush(file_);
    struct stat st;
    if (::fstat(::fileno(file_), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool File::Eof() const { return !file_ || std::feof(file_) != 0; }

bool File::Flush() { return file_ && std::fflush(file_) == 0; }

bool File::ReadLine(std::string& line) {
    line.clear();
    if (!file_) return false;
    // An int keeps the byte 0xFF apart from EOF.
    int c;
    while ((c = std::fgetc(file_)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    // A last line without a line break still gives true; false means that not one byte was read.
    return !line.empty();
}

int File::Exists(const std::string& path) {
    std::string trailing;
    std::string p = Prepare(path, trailing);
    if (p.empty()) return -1;
    if (EntryExists(p)) return 0;
    return VariantOf(p).exists ? 0 : -1;
}

int File::Exists(const std::string& subst, const std::string& path) {
    std::string real;
    return SubstPath(subst, path, real) ? Exists(real) : -1;
}

bool File::IsFolder(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a folder counts as one, unlike in IsDirectoryNoFollow.
    return ::stat(ResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool File::Unlink(const std::string& path) {
    std::string p = ResolvePath(path);
    return !IsDirectoryNoFollow(p) && ::unlink(p.c_str()) == 0;
}

bool File::Md(const std::string& path) {
    std::string p = ResolvePath(path);
    if (p.empty()) return false;
    if (IsDirectoryNoFollow(p)) return true;
    // Make each missing folder from the top; the resolved part already exists.
    for (size_t pos = p.find('/', 1); pos != std::string::npos; pos = p.find('/', pos + 1)) {
        std::string prefix = p.substr(0, pos);
        // Failures are passed over: a link to a folder gives EEXIST and does not matter, and a
        // real one makes the final mkdir fail.
        if (!IsDirectoryNoFollow(prefix)) ::mkdir(prefix.c_str(), 0777);
    }
    // For a missing "/a/b/" the loop has already made /a/b, so this mkdir reports EEXIST and
    // IsFolder confirms the folder.
    return ::mkdir(p.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(p));
}

bool File::Prune(const std::string& path) {
    std::string trailing;
    // With a trailing separator lstat would follow a link to its folder, and the link would pass
    // as one; hence the cut.
    std::string p = Prepare(ResolvePath(path), trailing);
    if (!IsDirectoryNoFollow(p)) return false;
    return ::rmdir(p.c_str()) == 0 || RemoveTree(AT_FDCWD, p.c_str(), DT_DIR);
}

bool File::Rename(const std::string& from, const std::string& to) {
    std::string trailing;
    std::string source = Prepare(ResolvePath(from), trailing);
    struct stat sourceStat;
    if (source.empty() || ::lstat(source.c_str(), &sourceStat) != 0) return false;
    std::string toPath = Prepare(to, trailing);
    std::string folder, name;
    Split(toPath, folder, name);
    if (IsDots(name)) return false;
    // Only the folder part is resolved; the last name keeps its given case, which lets a rename
    // change nothing but case.
    std::string target = JoinName(folder.empty() ? folder : ResolvePath(folder), name);
    if (target == source) return true;
    Resolved existing = VariantOf(target);
    struct stat targetStat;
    // The name may be taken by the source itself: renaming /d/readme to /d/README finds the same
    // device and inode at a different path and goes on. A hard link to the source at exactly
    // target is still refused.
    if (existing.exists && ::lstat(existing.path.c_str(), &targetStat) == 0 &&
        !(targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino && existing.path != target))
        return false;
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link fails on an
    // existing target, as wanted; folders cannot be linked.
    if (!S_ISDIR(sourceStat.st_mode)) {
        if (::link(source.c_str(), target.c_str()) != 0) return false;
        return ::unlink(source.c_str()) == 0;
    }
    return !EntryExists(target) && ::rename(source.c_str(), target.c_str()) == 0;
}

bool File::Exchange(const std::string& first, const std::string& second) {
    std::string trailing;
    const std::string a = Prepare(ResolvePath(first), trailing);
    const std::string b = Prepare(ResolvePath(second), trailing);
    if (a.empty() || b.empty() || a == b || !EntryExists(a) || !EntryExists(b)) return false;
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

bool File::Replace(const std::string& from, const std::string& to) {
    return ReplaceExactly(ResolvePath(from), ResolvePath(to));
}

bool File::ReplaceExactly(const std::string& from, const std::string& to) {
    struct stat st;
    // The mode is copied before the rename, so the file does not appear under its new name with
    // other permissions. When to is missing, chmod is skipped.
    if (::stat(to.c_str(), &st) == 0 && ::chmod(from.c_str(), st.st_mode & 07777) != 0) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

namespace {

// A new file with a unique name in folder beginning with prefix, open for
// writing: its descriptor, or -1.
int CreateUniqueFile(const std::string& folder, const std::string& prefix, std::string& path) {
    static const char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string base = JoinName(ResolvePath(folder), prefix);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = base;
        for (int i = 0; i < 8; ++i) candidate += kLetters[Rand::NextInt(0, 35)];
        // Unlike mkstemp, the usual permissions: the file may become a target in place.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            path = candidate;
            return fd;
        }
        // O_EXCL reports a taken name as EEXIST, the one error that another random name can cure;
        // 100 tries bound the loop.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

bool File::CreateUnique(const std::string& folder, const std::string& prefix, std::string& path) {
    const int fd = CreateUniqueFile(folder, prefix, path);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool File::OpenUnique(const std::string& folder, const std::string& prefix) {
    Close();
    std::string path;
    const int fd = CreateUniqueFile(folder, prefix, path);
    if (fd < 0) return false;
    file_ = ::fdopen(fd, "wb");
    // The file already exists on disk here, so both the descriptor and the name have to go.
    if (!file_) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    path_ = path;
    return true;
}

int File::MakeNewFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int File::RenameToNew(const std::string& from, const std::string& to) {
    // Only from is resolved; to is used as given, so a case variant of it does not stop the
    // rename.
    const std::string source = ResolvePath(from);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: as Rename does.
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (::link(source.c_str(), to.c_str()) != 0) return errno;
        return ::unlink(source.c_str()) == 0 ? 0 : errno;
    }
    if (EntryExists(to)) return EEXIST;
    return ::rename(source.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool File::RemoveExactly(const std::string& path) {
    // rmdir settles an empty folder or a missing path in one call; a file or a filled folder makes
    // it fail and goes to RemoveTree, where DT_UNKNOWN has the type looked up.
    if (::rmdir(path.c_str()) == 0) return true;
    if (errno == ENOENT) return true;
    return RemoveTree(AT_FDCWD, path.c_str(), DT_UNKNOWN);
}

}  // namespace Qub
