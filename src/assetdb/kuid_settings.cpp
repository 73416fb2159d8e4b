/*
 * Holds two pieces of process-wide state: the settings root, guarded by a mutex, and the
 * free-space query, an atomic pointer that replaces the volume's own answer while it is set.
 * PymHasFreeDiskSpace asks through PymFreeDiskBytes, so a replaced query affects both.
 */
#include "assetdb/kuid_settings.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "assetdb/kuid_generation.h"
#include "engine/disk_space.h"

namespace {

constexpr uint64_t kMinimumFreeBytes = 52428800;

struct KuidSettings {
    std::mutex mutex;
    std::string root;
    bool rootSet = false;
};

KuidSettings& Settings() {
    static KuidSettings settings;
    return settings;
}

std::atomic<PymFreeSpaceQuery> gFreeSpaceQuery{nullptr};

}  // namespace

void PymSetKuidSettingsRoot(const std::string& path) {
    {
        KuidSettings& s = Settings();
        std::lock_guard<std::mutex> hold(s.mutex);
        s.root = path;
        s.rootSet = true;
    }
    // Called after the lock is released: the mutex is not recursive, so asking for the root again
    // on this thread while holding it would deadlock.
    PymLoadBaseKuid();
}

bool PymGetKuidSettingsRoot(std::string& path) {
    KuidSettings& s = Settings();
    std::lock_guard<std::mutex> hold(s.mutex);
    path = s.rootSet ? s.root : std::string("-foobar-");
    return true;
}

bool PymHasFreeDiskSpace(const std::string& folder) {
    uint64_t bytes = 0;
    // Exactly 52428800 bytes (50 * 1024 * 1024) still counts as enough.
    return PymFreeDiskBytes(folder, bytes) && bytes >= kMinimumFreeBytes;
}

bool PymFreeDiskBytes(const std::string& folder, uint64_t& bytes) {
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // replaces the query in between.
    const PymFreeSpaceQuery query = gFreeSpaceQuery.load();
    return query ? query(folder, bytes) : Qub::FreeDiskBytes(folder, bytes);
}

void PymSetFreeSpaceQuery(PymFreeSpaceQuery query) { gFreeSpaceQuery.store(query); }
