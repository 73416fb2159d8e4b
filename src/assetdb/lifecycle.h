// Bringing the index into memory and writing it back. The index file lies in
// the installation root; it is always written as the working copy
// "cache/assets.wkx" first and then moved into place, and the previous file
// is kept as "cache/assets.bku". At every moment one of the three holds a
// complete index, so the next start reads, recovers or rebuilds it.
#pragma once

#include <string>

#include "base/results_log.h"

// Names of the three index files, relative to the installation root.
constexpr const char* kIndexFileName = "assets.wkx";
constexpr const char* kIndexWorkingCopyName = "cache/assets.wkx";
constexpr const char* kIndexBackupName = "cache/assets.bku";

// Thread message to the main thread: writing the index failed on a volume
// with little free space.
constexpr unsigned kIndexWriteFailedLowSpaceMessage = 3532;

// Under a write guard: reads the index file; when it cannot be read, and the
// options allow it, recovers it from its copies or else rebuilds it.
void PymLoadDatabase();
// Under a write guard: empties the index and loads it again.
void PymReloadDatabase();
// Reads the working copy, else the backup, adds the asset folders on disk
// that it lacks and writes the index at once. The good copy stays on disk
// until the new index file is in place. False when neither copy can be read.
bool PymRecoverIndex();
// Rebuilds the index by scanning the product substs, the local hash folders
// and the editing folders; the result is written at shut-down.
void PymRebuildIndex();
// Writes the index to the working copy and moves it into place, then raises
// the shared change counter (and hands the database over when another
// process waits for it). On failure the index stays due for writing and the
// working copy, when it was written, is kept. True when the new file is in place.
bool PymThread_WriteDatabaseLocal();
// A failed write of the index as an error line of the command's log: true,
// with the line added, when a write failed since the last call (at shut-down,
// in a recovery, in a hand-over), so that the command that ran fails.
bool PymReportIndexWriteFailure(ResultsLog& log);
// A thread body that writes the index; this program writes on the calling thread.
void PymWriteThreadMain();
// Marks the index not loaded and gives up ownership of the database.
void PymGiveUpDatabase();

// The file operations of the load, recovery and write on the index files
// (absolute paths). The defaults act on disk; tests put in place one that
// fails on demand.
class PymIndexFiles {
public:
    virtual ~PymIndexFiles() = default;
    // Reads the file into gPymAssetIndex; false leaves the index empty.
    virtual bool Read(const std::string& path);
    // Writes gPymAssetIndex to the file.
    virtual bool Write(const std::string& path);
    virtual bool Exists(const std::string& path);
    virtual bool Remove(const std::string& path);
    // Never replaces an existing target.
    virtual bool Move(const std::string& from, const std::string& to);
};
// The operations in use from now on; null restores the defaults.
void PymSetIndexFiles(PymIndexFiles* files);
