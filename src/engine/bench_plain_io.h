// The yardsticks of the file benchmarks: what the operating system does for
// a task with nothing of the engine around it. Benchmarks report their times
// as ratios to these, measured in the same run.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Qub::BenchPlainIo {

// A walk of a folder tree: readdir and one stat per entry, nothing else.
inline uint64_t ReaddirStatWalk(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    uint64_t sum = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' && (!entry->d_name[1] || (entry->d_name[1] == '.' && !entry->d_name[2]))) continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode))
            sum += ReaddirStatWalk(folder + "/" + entry->d_name);
        else
            sum += static_cast<uint64_t>(st.st_mtim.tv_nsec) ^ static_cast<uint64_t>(st.st_size);
    }
    ::closedir(dir);
    return sum;
}

// Writes each file of folder (which exists) with open, write and close; false
// when one could not be written.
inline bool WriteFiles(const std::string& folder, const std::vector<std::string>& names,
                       const std::vector<std::string>& contents) {
    for (size_t i = 0; i < names.size(); ++i) {
        int fd = ::open((folder + "/" + names[i]).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        bool written = ::write(fd, contents[i].data(), contents[i].size()) == static_cast<ssize_t>(contents[i].size());
        if (::close(fd) != 0 || !written) return false;
    }
    return true;
}

}  // namespace Qub::BenchPlainIo
