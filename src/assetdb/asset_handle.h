// The result of opening an asset: a counted share of one record, and whether
// it was opened for edit. The handle keeps its record alive, also after the
// index has removed it or been cleared.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "assetdb/asset_record.h"

class PymAssetHandle {
public:
    // An empty handle: not valid, not for edit.
    PymAssetHandle() = default;
    // A new share with the count 1. The record must be held by the index (a
    // shared pointer); a null record gives a handle that is not valid.
    PymAssetHandle(PymAssetRecord* record, bool forEdit);
    PymAssetHandle(std::shared_ptr<PymAssetRecord> record, bool forEdit);
    PymAssetHandle(const PymAssetHandle& other);
    PymAssetHandle(PymAssetHandle&& other) noexcept;
    PymAssetHandle& operator=(const PymAssetHandle& other);
    PymAssetHandle& operator=(PymAssetHandle&& other) noexcept;
    ~PymAssetHandle() { Release(); }

    // Drops this handle's share; the handle becomes empty.
    void Release();

    bool IsValid() const { return part_ != nullptr && part_->record != nullptr; }
    // The record's KUID, or the null KUID for a handle that is not valid.
    KUID GetKUID() const { return IsValid() ? part_->record->kuid : KUID::Null(); }
    PymAssetRecord* GetRecord() const { return part_ ? part_->record.get() : nullptr; }
    bool IsForEdit() const { return forEdit_; }
    // The edit is over (committed): the handle reads the committed content from now on.
    void ClearForEdit() { forEdit_ = false; }
    // Number of handles sharing this one's part; 0 for an empty handle.
    int32_t ShareCount() const { return part_ ? part_->refs.load() : 0; }

    // For a read handle the local folder (subst empty) when the record has
    // one, else its subst location; for an edit handle its editing folder.
    // False, with subst and path empty, when that field is empty.
    bool GetContentFolder(Qub::PString& subst, std::string& path) const;

private:
    struct Part {
        std::atomic<int32_t> refs{1};
        std::shared_ptr<PymAssetRecord> record;
    };
    Part* part_ = nullptr;
    bool forEdit_ = false;
};
