// The obsolete links of the index: which KUIDs each indexed asset makes
// obsolete, kept in the index's obsoletes table (every record) and its
// resolution table (enabled, committed records of builds up to 3.00), and
// the removal of a record with its links. Callers hold the write guard.
#pragma once

#include "assetdb/asset_index.h"
#include "assetdb/asset_record.h"
#include "base/kuid.h"
#include "config/soup.h"

// Adds the pairs (obsoleted KUID -> record's KUID) for the record's
// "obsolete-table" entries of its own author and, for a non-negative user
// id that can carry versions, its own earlier versions.
void RegisterObsoletes(PymAssetIndex& index, const PymAssetRecord& record);
// The same with the record's configuration already loaded.
void RegisterObsoletes(PymAssetIndex& index, const PymAssetRecord& record, const SoupHandle& config);
// Removes every pair that ends at the KUID, registers again the committed
// records it had obsoleted (restoring chains that passed through it) and
// invalidates the cached obsolete bits.
void UnlinkObsoletes(PymAssetIndex& index, const KUID& kuid);
// Unlinks the record's KUID and takes the record out of the index and the
// dependency table. An unknown KUID does nothing (false).
bool RemoveIndexRecord(PymAssetIndex& index, const KUID& kuid);
