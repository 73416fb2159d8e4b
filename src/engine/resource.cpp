/*
 * Counts references to a resource and loads its data on the first Lock. Reference counting is
 * atomic, while the loaded flag and lock count share a mutex.
 */
#include "engine/resource.h"

#include "engine/file_path.h"
#include "engine/resource_database.h"

namespace Qub {

namespace {
const PString kNoSubst;
}  // namespace

Resource::Resource(const PString& name, ResourceDatabase* database) : name_(name), database_(database) {}

Resource::~Resource() = default;

void Resource::AddReference() { refs_.fetch_add(1, std::memory_order_relaxed); }

bool Resource::ReleaseReference() {
    // The database does the whole release; the count isn't touched here.
    if (database_) return database_->ReleaseResource(this);
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    delete this;
    return true;
}

int Resource::Lock() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!loaded_) {
        // Loading runs under the mutex, so loaders must not call Lock or IsLoaded on this
        // resource. A failure leaves it unloaded, and the next Lock tries again.
        int result = Path::IsExt(filePath_, "txt") ? LoadTxt() : Load();
        if (result == kResourceOk) result = LoadComplete();
        if (result != kResourceOk) return result;
        loaded_ = true;
    }
    ++locks_;
    return kResourceOk;
}

void Resource::Unlock() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (locks_ > 0) --locks_;
}

bool Resource::IsLoaded() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return loaded_;
}

int32_t Resource::LockCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return locks_;
}

const PString& Resource::Subst() const { return database_ ? database_->Name() : kNoSubst; }

}  // namespace Qub
