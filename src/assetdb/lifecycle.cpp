#include "assetdb/lifecycle.h"

#include <atomic>
#include <mutex>
#include <string>

#include "assetdb/access_guard.h"
#include "assetdb/asset_index.h"
#include "assetdb/database.h"
#include "assetdb/folder_recovery.h"
#include "assetdb/folder_scan.h"
#include "assetdb/index_file.h"
#include "assetdb/ipc.h"
#include "assetdb/kuid_settings.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "engine/file_path.h"
#include "engine/thread.h"

namespace {

PymIndexFiles gDiskIndexFiles;
std::atomic<PymIndexFiles*> gIndexFiles{&gDiskIndexFiles};

PymIndexFiles& Files() { return *gIndexFiles.load(); }

// Why the last write failed, until a command's log takes it. Writes that
// fail again before one succeeds (the retry at shut-down) are not told twice.
struct WriteFailure {
    std::mutex lock;
    std::string text;
    bool told = false;
};

WriteFailure& Failure() {
    static WriteFailure failure;
    return failure;
}

void NoteWriteFailure(std::string text) {
    WriteFailure& f = Failure();
    std::lock_guard<std::mutex> hold(f.lock);
    if (!f.told) f.text = std::move(text);
}

void NoteWriteSuccess() {
    WriteFailure& f = Failure();
    std::lock_guard<std::mutex> hold(f.lock);
    f.told = false;
}

std::string BelowRoot(const char* relative) { return Qub::Path::Join(GetRootFolder(), relative); }

// Adds the local and editing asset folders that the loaded copy lacks, so
// that a recovery from an older copy loses no asset that is on disk.
void AddUnindexedFolders() {
    PymAssetIndex& index = gPymAssetIndex;
    PymPathKeySet keys;
    index.CollectPathKeys(keys);
    const PymScanAbort never{false};
    ScanHashFolders(keys, index, Qub::PString("local"), never);
    ScanAssetFolders(keys, index, Qub::PString("editing"), std::string(), kScanEditing, never);
}

// The recovered index becomes the new index file. The copy it came from is
// its backup already: no backup step (which a copy of an older index build
// runs while it is read, and the records added below would run) may replace
// it by the file in the root, which could not be read.
bool RecoverFrom(const char* copy, bool isWorkingCopy) {
    {
        PymIndexBackupHold hold;
        if (!Files().Read(BelowRoot(copy))) return false;
    }
    MarkIndexChangedBackedUp(kIndexChangedRecords);
    gPymAssetIndex.SetIndexFlag(true);
    if (isWorkingCopy) {
        Files().Remove(BelowRoot(kIndexBackupName));
        Files().Move(BelowRoot(kIndexWorkingCopyName), BelowRoot(kIndexBackupName));
    }
    ReconcileRecordsWithFolders();
    AddUnindexedFolders();
    gPymAssetIndex.Sort();
    PymThread_WriteDatabaseLocal();
    return true;
}

}  // namespace

void PymLoadDatabase() {
    PymAccessGuard guard(true, 0);
    if (!guard.IsHeld()) return;
    const bool read = Files().Read(BelowRoot(kIndexFileName));
    // Before any scan could meet them. Operations back the index file up
    // before they change a folder, so a readable one means that no run was
    // killed after changing one: only the discard folder may hold leftovers.
    RemoveLeftoverFolders(!read);
    if (read) return;
    gPymAssetIndex.SetIndexFlag(true);
    if (!PymGetDatabaseOptions().allowRebuild) return;
    if (!PymRecoverIndex()) PymRebuildIndex();
}

void PymReloadDatabase() {
    PymAccessGuard guard(true, 0);
    if (!guard.IsHeld()) return;
    gPymAssetIndex.Clear();
    PymLoadDatabase();
}

bool PymRecoverIndex() {
    if (RecoverFrom(kIndexWorkingCopyName, true) || RecoverFrom(kIndexBackupName, false)) return true;
    gPymAssetIndex.SetIndexFlag(true);
    return false;
}

void PymRebuildIndex() {
    PymAssetIndex& index = gPymAssetIndex;
    index.ClearForRebuild();
    const PymScanAbort never{false};
    for (const char* subst : {"base", "builtin\\1", "builtin\\2", "builtin\\3", "builtin\\4"}) {
        PymPathKeySet keys;
        ScanSubstFolders(keys, index, Qub::PString(subst), never);
    }
    {
        PymPathKeySet keys;
        ScanHashFolders(keys, index, Qub::PString("local"), never);
    }
    {
        PymPathKeySet keys;
        ScanAssetFolders(keys, index, Qub::PString("editing"), std::string(), kScanEditing, never);
    }
    index.Sort();
    index.SetIndexFlag(true);
    MarkIndexChanged(kIndexChangedRecords);
}

bool PymThread_WriteDatabaseLocal() {
    const bool handOver = IPCHandOverDue();
    PymAccessGuard guard(handOver, 0);
    if (!guard.IsHeld()) return false;
    const uint32_t changes = IndexChangeFlags();
    ResetIndexChangeFlags();

    const std::string index = BelowRoot(kIndexFileName);
    const std::string working = BelowRoot(kIndexWorkingCopyName);
    MakeFolder(Qub::PString(), BelowRoot("cache"));
    Files().Remove(working);
    if (Files().Write(working)) {
        if (Files().Exists(index) && !Files().Remove(index))
            LogLine("PymThread_WriteDatabaseLocal> Unlink(\"%s\") failed", index.c_str());
        if (Files().Move(working, index)) {
            NoteWriteSuccess();
            IPCRaiseCounter();
            if (handOver) PymGiveUpDatabase();
            return true;
        }
        LogLine("PymThread_WriteDatabaseLocal> Rename(\"%s\", \"%s\") failed", working.c_str(), index.c_str());
        NoteWriteFailure("The new asset index could not be moved to \"" + index + "\"; it is kept as \"" + working +
                         "\", which the next start reads.");
    } else {
        LogLine("PymThread_WriteDatabaseLocal> gPymAssetIndex.WriteDatabase(\"%s\" failed", working.c_str());
        NoteWriteFailure("The asset index could not be written to \"" + working +
                         "\"; the index file written before is kept.");
        if (!PymHasFreeDiskSpace(Qub::Path::Folder(working)))
            Qub::PostThreadMessage(GetMainThreadId(), kIndexWriteFailedLowSpaceMessage);
    }
    // Still due for writing. A working copy that was written stays, and with
    // it the previous file: no backup step may run over them before the next write.
    MarkIndexChangedBackedUp(changes | kIndexChangedRecords);
    return false;
}

bool PymReportIndexWriteFailure(ResultsLog& log) {
    std::string text;
    {
        WriteFailure& f = Failure();
        std::lock_guard<std::mutex> hold(f.lock);
        text.swap(f.text);
        if (!text.empty()) f.told = true;
    }
    if (text.empty()) return false;
    log.AddText(ResultsLog::kError, PropertyRef(), text);
    return true;
}

void PymWriteThreadMain() { PymThread_WriteDatabaseLocal(); }

void PymGiveUpDatabase() {
    gPymAssetIndex.SetLoaded(false);
    if (IPCIsOwner()) IPCReleaseDatabase();
}

bool PymIndexFiles::Read(const std::string& path) { return OpenAndReadAssetIndex(path); }

bool PymIndexFiles::Write(const std::string& path) { return OpenAndWriteAssetIndex(path); }

bool PymIndexFiles::Exists(const std::string& path) { return PathExists(Qub::PString(), path); }

bool PymIndexFiles::Remove(const std::string& path) { return DeletePath(Qub::PString(), path); }

bool PymIndexFiles::Move(const std::string& from, const std::string& to) {
    return RenameAcrossSubsts(Qub::PString(), from, Qub::PString(), to);
}

void PymSetIndexFiles(PymIndexFiles* files) { gIndexFiles = files ? files : &gDiskIndexFiles; }
