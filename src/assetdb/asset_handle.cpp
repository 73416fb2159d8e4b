/*
 * Manages the counted share behind an asset handle. Copies point to one Part and raise its count,
 * moves carry the pointer over without touching it, and the last Release deletes the Part and with
 * it that share of the record. The edit flag lives in each handle, so clearing it in one leaves
 * the copies unchanged.
 */
#include "assetdb/asset_handle.h"

#include "base/log.h"

PymAssetHandle::PymAssetHandle(PymAssetRecord* record, bool forEdit) : forEdit_(forEdit) {
    std::shared_ptr<PymAssetRecord> shared;
    if (record) {
        // Turns the raw pointer into an owning one, which works only while some shared pointer
        // already owns the record.
        shared = record->weak_from_this().lock();
        if (!shared) LogFatal("PymAssetHandle> record %s is not held by the index", KUIDToTag(record->kuid).c_str());
    }
    part_ = new Part;
    part_->record = std::move(shared);
}

PymAssetHandle::PymAssetHandle(std::shared_ptr<PymAssetRecord> record, bool forEdit) : forEdit_(forEdit) {
    part_ = new Part;
    part_->record = std::move(record);
}

PymAssetHandle::PymAssetHandle(const PymAssetHandle& other) : part_(other.part_), forEdit_(other.forEdit_) {
    if (part_) part_->refs.fetch_add(1);
}

PymAssetHandle::PymAssetHandle(PymAssetHandle&& other) noexcept : part_(other.part_), forEdit_(other.forEdit_) {
    other.part_ = nullptr;
    other.forEdit_ = false;
}

PymAssetHandle& PymAssetHandle::operator=(const PymAssetHandle& other) {
    if (this != &other) {
        // The new share is taken before the old one is dropped: for two handles on one part the
        // count goes 2, 3, 2.
        if (other.part_) other.part_->refs.fetch_add(1);
        Release();
        part_ = other.part_;
        forEdit_ = other.forEdit_;
    }
    return *this;
}

PymAssetHandle& PymAssetHandle::operator=(PymAssetHandle&& other) noexcept {
    if (this != &other) {
        Release();
        part_ = other.part_;
        forEdit_ = other.forEdit_;
        other.part_ = nullptr;
        other.forEdit_ = false;
    }
    return *this;
}

void PymAssetHandle::Release() {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last share.
    if (part_ && part_->refs.fetch_sub(1) == 1) delete part_;
    part_ = nullptr;
    forEdit_ = false;
}

bool PymAssetHandle::GetContentFolder(Qub::PString& subst, std::string& path) const {
    subst = Qub::PString();
    path.clear();
    const PymAssetRecord* record = GetRecord();
    if (!record) return false;
    // An edit handle does not fall back to committed content when the editing folder is empty.
    if (forEdit_) {
        if (record->editingFolder.IsEmpty()) return false;
        record->GetEditingFolderPath(subst, path);
        return true;
    }
    if (!record->localFolder.IsEmpty()) {
        record->GetLocalFolderPath(subst, path);
        return true;
    }
    if (record->substPath.IsEmpty()) return false;
    record->GetSubstLocation(subst, path);
    return true;
}
