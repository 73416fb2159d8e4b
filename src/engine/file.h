// Files on disk. Paths may use '\' or '/'; names are matched without regard
// to ASCII case when no exact match exists, and new files keep the case given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace Qub {

// Turns '\' into '/', as the operating system expects.
std::string ToSystemSeparators(const std::string& path);
// The path of an existing entry that matches path without regard to case
// (an exact match wins); components that match nothing are kept as given.
std::string ResolvePath(const std::string& path);

class File {
public:
    enum Mode : int {
        kRead = 16,
        kReadShared = 32,
        kCreate = 257,
        kCreateShared = 289,
    };
    enum Origin : int { kSet = 0, kCurrent = 1, kEnd = 2 };

    File() = default;
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens for reading (kRead, kReadShared) or creates for writing (kCreate, kCreateShared).
    bool Open(const std::string& path, int mode);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    // Bytes read or written; short on end of file or error.
    size_t Read(void* buffer, size_t size);
    size_t Write(const void* buffer, size_t size);
    bool Seek(int64_t offset, int origin);
    int64_t Tell() const;
    int64_t Size() const;
    bool Eof() const;
    bool Flush();
    // Reads one line with its line-break characters into line; false when
    // nothing was left to read.
    bool ReadLine(std::string& line);

    // 0 when the path exists (file or folder), as the engine's.
    static int Exists(const std::string& path);
    static bool IsFolder(const std::string& path);
    static bool Unlink(const std::string& path);
    static bool Md(const std::string& path);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace Qub
