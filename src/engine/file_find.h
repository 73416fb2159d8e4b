// Directory search: the entries of one folder that match a pattern, in name
// order (ASCII letters folded to upper case, as Windows lists them), so that
// scans and hashes are the same on every machine. "." and ".." are not listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/file.h"

namespace Qub {

class File::Find {
public:
    enum Attribute : uint32_t {
        kReadOnly = 0x01,
        kFolder = 0x10,
        kArchive = 0x20,  // a plain file
        kLink = 0x400,    // a symbolic link; one to a folder is not a folder here, so walks never follow it
    };

    // A folder's entry holds its name, path and kFolder alone: the listing
    // knows it without asking for its status (size, time and stamp stay 0).
    struct Entry {
        std::string name;
        std::string path;
        // Changes whenever the file's size or modification time changes.
        uint32_t stamp = 0;
        uint32_t attributes = 0;
        uint64_t size = 0;
        uint64_t writeTime = 0;  // 100 ns since 1601-01-01 UTC
        bool IsFolder() const { return (attributes & kFolder) != 0; }
    };

    // pattern is a folder path and a last component with '*' and '?', matched
    // without regard to case ("*" and "*.*" match every name). False when the
    // folder cannot be read; an empty result is not a failure.
    bool Open(const std::string& pattern);
    // The same for a pattern inside a subst mapped onto a folder.
    bool Open(const std::string& pattern, const std::string& subst);
    // The next entry, or null after the last.
    const Entry* Next();
    void Close();

    // Whether name matches a search pattern as Open matches them.
    static bool MatchName(const std::string& pattern, const std::string& name);
    // The listing order: negative, 0 or positive.
    static int CompareNames(const std::string& a, const std::string& b);

private:
    std::vector<Entry> entries_;
    size_t next_ = 0;
};

}  // namespace Qub
