// Stored descriptions of archives (path, name, id and the KUIDs packed into
// each) and the registry that owns them; the index asks them whether an
// asset lies in an archive. This program reads, keeps and writes them only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "assetdb/asset_index.h"
#include "base/kuid.h"
#include "engine/qstring.h"

class TStream;

constexpr uint32_t kArchiveSetEndMarker = 0x41494E65;

class ArchivedAssetSet {
public:
    // Flags 0, empty list and texts, value 0, a random id.
    ArchivedAssetSet();

    // The u32 format 1 record; the flag goes into flagB, null KUIDs are skipped.
    bool Read(TStream& stream, uint64_t endOfData);
    void Write(TStream& stream) const;
    bool Contains(const KUID& kuid) const { return lookup_.count(kuid) != 0; }
    // Appends the KUID; one listed twice stays twice, so that the set is
    // written back as it was given.
    void AddKuid(const KUID& kuid);
    const KUIDList& Kuids() const { return kuids_; }

    uint8_t flagA = 0;
    uint8_t flagB = 0;  // what the file held
    uint8_t stored = 0;  // 1 for a set read from the file; only those are written
    int32_t value = 0;
    Qub::String path;
    Qub::String name;
    int32_t id;

private:
    KUIDList kuids_;
    std::unordered_set<KUID, KUIDHash> lookup_;
};

// The registry owns the sets it holds.
void RegisterArchivedAssetSet(std::unique_ptr<ArchivedAssetSet> set);
void ClearArchivedAssetSets();
size_t ArchivedAssetSetCount();
const ArchivedAssetSet* ArchivedAssetSetAt(size_t i);
// True when any set holds the record's KUID.
bool IsKuidInArchive(const PymAssetRecord& record);

// u32 format 0, u32 N, N archive records. On failure every set is cleared.
bool ReadArchiveSection(TStream& stream, uint64_t endOfData);
// The stored sets in registry order.
void WriteArchiveSection(TStream& stream);
