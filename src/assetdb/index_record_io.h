// One asset record in the index file, in every version from 20 to 34.
#pragma once

#include <cstdint>

#include "assetdb/asset_record.h"
#include "assetdb/index_stream_io.h"

// The smallest number of bytes a record of the version takes (all texts empty).
uint64_t MinimumIndexRecordSize(uint32_t version);

// Fields the version lacks keep the values of a new record; the search
// keywords are built from what was read, and every text of the record lies
// in one block it keeps. False when the data ran out.
bool ReadIndexRecord(IndexStreamReader& in, uint32_t version, PymAssetRecord& record);

// The current version's form. The obsolete bit counts as valid when the
// record's stamp is the current generation.
void WriteIndexRecord(IndexStreamWriter& out, const PymAssetRecord& record);
