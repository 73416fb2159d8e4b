/*
 * Decides whether an asset record satisfies a filter element and collects the KUIDs of those that
 * do. PymFilterAssets takes the guard, then asks the element about one displayed record after
 * another. A group passes the question down to its children, and a status element ends in the
 * switch of PymStatusHolds, which reads the record's flags and folders. Equality runs on names and
 * value texts, with a stricter form for groups.
 */
#include "assetdb/asset_filter.h"

#include <array>

#include "assetdb/access_guard.h"
#include "assetdb/asset_index.h"
#include "assetdb/record_from_config.h"

namespace {

// The kind is the index into this table, so the words must stand in the order of PymAssetStatus.
const std::array<const char*, kStatusKindCount> kStatusWords = {
    "local",
    "fetchery",
    "location-unknown",
    "locally-available",
    "up-to-date",
    "obsolete",
    "locally-modified",
    "valid-name",
    "open-for-edit",
    "in-archive",
    "locally-enabled",
    "has-missing-dependencies",
    "has-faulty-dependencies",
    "faulty",
    "from-tintory",
    "builtin",
    "listing-privilege",
    "favorite",
    "warnings",
};

}  // namespace

Qub::PString PymStatusWord(uint32_t kind) {
    return Qub::PString(kind < kStatusKindCount ? kStatusWords[kind] : "unknown");
}

bool PymStatusHolds(uint32_t kind, PymAssetRecord& record) {
    switch (kind) {
        case kStatusLocal: return record.IsLocal();
        // Local wins over listed: for each record exactly one of local, fetchery and
        // location-unknown holds.
        case kStatusFetchery: return (record.flagsA & kRecordFetchery) && !record.IsLocal();
        case kStatusLocationUnknown: return !record.IsLocal() && !(record.flagsA & kRecordFetchery);
        case kStatusLocallyAvailable: return record.IsCommitted();
        case kStatusUpToDate: return record.IsLatestVersion();
        case kStatusObsolete: return record.IsObsolete();
        case kStatusLocallyModified: return record.IsLocallyModified();
        case kStatusValidName: return !record.DisplayName().IsEmpty();
        case kStatusOpenForEdit: return record.IsOpenForEdit();
        case kStatusInArchive: return record.IsInArchive();
        case kStatusLocallyEnabled: return (record.flagsA & kRecordEnabled) != 0;
        case kStatusMissingDependencies: return RecordHasMissingDependencies(record);
        case kStatusFaultyDependencies: return RecordHasFaultyDependencies(record);
        // The faulty bit counts only with committed content, so a record that has just an editing
        // folder does not pass. Warnings follow the same rule.
        case kStatusFaulty: return (record.flagsB & kRecordFaulty) && record.IsCommitted();
        case kStatusFromTintory: return (record.flagsA & kRecordFromTintory) != 0;
        case kStatusBuiltin: return (record.flagsB & kRecordBuiltin) != 0;
        case kStatusListingPrivilege: return (record.flagsC & kRecordPermitListing) != 0;
        case kStatusFavourite: return (record.flagsA & kRecordFavourite) != 0;
        case kStatusWarnings: return (record.flagsB & kRecordWarnings) && record.IsCommitted();
        default: return false;
    }
}

bool PymFilterElement::Equals(const PymFilterElement& other) const {
    return GetName() == other.GetName() && GetValueText() == other.GetValueText();
}

Qub::PString PymFilterElementBool::GetValueText() const { return Qub::PString("true"); }

Qub::PString PymFilterElementGroup::GetName() const { return Qub::PString("group"); }

// The flags all and negate do not appear in the text, so groups that differ only in them read
// alike; Equals compares the flags itself.
Qub::PString PymFilterElementGroup::GetValueText() const {
    std::string text = "(";
    for (const auto& child : children_) {
        text += child->GetName().View();
        text += ':';
        text += child->GetValueText().View();
    }
    text += ')';
    return Qub::PString(text);
}

bool PymFilterElementGroup::Equals(const PymFilterElement& other) const {
    const auto* group = dynamic_cast<const PymFilterElementGroup*>(&other);
    if (!group || group->children_.size() != children_.size() || group->negate_ != negate_ || group->all_ != all_)
        return false;
    // Each pair is compared both ways, because a plain element looks only at the texts while a
    // group also demands a group on the other side.
    for (size_t i = 0; i < children_.size(); ++i)
        if (!children_[i]->Equals(*group->children_[i]) || !group->children_[i]->Equals(*children_[i])) return false;
    return true;
}

bool PymFilterElementGroup::Matches(PymAssetRecord& record) const {
    // Without this an empty group that needs one match would start, and stay, at false.
    if (children_.empty()) return !negate_;
    bool matched = all_;
    for (const auto& child : children_) {
        // The first child that differs from all_ settles the answer: a false child under all, a
        // true one under any. With any, negate and two false children, matched stays false and the
        // result is true.
        if (child->Matches(record) != all_) {
            matched = !all_;
            break;
        }
    }
    return matched != negate_;
}

void PymFilterAssets(const PymFilterElement& element, KUIDList& out) {
    PymAccessGuard guard(false, 0);
    // Without the guard the list stays as the caller passed it; matches are otherwise added to
    // what it already holds.
    if (!guard.IsHeld()) return;
    const PymAssetIndex& index = gPymAssetIndex;
    for (size_t i = 0; PymAssetRecord* record = index.DisplayAt(i); ++i)
        if (element.Matches(*record)) out.Add(record->kuid);
}
