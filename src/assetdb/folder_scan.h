// Folder scans: records built from the asset folders on disk, for the rebuild
// and recovery of the index and the repair task. A folder that cannot become
// a record (no readable configuration, no KUID, a record that conflicts with
// an indexed one) is moved to the subst "trash" when it holds files, and
// deleted when it holds none, so no later scan meets it again.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "assetdb/asset_index.h"
#include "engine/pstring.h"

// Where a scanned folder lies.
enum PymScanLocation : int32_t {
    kScanProductSubst = 0,  // a folder inside a subst of content that came with the product
    kScanLocal = 1,         // a local folder ("local/hash-XX/...")
    kScanEditing = 2,       // an editing folder
};

// Set by any thread to stop a scan at its next check.
using PymScanAbort = std::atomic<bool>;

// Adds a record for every subfolder of folder (inside subst) whose key
// "subst:folder/name" is not among keys yet; a folder that cannot be listed
// is skipped. An empty folder scans the subst's top level.
void ScanAssetFolders(PymPathKeySet& keys, PymAssetIndex& index, const Qub::PString& subst, const std::string& folder,
                      int32_t location, const PymScanAbort& abort);
// ScanAssetFolders of type local over the folders "hash-00" to "hash-FF" of the subst.
void ScanHashFolders(PymPathKeySet& keys, PymAssetIndex& index, const Qub::PString& subst, const PymScanAbort& abort);
// ScanAssetFolders of type product over every top-level folder of the subst,
// with the subst's database open meanwhile.
void ScanSubstFolders(PymPathKeySet& keys, PymAssetIndex& index, const Qub::PString& subst, const PymScanAbort& abort);

// Reads the folder's configuration into a new record of the location and
// adds it under the write guard. A folder that changed since its record was
// stored is marked faulty until it is validated again. False when the folder
// has no loadable configuration with a KUID, the location is unknown, or the
// record conflicts with an indexed one.
bool PymAddScannedAsset(const std::string& folder, const Qub::PString& subst, PymAssetIndex& index, int32_t location);
