/*
 * Selects assets by running the records of the index's display array through one set of criteria,
 * and looks up single texts by KUID. PymSearchAssets takes a read guard, converts the criteria
 * once into a PreparedSearch and lets Meets judge each record, so results keep the display order.
 * The text getters share one guarded lookup. The keyword matcher works on plain text and needs
 * neither guard nor index.
 */
#include "assetdb/asset_search.h"

#include <algorithm>

#include "assetdb/access_guard.h"
#include "assetdb/asset_filter.h"
#include "assetdb/asset_index.h"
#include "assetdb/categories.h"
#include "assetdb/category_lists.h"
#include "base/case_fold.h"
#include "base/file_utils.h"

namespace {

// Values other than the two named here count as "either" and accept the record.
bool Accepts(int32_t condition, bool holds) {
    if (condition == kPymMustHold) return holds;
    if (condition == kPymMustNotHold) return !holds;
    return true;
}

// A condition whose test costs a computation is tested only when it asks for something.
bool AcceptsStatus(int32_t condition, uint32_t kind, PymAssetRecord& record) {
    // Accepts receives its second argument already computed, so this check has to come first to
    // avoid the cost of PymStatusHolds.
    if (condition != kPymMustHold && condition != kPymMustNotHold) return true;
    return Accepts(condition, PymStatusHolds(kind, record));
}

// A value of 0 gets no special treatment: it passes an open start and fails any non-zero earliest.
bool InRange(uint64_t value, const PymTimeRange& range) {
    return (range.earliest == 0 || value >= range.earliest) && (range.latest == 0 || value <= range.latest);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The lower-cased needle occurs in the text, ASCII letters compared lower-cased.
bool ContainsLowered(std::string_view text, std::string_view loweredNeedle) {
    // Needed for empty texts: std::search would return begin, which equals end there, and a record
    // without a name would fail a search that asks for no name.
    if (loweredNeedle.empty()) return true;
    // Only the text side is lowered during the comparison; the needle must arrive lowered.
    auto at = std::search(text.begin(), text.end(), loweredNeedle.begin(), loweredNeedle.end(),
                          [](char a, char b) { return Lower(a) == b; });
    return at != text.end();
}

// Every non-empty item (';') of the alternative is a substring of the data.
bool EveryItemOccurs(std::string_view data, std::string_view alternative) {
    for (size_t start = 0; start < alternative.size();) {
        const size_t semicolon = alternative.find(';', start);
        const size_t end = semicolon == std::string_view::npos ? alternative.size() : semicolon;
        // Empty items are skipped, so ";;" holds for any data. An item may match inside a word:
        // "eng" is found in "steam;engine".
        if (end > start && data.find(alternative.substr(start, end - start)) == std::string_view::npos) return false;
        start = end + 1;
    }
    return true;
}

// What the search compares, worked out once for all records.
struct PreparedSearch {
    // A reference, so the criteria must outlive this object; PymSearchAssets keeps both within one
    // call.
    const PymSearchCriteria& c;
    std::string region;
    std::string loweredName;
    KUID resolvedMap;
};

// In mode 0 an empty name selects the records without a display name, while in mode 1 it accepts
// all. Other modes ignore the name.
bool NameAccepts(const PreparedSearch& p, const PymAssetRecord& record) {
    if (p.c.nameMode == 0) return StrEqualIgnoreCase(record.DisplayName().View(), p.c.name);
    if (p.c.nameMode == 1) return ContainsLowered(record.DisplayName().View(), p.loweredName);
    return true;
}

bool KeywordsAccept(const PreparedSearch& p, const PymAssetRecord& record) {
    if (p.c.keywordPattern.empty()) return true;
    if (p.c.keywordMode == 1) return PymKeywordsMatch(record.searchKeywords.View(), p.c.keywordPattern);
    if (p.c.keywordMode == 0) return PymCategoryListMatches(p.c.keywordPattern, record.searchKeywords.View());
    return true;
}

bool BuildAccepts(const PymSearchCriteria& c, float build) {
    if (c.buildTest == 0) return build >= c.buildThreshold;
    if (c.buildTest == 1) return build < c.buildThreshold;
    return true;
}

// The defaults 0 and -1 form a reversed range, which switches the test off. With a range of 1 to 3
// an unrated record fails, because its value is 255.
bool RatingAccepts(const PymSearchCriteria& c, uint8_t rating) {
    return c.highestRating < c.lowestRating || (rating >= c.lowestRating && rating <= c.highestRating);
}

// The conditions in their fixed order; the first that fails decides.
bool Meets(const PreparedSearch& p, PymAssetRecord& r) {
    const PymSearchCriteria& c = p.c;
    if (!Accepts(c.local, r.IsLocal()) || !Accepts(c.locallyAvailable, r.IsCommitted())) return false;
    if (!c.categoryPattern.empty() && !PymCategoryListMatches(c.categoryPattern, r.categoryClass.View())) return false;
    if (!Accepts(c.locallyModified, r.IsLocallyModified()) || !Accepts(c.openForEdit, r.IsOpenForEdit())) return false;
    // Status conditions go through AcceptsStatus, which skips the computation when the condition
    // is "either".
    if (!AcceptsStatus(c.inArchive, kStatusInArchive, r)) return false;
    if (!Accepts(c.locallyEnabled, (r.flagsA & kRecordEnabled) != 0)) return false;
    if (!BuildAccepts(c, r.build)) return false;
    if (!InRange(r.installTime, c.installTime) || !InRange(r.modifyTime, c.modifyTime)) return false;
    if (!RatingAccepts(c, r.localRating)) return false;
    if (!Accepts(c.validName, !r.DisplayName().IsEmpty())) return false;
    if (!c.eraPattern.empty() && !PymCategoryListMatches(c.eraPattern, r.categoryEra.View())) return false;
    // Uses the converted region and not the criteria's own text, which may be a country's name.
    if (!p.region.empty() && !PymCategoryListMatches(p.region, r.categoryRegion.View())) return false;
    if (c.kuids && !c.kuids->Contains(r.kuid)) return false;
    if (!AcceptsStatus(c.upToDate, kStatusUpToDate, r) || !AcceptsStatus(c.obsolete, kStatusObsolete, r)) return false;
    if (!NameAccepts(p, r)) return false;
    if (c.userId != 0 && r.kuid.user != c.userId) return false;
    if (!AcceptsStatus(c.missingDependencies, kStatusMissingDependencies, r) ||
        !AcceptsStatus(c.faultyDependencies, kStatusFaultyDependencies, r) ||
        !AcceptsStatus(c.faulty, kStatusFaulty, r))
        return false;
    if (!Accepts(c.fromTintory, PymStatusHolds(kStatusFromTintory, r)) ||
        !Accepts(c.builtin, PymStatusHolds(kStatusBuiltin, r)) ||
        !Accepts(c.listingPrivilege, PymStatusHolds(kStatusListingPrivilege, r)) ||
        !Accepts(c.favourite, PymStatusHolds(kStatusFavourite, r)))
        return false;
    // Both sides are resolved, so a record that still names an older map KUID matches a search for
    // its replacement, and the other way round.
    if (!c.mapKuid.IsNull() && PymResolveKUID(r.mapKuid) != p.resolvedMap) return false;
    return KeywordsAccept(p, r);
}

// A country code stays; a country's name becomes its code, any other text nothing.
std::string RegionCode(const std::string& region) {
    if (region.empty() || PymIsCountryCode(region)) return region;
    // An unknown name gives an empty code, and Meets then drops the region condition instead of
    // rejecting every record.
    return PymCountryCodeFromName(region);
}

// A record field of the KUID's record, under a read guard.
template <typename Field>
Qub::String RecordText(const KUID& kuid, Field field) {
    // The guard lives until the function returns, so the record pointer is used and the result
    // built while it is held.
    PymAccessGuard guard(false, 0);
    if (!guard.IsHeld()) return Qub::String();
    const PymAssetRecord* record = gPymAssetIndex.FindRecord(kuid);
    return record ? field(*record).Str() : Qub::String();
}

}  // namespace

void PymSearchAssets(const PymSearchCriteria& criteria, KUIDList& out) {
    PymAccessGuard guard(false, 0);
    // Without the guard the index is not read and out stays as it was.
    if (!guard.IsHeld()) return;
    // The values follow the member order of PreparedSearch. Resolving the map KUID and region here
    // saves repeating it for each record.
    const PreparedSearch prepared{criteria, RegionCode(criteria.region), LowerCaseString(criteria.name),
                                  PymResolveKUID(criteria.mapKuid)};
    const PymAssetIndex& index = gPymAssetIndex;
    // DisplayAt ends the loop by returning null past the last entry. Matches are appended, so
    // KUIDs already in out remain.
    for (size_t i = 0; PymAssetRecord* record = index.DisplayAt(i); ++i)
        if (Meets(prepared, *record)) out.Add(record->kuid);
}

// Tries the alternatives from left to right. For "eng|" the start moves to 4, the pattern's size,
// and the loop ends without an empty alternative; for "|eng" the first alternative is empty and
// matches at once.
bool PymKeywordsMatch(std::string_view data, std::string_view pattern) {
    if (pattern.empty()) return false;
    for (size_t start = 0; start < pattern.size();) {
        const size_t bar = pattern.find('|', start);
        const size_t end = bar == std::string_view::npos ? pattern.size() : bar;
        if (EveryItemOccurs(data, pattern.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

Qub::String PymGetAssetName(const KUID& kuid) {
    // The return type is spelled out because a lambda would otherwise return the field by value
    // and copy it.
    return RecordText(kuid, [](const PymAssetRecord& r) -> const PymRecordText& { return r.DisplayName(); });
}

Qub::String PymGetAssetRegions(const KUID& kuid) {
    return RecordText(kuid, [](const PymAssetRecord& r) -> const PymRecordText& { return r.categoryRegion; });
}

Qub::String PymGetAssetEras(const KUID& kuid) {
    return RecordText(kuid, [](const PymAssetRecord& r) -> const PymRecordText& { return r.categoryEra; });
}
