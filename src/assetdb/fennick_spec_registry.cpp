/*
 * Keeps specifications in a map by KUID and in one of two lists, registered or unusable, and
 * reaches them through the process-wide gRegistry pointer. Discard triggers the first load, which
 * either activates a specification or moves it to the unusable list. Destructors of specifications
 * and factories take themselves out of the registry, so deleting one is enough to unregister it.
 */
#include "assetdb/fennick_spec_registry.h"

#include <algorithm>

#include "assetdb/archive_database.h"

namespace {

FennickSpecRegistry* gRegistry = nullptr;

template <typename T>
void EraseFrom(std::vector<T*>& list, const T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

}  // namespace

FennickSpec::~FennickSpec() {
    ReleaseArchiveDatabase(database_);
    if (gRegistry) gRegistry->Forget(this);
}

FNSpecFactory::~FNSpecFactory() {
    if (gRegistry) EraseFrom(gRegistry->factories_, this);
}

FennickSpecRegistry::FennickSpecRegistry() { gRegistry = this; }

FennickSpecRegistry::~FennickSpecRegistry() {
    // Must run while gRegistry is still set: the loops in Clear end because each deleted object
    // takes itself out of its list through that pointer.
    Clear();
    if (gRegistry == this) gRegistry = nullptr;
}

FennickSpecRegistry* FennickSpecRegistry::Instance() { return gRegistry; }

void FennickSpecRegistry::Register(FennickSpec* spec) {
    registered_.push_back(spec);
    map_.Insert(spec);
}

void FennickSpecRegistry::RegisterFactory(FNSpecFactory* factory) { factories_.push_back(factory); }

FennickSpec* FennickSpecRegistry::Find(const KUID& kuid) const {
    if (kuid.IsNull() || kuid == KUID(-1, -2, 127)) return nullptr;
    return map_.Lookup(kuid);
}

void FennickSpecRegistry::LoadOnFirstUse(FennickSpec& spec) {
    if (spec.loaded_) return;
    // Set before Load runs, so that a nested call for the same specification returns at once.
    spec.loaded_ = true;
    spec.Load();
    if (spec.flags_ & FennickSpec::kMarkedUnusable)
        spec.flags_ &= ~FennickSpec::kUsable;
    else if (spec.IsValid())
        spec.flags_ |= FennickSpec::kUsable;
    else
        spec.flags_ &= ~FennickSpec::kUsable;
    if (spec.flags_ & FennickSpec::kUsable) {
        spec.Activate();
        return;
    }
    // Several specifications can share a KUID, so the walk goes on until it meets this very
    // object.
    for (auto it = map_.Find(spec.Kuid()); !it.AtEnd(); it = map_.FindNext(it)) {
        if (it.Get() != &spec) continue;
        map_.Erase(it);
        break;
    }
    EraseFrom(registered_, &spec);
    if (std::find(unusable_.begin(), unusable_.end(), &spec) == unusable_.end()) unusable_.push_back(&spec);
}

void FennickSpecRegistry::Discard(const KUID& kuid) {
    FennickSpec* spec = Find(kuid);
    if (!spec) return;
    LoadOnFirstUse(*spec);
    // The delete runs Forget through the destructor, so spec is in no list or map afterwards.
    if ((spec->flags_ & FennickSpec::kUsable) && !(spec->flags_ & FennickSpec::kMarkedUnusable)) delete spec;
}

void FennickSpecRegistry::Forget(FennickSpec* spec) {
    EraseFrom(unusable_, spec);
    EraseFrom(registered_, spec);
    for (auto it = map_.Find(spec->Kuid()); !it.AtEnd(); it = map_.FindNext(it)) {
        if (it.Get() != spec) continue;
        map_.Erase(it);
        break;
    }
}

void FennickSpecRegistry::Clear() {
    while (!registered_.empty()) delete registered_.back();
    while (!unusable_.empty()) delete unusable_.back();
    while (!factories_.empty()) delete factories_.back();
}

SoupHandle FennickSpecServices::FindConfig(const KUID& kuid) {
    FennickSpec* spec = gRegistry ? gRegistry->Find(kuid) : nullptr;
    return spec ? spec->GetConfig() : SoupHandle();
}

void FennickSpecServices::Delete(const KUID& kuid) {
    // Deletes without loading or looking at the flags, unlike Discard. When nothing is found,
    // deleting null does nothing.
    if (gRegistry) delete gRegistry->Find(kuid);
}

void FennickSpecServices::Discard(const KUID& kuid) {
    if (gRegistry) gRegistry->Discard(kuid);
}
