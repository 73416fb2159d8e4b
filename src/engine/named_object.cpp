#include "engine/named_object.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Qub {

namespace {

// Every object carries open-file-description locks, which the kernel drops
// when the handle is closed or its process dies: a guard byte held while a
// handle is opened or closed, the user's lock byte, and from kMarkBase on one
// byte per process id, held shared by each process that has the object open.
constexpr off_t kGuardByte = 0;
constexpr off_t kUserByte = 1;
constexpr off_t kMarkBase = 16;

// The object starts with a header that holds the full name text, so that two
// names whose hashes meet are told apart instead of sharing one object.
constexpr char kMagic[8] = {'Q', 'U', 'B', 'N', 'A', 'M', 'E', '1'};
constexpr uint64_t kHeaderFixedSize = sizeof kMagic + sizeof(uint64_t);

// A last close may remove the name while another opener waits; that opener then tries again.
constexpr int kOpenTries = 100;

bool SetLock(int fd, short type, off_t start, off_t length, bool wait) {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// True when a handle other than fd holds a lock on some byte of the range
// (length 0: to the end). An unanswerable question counts as held, the safe side.
bool LockedByOthers(int fd, off_t start, off_t length) {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;
    return lock.l_type != F_UNLCK;
}

uint64_t Fnv1a64(const std::string& text) {
    uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

uint64_t DataOffsetFor(const std::string& name) {
    uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    uint64_t header = kHeaderFixedSize + name.size();
    return (header + page - 1) / page * page;
}

bool WriteAll(int fd, const void* data, size_t size, off_t offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size, off_t offset) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

bool WriteHeader(int fd, const std::string& name) {
    uint64_t length = name.size();
    return WriteAll(fd, kMagic, sizeof kMagic, 0) && WriteAll(fd, &length, sizeof length, sizeof kMagic) &&
           WriteAll(fd, name.data(), name.size(), kHeaderFixedSize);
}

bool HeaderNames(int fd, const std::string& name) {
    char magic[sizeof kMagic];
    uint64_t length = 0;
    if (!ReadAll(fd, magic, sizeof magic, 0) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) return false;
    if (!ReadAll(fd, &length, sizeof length, sizeof kMagic) || length != name.size()) return false;
    std::string stored(name.size(), '\0');
    return ReadAll(fd, stored.data(), stored.size(), kHeaderFixedSize) && stored == name;
}

// The object is private to its user: a file of another user under our name is refused.
bool IsOurs(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace

std::string NamedObject::SystemName(const char* kind, const std::string& name) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(name)));
    return std::string("/kestro-") + kind + "-" + std::to_string(::geteuid()) + "-" + hash;
}

bool NamedObject::Open(const char* kind, const std::string& name, uint64_t dataSize, bool* existedBefore,
                       const std::function<void(bool)>& onOpen) {
    Close();
    std::string systemName = SystemName(kind, name);
    for (int i = 0; i < kOpenTries; ++i) {
        bool retry = false;
        if (OpenOnce(systemName, name, dataSize, existedBefore, onOpen, &retry)) return true;
        if (!retry) return false;
    }
    return false;
}

bool NamedObject::OpenOnce(const std::string& systemName, const std::string& name, uint64_t dataSize,
                           bool* existedBefore, const std::function<void(bool)>& onOpen, bool* retry) {
    int fd = ::shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !IsOurs(st) || !SetLock(fd, F_WRLCK, kGuardByte, 1, true)) {
        ::close(fd);
        return false;
    }
    // A last close may have removed the name while this opener waited for the guard.
    int check = ::shm_open(systemName.c_str(), O_RDONLY | O_CLOEXEC, 0);
    struct stat named;
    bool current = check >= 0 && ::fstat(check, &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino;
    if (check >= 0) ::close(check);
    if (!current) {
        ::close(fd);
        *retry = true;
        return false;
    }

    bool existed = LockedByOthers(fd, kMarkBase, 0);
    uint64_t offset = DataOffsetFor(name);
    bool ready;
    if (existed) {
        ready = HeaderNames(fd, name) && ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= offset + dataSize;
    } else {
        // Nobody has it open: whatever is there was left by processes that ended.
        ready = ::ftruncate(fd, 0) == 0 && ::ftruncate(fd, static_cast<off_t>(offset + dataSize)) == 0 &&
                WriteHeader(fd, name);
    }
    if (!ready || !SetLock(fd, F_RDLCK, kMarkBase + ::getpid(), 1, false)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    dataOffset_ = offset;
    systemName_ = systemName;
    if (existedBefore) *existedBefore = existed;
    if (onOpen) onOpen(existed);
    SetLock(fd, F_UNLCK, kGuardByte, 1, false);
    return true;
}

void NamedObject::Close() {
    if (fd_ < 0) return;
    // Under the guard no opener can slip in between the question and the removal.
    SetLock(fd_, F_WRLCK, kGuardByte, 1, true);
    if (!OtherHandlesExist()) ::shm_unlink(systemName_.c_str());
    ::close(fd_);
    fd_ = -1;
    dataOffset_ = 0;
    systemName_.clear();
}

bool NamedObject::OtherHandlesExist() const { return LockedByOthers(fd_, kMarkBase, 0); }

bool NamedObject::IsOpenIn(int32_t processId) const {
    if (fd_ < 0 || processId <= 0) return false;
    if (processId == ::getpid()) return true;
    return LockedByOthers(fd_, kMarkBase + processId, 1);
}

bool NamedObject::LockUserByte(bool wait) { return fd_ >= 0 && SetLock(fd_, F_WRLCK, kUserByte, 1, wait); }

void NamedObject::UnlockUserByte() {
    if (fd_ >= 0) SetLock(fd_, F_UNLCK, kUserByte, 1, false);
}

}  // namespace Qub
