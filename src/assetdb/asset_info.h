// What the database can tell about one asset: its status flags as a flat
// record, its faults and dependencies, its configuration, description and
// thumbnail. Each query takes a read guard itself; an unknown KUID gives the
// negative answer.
#pragma once

#include <cstdint>
#include <string>

#include "base/kuid.h"
#include "config/soup.h"
#include "engine/pstring.h"
#include "engine/qstring.h"

// Parts of PymAssetInfo to fill; the status bits are always filled.
enum : uint32_t {
    kAssetInfoName = 0x1,
    kAssetInfoKeyword = 0x2,
    kAssetInfoCategories = 0x4,
    kAssetInfoStatus = 0x8,    // up-to-date, faults and dependency states
    kAssetInfoArchive = 0x10,  // archive membership (computed and cached the first time)
    kAssetInfoAll = 0x1F,
};

// statusBits1.
enum : uint8_t {
    kAssetUpToDate = 0x01,
    kAssetLocallyModified = 0x04,
    kAssetOnDisk = 0x08,
    kAssetBuiltin = 0x10,
    kAssetBuiltinScan = 0x20,
    kAssetFetchery = 0x40,
    kAssetInArchive = 0x80,
};

// statusBits2.
enum : uint8_t {
    kAssetOpenForEdit = 0x01,
    kAssetFaulty = 0x02,    // and committed
    kAssetWarnings = 0x04,  // and committed
    kAssetMissingDependencies = 0x08,
    kAssetFaultyDependencies = 0x10,
    kAssetHasDependencies = 0x20,
    kAssetHasDependants = 0x40,
    kAssetEditPermitted = 0x80,
};

// statusBits3.
enum : uint8_t {
    kAssetCommitPermitted = 0x01,
    kAssetListingPermitted = 0x02,
};

// A flat copy of one record's status.
struct PymAssetInfo {
    Qub::String displayName;
    Qub::String categoryRegion;
    Qub::String categoryEra;
    Qub::String categoryClass;
    Qub::PString categoryKeyword;
    uint8_t statusBits1 = kAssetUpToDate;  // kAssetUpToDate is computed only with kAssetInfoStatus
    uint8_t statusBits2 = 0;
    uint8_t statusBits3 = 0;
    int32_t userId = 0;
    int32_t size = -1;
    uint8_t recordBits = 0;  // favourite, enabled, bit 2, reskin
    uint8_t rating = 255;
    float build = 0;
    uint64_t installTime = 0;
    uint64_t modifyTime = 0;
    uint8_t filled = 0;
};

// Resets info, then fills it by the request bits; false for an unknown KUID.
bool PymGetAssetInfo(const KUID& kuid, PymAssetInfo& info, uint32_t request);

// Faulty and committed.
bool PymIsAssetFaulty(const KUID& kuid);
// Faulty and committed itself, or a dependency is.
bool PymHasFaultyDependencies(const KUID& kuid);
// A dependency is unknown, not on disk or missing dependencies itself. With
// countAbsent an asset that is not on disk (or not known) counts as missing them.
bool PymHasMissingDependencies(const KUID& kuid, bool countAbsent);
// The KUIDs that the asset obsoletes. True.
bool PymGetObsoletedAssets(const KUID& kuid, KUIDList& out);
// The asset's dependencies. True.
bool PymGetAssetDependencies(const KUID& kuid, KUIDList& out);

// The configuration of the asset's content specification, else of its
// record (local, else committed, else editing folder); null when none.
SoupHandle PymGetAssetConfig(const KUID& kuid);

// The stored description, else the configuration's "description". When there
// is neither and the asset is not on disk the online service is asked, and
// the text is empty.
Qub::String PymGetAssetDescription(const KUID& kuid);

struct PymGetAssetThumbnailRequest {
    KUID kuid;
    int32_t wantedSize = 0;  // pixels
    Qub::PString outSubst;
    std::string outPath;  // inside outSubst
};
enum : int {
    kThumbnailAsked = -1,  // asked of the online service
    kThumbnailNone = 0,
    kThumbnailFound = 1,
};
// The cached thumbnail of the asset, else the image its configuration lists
// nearest the wanted size, else the icon textures of older content.
int PymGetAssetThumbnail(PymGetAssetThumbnailRequest& request);
