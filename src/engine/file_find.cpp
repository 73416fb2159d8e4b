#include "engine/file_find.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "engine/qtime.h"

namespace Qub {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

uint32_t Stamp(uint64_t writeTime, uint64_t size) {
    uint64_t v = (writeTime * 0x9E3779B97F4A7C15ULL) ^ (size * 0xC2B2AE3D27D4EB4FULL);
    return static_cast<uint32_t>(v ^ (v >> 32));
}

void FillEntry(int dirFd, const char* name, const std::string& prefix, File::Find::Entry& entry) {
    entry.name = name;
    entry.path.reserve(prefix.size() + entry.name.size());
    entry.path = prefix;
    entry.path += entry.name;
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
    DIR* dir = ::opendir(folder.c_str());
    if (!dir && (errno == ENOENT || errno == ENOTDIR)) {
        folder = ResolvePath(folder);
        dir = ::opendir(folder.c_str());
    }
    if (!dir) return false;
    int fd = ::dirfd(dir);
    const std::string prefix = folder == "/" ? folder : folder + "/";
    while (struct dirent* d = ::readdir(dir)) {
        if (d->d_name[0] == '.' && (d->d_name[1] == '\0' || (d->d_name[1] == '.' && d->d_name[2] == '\0'))) continue;
        if (!MatchName(namePattern, d->d_name)) continue;
        entries_.emplace_back();
        FillEntry(fd, d->d_name, prefix, entries_.back());
    }
    ::closedir(dir);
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
