#include "engine/file.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Qub {

namespace {

bool EntryExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The one entry of folder whose name matches name ignoring ASCII case, or "".
std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return std::string();
    std::string found;
    while (struct dirent* entry = ::readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            // Several case variants: take the first in name order so the choice is stable.
            if (found.empty() || std::strcmp(entry->d_name, found.c_str()) < 0) found = entry->d_name;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

std::string ToSystemSeparators(const std::string& path) {
    std::string result = path;
    for (char& c : result)
        if (c == '\\') c = '/';
    return result;
}

std::string ResolvePath(const std::string& path) {
    std::string p = ToSystemSeparators(path);
    if (p.empty() || EntryExists(p)) return p;
    std::string result;
    size_t pos = 0;
    if (p[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool resolving = true;
    while (pos <= p.size()) {
        size_t next = p.find('/', pos);
        if (next == std::string::npos) next = p.size();
        std::string part = p.substr(pos, next - pos);
        if (!part.empty()) {
            std::string candidate = result.empty() || result.back() == '/' ? result + part : result + "/" + part;
            if (resolving && !EntryExists(candidate) && part != "." && part != "..") {
                std::string match = FindIgnoringCase(result.empty() ? "." : result, part);
                if (!match.empty()) {
                    candidate = result.empty() || result.back() == '/' ? result + match : result + "/" + match;
                } else {
                    resolving = false;
                }
            }
            result = candidate;
        }
        if (next == p.size()) {
            if (!p.empty() && p.back() == '/' && (result.empty() || result.back() != '/')) result += '/';
            break;
        }
        pos = next + 1;
    }
    return result;
}

bool File::Open(const std::string& path, int mode) {
    Close();
    bool write = (mode & 1) != 0;
    std::string resolved = ResolvePath(path);
    file_ = std::fopen(resolved.c_str(), write ? "wb" : "rb");
    if (file_ && !write && IsFolder(resolved)) Close();
    return file_ != nullptr;
}

void File::Close() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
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
    int c;
    while ((c = std::fgetc(file_)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

int File::Exists(const std::string& path) { return EntryExists(ResolvePath(path)) ? 0 : -1; }

bool File::IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(ResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool File::Unlink(const std::string& path) { return ::unlink(ResolvePath(path).c_str()) == 0; }

bool File::Md(const std::string& path) {
    std::string p = ResolvePath(path);
    return ::mkdir(p.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(p));
}

}  // namespace Qub
