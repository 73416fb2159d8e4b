/*
 * Answers from statvfs on the resolved path; bytes stays untouched on failure.
 */
#include "engine/disk_space.h"

#include <sys/statvfs.h>

#include "engine/file.h"

namespace Qub {

bool FreeDiskBytes(const std::string& path, uint64_t& bytes) {
    struct statvfs volume;
    if (statvfs(ResolvePath(ToSystemSeparators(path)).c_str(), &volume) != 0) return false;
    // f_bavail counts units of f_frsize, not of f_bsize.
    bytes = static_cast<uint64_t>(volume.f_bavail) * static_cast<uint64_t>(volume.f_frsize);
    return true;
}

}  // namespace Qub
