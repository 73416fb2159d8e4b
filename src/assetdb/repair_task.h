// The database repair: brings the asset index back in line with the asset
// folders on disk without throwing it away. It empties derived caches, drops
// locations whose folders have vanished, adds asset folders the index does
// not know, re-reads every asset whose folder changed and, by mode, rebuilds
// the obsolete links and the dependency state. Each record is handled under
// a write guard of its own, so other threads and processes get the database
// between records. Per-asset messages go into the task's log.
#pragma once

#include <cstdint>

#include "assetdb/pym_task.h"

enum PymRepairMode : int32_t {
    kRepairNormal = 0,
    // Also rebuilds the obsolete links from every configuration and resets
    // the download service's listing.
    kRepairExtended = 1,
    // Touches only built-in content: no local or editing folder is scanned
    // or dropped, and the dependency state and the index flag stay.
    kRepairPatcher = 2,
};

class PymTaskRepairDatabase : public PymTaskThread {
public:
    explicit PymTaskRepairDatabase(int32_t mode) : mode_(mode) {}

protected:
    // While one repair runs, another only sets its status text and returns.
    void Run() override;

private:
    bool Patcher() const { return mode_ == kRepairPatcher; }
    // Each false when there is no record i.
    bool CheckAssetFolders(size_t i);
    void ScanFolders();
    bool RereadAsset(size_t i);
    bool RelinkObsoletes(size_t i);
    bool DependencyState(size_t i);
    void ResetFetcheryListing();
    // The phase's per-record step over every record until stopped; progress
    // runs from start to start + span.
    template <typename Step>
    void ForEachRecord(Step step, float start, float span);
    // The phases after the erase, each skipped once the task is cancelled.
    void RunPhases();

    int32_t mode_;
};
