// Files on disk. Paths may use '\' or '/'; a name that has no exact match is
// matched without regard to ASCII case, and new files keep the case given.
// Substs are named roots: a subst name and a path inside it stand for a path
// below the folder the subst is mapped onto.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Qub {

// Turns '\' into '/', as the operating system expects.
std::string ToSystemSeparators(const std::string& path);
// The path of an existing entry that matches path without regard to case
// (an exact match wins); components that match nothing are kept as given.
std::string ResolvePath(const std::string& path);
// The entry that path leads to through symbolic links (a relative link is
// taken from its own folder), path itself when it is no link; the last link
// may lead to nothing yet. False for a chain that loops or is too long.
bool FollowLinks(const std::string& path, std::string& target);
// The operating system's text for why the last call that failed on this thread failed.
std::string LastErrorText();

class File {
public:
    enum Mode : int {
        kRead = 16,
        kReadShared = 32,
        kCreate = 257,
        kCreateShared = 289,
        kAppend = 513,  // writes go to the end of the file, which is created when missing
    };
    enum Origin : int { kSet = 0, kCurrent = 1, kEnd = 2 };

    class Find;

    File() = default;
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens for reading (kRead, kReadShared), creates for writing (kCreate,
    // kCreateShared) or opens for appending (kAppend). Creating over a case
    // variant of the name writes that file.
    bool Open(const std::string& path, int mode);
    // The same through a subst mapped onto a folder.
    bool Open(const std::string& subst, const std::string& path, int mode);
    // Creates a new file with a unique name in folder, beginning with prefix,
    // and keeps it open for writing; OpenedPath() names it.
    bool OpenUnique(const std::string& folder, const std::string& prefix);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    // The path that was opened, as found on disk.
    const std::string& OpenedPath() const { return path_; }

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
    static int Exists(const std::string& subst, const std::string& path);
    static bool IsFolder(const std::string& path);
    static bool Unlink(const std::string& path);
    // Makes the folder and any missing parents; true when it exists afterwards.
    static bool Md(const std::string& path);
    // Removes a folder with everything in it. Symbolic links are removed, never
    // followed. False when path is no folder or something could not be removed.
    static bool Prune(const std::string& path);
    // Renames a file or folder; never replaces an existing entry (a case
    // variant of the target counts as existing, unless it is the source).
    static bool Rename(const std::string& from, const std::string& to);
    // Swaps two existing entries in one step, each taking the other's name, so
    // that no moment sees either name missing. False, changing nothing, when
    // either is missing or the file system cannot swap.
    static bool Exchange(const std::string& first, const std::string& second);
    // Moves from onto to, replacing to when it exists (for finished copies);
    // the new file takes the permissions of the one it replaces.
    static bool Replace(const std::string& from, const std::string& to);
    // Creates a new empty file with a unique name in folder, beginning with
    // prefix; the file's path goes to path.
    static bool CreateUnique(const std::string& folder, const std::string& prefix, std::string& path);

    // For names the program makes up itself (temporary folders), spelled
    // exactly as given, so that no folder is read for a case variant:
    // Makes the folder when nothing has its name: 0, else the error number
    // (EEXIST: the name is taken; ENOENT: the parent is missing).
    static int MakeNewFolder(const std::string& path);
    // Renames from (found as Rename finds it) to exactly to, never replacing
    // anything: 0, else the error number (EEXIST: to is taken).
    static int RenameToNew(const std::string& from, const std::string& to);
    // Removes whatever has exactly this path, a folder with everything in it;
    // true when nothing is left there (also when there was nothing).
    static bool RemoveExactly(const std::string& path);
    // As Replace, for paths already found on disk (a new file made here, a
    // target whose case and links were resolved): neither is looked up again.
    static bool ReplaceExactly(const std::string& from, const std::string& to);

    // Maps a subst name onto a folder or an archive file (".qa"); an empty
    // target removes the mapping. Names are compared without regard to case,
    // '\' and '/' alike. flag is kept for the resource system.
    static bool Subst(const std::string& name, const std::string& target, bool flag);
    // The real path of path inside a subst mapped onto a folder; false for an
    // unknown subst or one served from an archive.
    static bool SubstPath(const std::string& subst, const std::string& path, std::string& realPath);
    // Whether the subst is mapped, and whether onto an archive.
    static bool IsSubst(const std::string& subst);
    static bool IsArchiveSubst(const std::string& subst);

private:
    std::FILE* file_ = nullptr;
    std::string path_;
};

}  // namespace Qub
