#include "engine/file_find.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/qtime.h"

namespace Qub {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

uint32_t Stamp(uint64_t writeTime, uint64_t size) {
    uint64_t v = (writeTime * 0x9E3779B97F4A7C15ULL) ^ (size * 0xC2B2AE3D27D4EB4FULL);
    return static_cast<uint32_t>(v ^ (v >> 32));
}

// The attributes, size and times of name from its status; a link to a file
// counts as that file.
void FillFromStatus(int dirFd, const char* name, File::Find::Entry& entry) {
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    uint32_t attributes = 0;
    if (S_ISLNK(st.st_mode)) {
        attributes |= File::Find::kLink;
        struct stat target;
        if (::fstatat(dirFd, name, &target, 0) == 0 && S_ISREG(target.st_mode)) {
            attributes |= File::Find::kArchive;
            st = target;
        }
    } else if (S_ISDIR(st.st_mode)) {
        attributes |= File::Find::kFolder;
    } else {
        attributes |= File::Find::kArchive;
    }
    if ((st.st_mode & S_IWUSR) == 0) attributes |= File::Find::kReadOnly;
    entry.attributes = attributes;
    entry.size = static_cast<uint64_t>(st.st_size);
    entry.writeTime = Time::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    entry.stamp = Stamp(entry.writeTime, entry.size);
}

// A folder is known from the listing's entry type alone: walks look only at
// its name, and a status call per folder is much of the cost of listing one.
void FillEntry(int dirFd, const char* name, unsigned char type, const std::string& prefix, File::Find::Entry& entry) {
    entry.name = name;
    entry.path.reserve(prefix.size() + entry.name.size());
    entry.path = prefix;
    entry.path += entry.name;
    if (type == DT_DIR)
        entry.attributes = File::Find::kFolder;
    else
        FillFromStatus(dirFd, name, entry);
}

// Calls f(name, type) for every entry of the open folder, "." and ".."
// included; false when the listing failed.
template <typename F>
bool ForEachEntry(int fd, F f) {
    alignas(8) char buffer[16384];
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
            f(d->d_name, d->d_type);
            at += d->d_reclen;
        }
    }
}

}  // namespace

bool File::Find::MatchName(const std::string& pattern, const std::string& name) {
    if (pattern.empty() || pattern == "*" || pattern == "*.*") return true;
    // Greedy match with one back-track point for the last '*'.
    size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

int File::Find::CompareNames(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(Upper(a[i]));
        unsigned char y = static_cast<unsigned char>(Upper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

bool File::Find::Open(const std::string& pattern) {
    Close();
    std::string p = ToSystemSeparators(pattern);
    size_t sep = p.rfind('/');
    std::string folder = sep == std::string::npos ? std::string(".") : sep == 0 ? std::string("/") : p.substr(0, sep);
    std::string namePattern = sep == std::string::npos ? p : p.substr(sep + 1);
    // The folder is read with the system call itself: the C library's
    // opendir also asks for the folder's status, one more call per listing.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        folder = ResolvePath(folder);
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) return false;
    const std::string prefix = folder == "/" ? folder : folder + "/";
    const bool listed = ForEachEntry(fd, [&](const char* name, unsigned char type) {
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) return;
        if (!MatchName(namePattern, name)) return;
        entries_.emplace_back();
        FillEntry(fd, name, type, prefix, entries_.back());
    });
    ::close(fd);
    if (!listed) {
        Close();
        return false;
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return CompareNames(a.name, b.name) < 0; });
    return true;
}

bool File::Find::Open(const std::string& pattern, const std::string& subst) {
    if (subst.empty()) return Open(pattern);
    std::string real;
    if (!File::SubstPath(subst, pattern, real)) {
        Close();
        return false;
    }
    return Open(real);
}

const File::Find::Entry* File::Find::Next() { return next_ < entries_.size() ? &entries_[next_++] : nullptr; }

void File::Find::Close() {
    entries_.clear();
    next_ = 0;
}

}  // namespace Qub
