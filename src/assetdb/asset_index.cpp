#include "assetdb/asset_index.h"

#include <algorithm>

PymAssetIndex gPymAssetIndex;

namespace {

uint32_t gChangeFlags = 0;
uint32_t gAccumulatedChangeFlags = 0;
std::atomic<int32_t> gGeneration{1};
IndexBackupFunction gBackupFunction = nullptr;
KuidGenerator gKuidGenerator = nullptr;

}  // namespace

PymAssetIndex::PymAssetIndex() = default;

PymAssetIndex::~PymAssetIndex() = default;

PymAssetRecord* PymAssetIndex::FindRecord(const KUID& kuid) const {
    auto it = hash_.find(kuid);
    return it == hash_.end() ? nullptr : it->second;
}

std::shared_ptr<PymAssetRecord> PymAssetIndex::ShareRecord(const PymAssetRecord* record) const {
    if (!record) return nullptr;
    std::shared_ptr<PymAssetRecord> shared = const_cast<PymAssetRecord*>(record)->weak_from_this().lock();
    if (!shared || FindRecord(record->kuid) == nullptr) return nullptr;
    return shared;
}

PymAssetRecord* PymAssetIndex::AppendRecord(std::unique_ptr<PymAssetRecord> record) {
    std::shared_ptr<PymAssetRecord> shared(std::move(record));
    PymAssetRecord* raw = shared.get();
    records_.push_back(std::move(shared));
    hash_.emplace(raw->kuid, raw);
    display_.push_back(raw);
    return raw;
}

bool PymAssetIndex::RemoveRecord(const KUID& kuid) {
    PymAssetRecord* record = FindRecord(kuid);
    if (!record) return false;
    auto shown = std::find(display_.begin(), display_.end(), record);
    if (shown != display_.end()) display_.erase(shown);
    ForgetConfigCacheOf(record);
    hash_.erase(kuid);
    std::shared_ptr<PymAssetRecord> keep;
    auto owned = std::find_if(records_.begin(), records_.end(), [record](const auto& r) { return r.get() == record; });
    if (owned != records_.end()) {
        keep = std::move(*owned);
        owned = records_.erase(owned);
    }
    // A later record with the same KUID becomes the one the hash finds.
    for (; owned != records_.end(); ++owned) {
        if ((*owned)->kuid == kuid) {
            hash_.emplace(kuid, owned->get());
            break;
        }
    }
    return true;
}

void PymAssetIndex::Clear() {
    ForgetConfigCacheOf(nullptr);
    hash_.clear();
    display_.clear();
    records_.clear();
    ResetIndexChangeFlags();
    indexFlag_ = false;
}

void PymAssetIndex::Reserve(size_t count) {
    records_.reserve(count);
    display_.reserve(count);
    hash_.reserve(count);
}

void PymAssetIndex::ForgetConfigCacheOf(const PymAssetRecord* record) {
    if (record == nullptr || record->Serial() == configCacheSerial_) configCacheSerial_ = 0;
}

void PymAssetIndex::SetIndexFlag(bool value) {
    if (value == indexFlag_) return;
    indexFlag_ = value;
    MarkIndexChanged(kIndexChangedFlag);
}

void MarkIndexChanged(uint32_t flags) {
    if ((gChangeFlags & flags) != flags) {
        bool firstRecordChange = (flags & kIndexChangedRecords) != 0 && (gChangeFlags & kIndexChangedRecords) == 0;
        gChangeFlags |= flags;
        if (firstRecordChange && gBackupFunction) gBackupFunction();
    }
    gAccumulatedChangeFlags |= flags;
}

uint32_t IndexChangeFlags() { return gChangeFlags; }

void ResetIndexChangeFlags() { gChangeFlags = 0; }

uint32_t TakeAccumulatedChangeFlags() {
    uint32_t flags = gAccumulatedChangeFlags;
    gAccumulatedChangeFlags = 0;
    return flags;
}

void PutBackAccumulatedChangeFlags(uint32_t flags) { gAccumulatedChangeFlags |= flags; }

int32_t ObsoleteGeneration() { return gGeneration.load(std::memory_order_relaxed); }

void RaiseGeneration() { gGeneration.fetch_add(1, std::memory_order_relaxed); }

void SetIndexBackupFunction(IndexBackupFunction function) { gBackupFunction = function; }

void SetKuidGenerator(KuidGenerator generator) { gKuidGenerator = generator; }
