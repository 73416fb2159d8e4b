// The search of the asset index: one flat record of optional conditions,
// applied to every record of the display array; and the keyword matcher.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/kuid.h"
#include "engine/qstring.h"

// A condition on one property of a record.
enum PymTriState : int32_t {
    kPymMustHold = 0,
    kPymMustNotHold = 1,
    kPymEither = 2,
};

// Engine time stamps; 0 leaves that end open; both ends count.
struct PymTimeRange {
    uint64_t earliest = 0;
    uint64_t latest = 0;
};

// The defaults accept every record.
struct PymSearchCriteria {
    int32_t local = kPymEither;
    int32_t locallyAvailable = kPymEither;
    int32_t upToDate = kPymEither;
    int32_t obsolete = kPymEither;
    int32_t locallyModified = kPymEither;
    int32_t validName = kPymEither;
    int32_t openForEdit = kPymEither;
    int32_t inArchive = kPymEither;
    int32_t locallyEnabled = kPymEither;
    int32_t missingDependencies = kPymEither;
    int32_t faultyDependencies = kPymEither;
    int32_t faulty = kPymEither;
    int32_t fromTintory = kPymEither;
    int32_t builtin = kPymEither;
    int32_t listingPrivilege = kPymEither;
    int32_t favourite = kPymEither;

    PymTimeRange installTime;
    PymTimeRange modifyTime;
    // The user's rating (255: none) must lie in the range; ignored while highest < lowest.
    int32_t lowestRating = 0;
    int32_t highestRating = -1;
    // 0: the display name equals the name text, 1: it holds it; case ignored.
    int32_t nameMode = 1;
    // 1: keyword alternatives by substring (PymKeywordsMatch), 0: list pattern.
    int32_t keywordMode = 1;
    // When not 0, the KUID's user id.
    int32_t userId = 0;
    std::string name;
    std::string categoryPattern;
    std::string eraPattern;
    std::string keywordPattern;
    // A country code or a country's name.
    std::string region;
    // 0: build at least the threshold, 1: below it, 2: either.
    int32_t buildTest = kPymEither;
    float buildThreshold = 0;
    // When given (not owned), the KUID must be in it.
    const KUIDList* kuids = nullptr;
    // When not null, the record's map KUID must resolve to what this resolves to.
    KUID mapKuid;
};

// Under a read guard, appends the KUID of every record of the display array
// that meets every condition, in display order.
void PymSearchAssets(const PymSearchCriteria& criteria, KUIDList& out);

// The pattern's alternatives ('|') of items (';'): true when every non-empty
// item of one alternative occurs in the data text (case counts). An empty
// pattern gives false; an empty alternative matches; a final '|' adds none.
bool PymKeywordsMatch(std::string_view data, std::string_view pattern);

// Under a read guard: the display name, region codes or eras of the KUID's
// record; empty when the index does not hold the KUID.
Qub::String PymGetAssetName(const KUID& kuid);
Qub::String PymGetAssetRegions(const KUID& kuid);
Qub::String PymGetAssetEras(const KUID& kuid);
