// Keeping an index record in step with its asset's configuration and folders:
// filling a record from a configuration, adding it to the index, refreshing it
// after its folders changed, the state derived after every change, and the
// cached dependency tests. Callers hold the database write guard.
#pragma once

#include <cstdint>
#include <string>

#include "assetdb/asset_index.h"
#include "assetdb/asset_record.h"
#include "config/soup.h"
#include "engine/pstring.h"

// One walk of an asset folder's tree gives what would otherwise take a walk
// each: its byte size (as FolderTreeSize), whether it holds scripts (as
// FolderHasScripts), its change stamp (as FolderTreeHash), and the files
// "config.chump" and "config.txt" at its top, as found on disk (empty when absent).
struct PymFolderSurvey {
    int64_t size = 0;
    bool hasScripts = false;
    uint32_t stamp = 1;
    std::string chumpConfig;
    std::string textConfig;
    // An entry of either name, of any kind, lies at the top (what the
    // validation looks for): "config.chump", else "config.txt", else null.
    const char* validatedConfig = nullptr;
};
// False, with the survey of an empty folder, when the folder cannot be listed.
bool SurveyFolderTree(const Qub::PString& subst, const std::string& folder, PymFolderSurvey& survey);

// Fills the record's names, category lists, keywords, map KUID, build,
// reskin bit and permissions from the configuration (and its KUID when
// readKuid is set). False for a null or empty configuration, or, when
// reading the KUID, one without a KUID.
bool AssetRecordFromConfig(const SoupHandle& config, PymAssetRecord& record, bool readKuid);

// Adds a copy of the record to the index and derives its state, or merges it
// into the record already indexed under its KUID. False for the null KUID or
// a merge conflict (folders that disagree).
bool AddIndexRecord(PymAssetIndex& index, const PymAssetRecord& record);
// The same with the record's configuration already loaded and its committed
// folder surveyed (a scan; the survey may be null), so neither is read again.
bool AddIndexRecord(PymAssetIndex& index, const PymAssetRecord& record, const SoupHandle& config,
                    const PymFolderSurvey* survey);

// Forgets vanished folders and, when the folder stamp changed, re-reads the
// configuration and derives the state again. False for a null record, for an
// asset open for edit over committed content (not re-read), or when the
// configuration cannot be loaded.
bool PymRefreshAssetRecord(PymAssetRecord* record);

// Recomputes what follows from a change of the record. With full: obsolete
// links, times, dependencies, scripts flag, search words and folder stamp.
// Always: drops the cached dependency states of the record and of everything
// that depends on it.
void UpdateRecordDerivedState(PymAssetRecord& record, bool full);
// The same with the record's configuration already loaded and its committed
// folder surveyed (either may be null).
void UpdateRecordDerivedState(PymAssetRecord& record, bool full, const SoupHandle& config,
                              const PymFolderSurvey* survey);

// Cached: whether a dependency of the record (resolved) is faulty and
// committed, or has faulty dependencies itself. Cycles end, since the
// record's answer counts as known (false) while its dependencies are asked;
// chains of any length are walked without deep calls.
bool RecordHasFaultyDependencies(PymAssetRecord& record);
// Cached: whether a dependency of the record (resolved) is unknown, not on
// disk, or has missing dependencies itself.
bool RecordHasMissingDependencies(PymAssetRecord& record);
// The two tests by KUID: an unknown KUID has no faulty dependencies; its
// dependencies count as missing when countAbsent is set.
bool KuidHasFaultyDependencies(const KUID& kuid);
bool KuidHasMissingDependencies(const KUID& kuid, bool countAbsent);

