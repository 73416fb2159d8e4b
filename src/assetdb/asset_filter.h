// Filter elements: small predicates over one asset record (a status word such
// as "local" or "faulty", or a group of elements), and the walk that lists the
// records of the index that an element accepts, in display order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "assetdb/asset_record.h"
#include "base/kuid.h"
#include "engine/pstring.h"

// Status kinds, each with its word and its test on a record.
enum PymAssetStatus : uint32_t {
    kStatusLocal = 0,
    kStatusFetchery = 1,
    kStatusLocationUnknown = 2,
    kStatusLocallyAvailable = 3,
    kStatusUpToDate = 4,
    kStatusObsolete = 5,
    kStatusLocallyModified = 6,
    kStatusValidName = 7,
    kStatusOpenForEdit = 8,
    kStatusInArchive = 9,
    kStatusLocallyEnabled = 10,
    kStatusMissingDependencies = 11,
    kStatusFaultyDependencies = 12,
    kStatusFaulty = 13,
    kStatusFromTintory = 14,
    kStatusBuiltin = 15,
    kStatusListingPrivilege = 16,
    kStatusFavourite = 17,
    kStatusWarnings = 18,
    kStatusKindCount = 19,
};

// The word of the kind ("local", "faulty", ...); "unknown" for any other kind.
Qub::PString PymStatusWord(uint32_t kind);
// The kind's test; false for an unknown kind. The caller holds a guard of the
// database: the archive, obsolete and dependency tests cache their answers in
// the record.
bool PymStatusHolds(uint32_t kind, PymAssetRecord& record);

class PymFilterElement {
public:
    virtual ~PymFilterElement() = default;
    virtual Qub::PString GetName() const = 0;
    virtual Qub::PString GetValueText() const = 0;
    // Both names and both value texts are equal.
    virtual bool Equals(const PymFilterElement& other) const;
    virtual bool Matches(PymAssetRecord& record) const = 0;
};

// One status kind; its value text is always "true".
class PymFilterElementBool : public PymFilterElement {
public:
    explicit PymFilterElementBool(uint32_t kind) : kind_(kind) {}
    Qub::PString GetName() const override { return PymStatusWord(kind_); }
    Qub::PString GetValueText() const override;
    bool Matches(PymAssetRecord& record) const override { return PymStatusHolds(kind_, record); }
    uint32_t Kind() const { return kind_; }

private:
    uint32_t kind_;
};

// Every child (all) or one child (not all) must match, the answer inverted
// when negated; a group without children matches unless negated. Owns its children.
class PymFilterElementGroup : public PymFilterElement {
public:
    PymFilterElementGroup(bool all, bool negate) : all_(all), negate_(negate) {}
    void Add(std::unique_ptr<PymFilterElement> child) { children_.push_back(std::move(child)); }

    Qub::PString GetName() const override;
    // "(" and "name:value" of every child, then ")".
    Qub::PString GetValueText() const override;
    // A group of the same flags whose children are equal position by position.
    bool Equals(const PymFilterElement& other) const override;
    bool Matches(PymAssetRecord& record) const override;

private:
    bool all_;
    bool negate_;
    std::vector<std::unique_ptr<PymFilterElement>> children_;
};

// Under a read guard, appends the KUID of every record of the display array
// that the element matches, in display order.
void PymFilterAssets(const PymFilterElement& element, KUIDList& out);
