#include "assetdb/access_guard.h"

#include <atomic>

#include "assetdb/asset_index.h"
#include "assetdb/ipc.h"
#include "base/log.h"
#include "engine/qtime.h"

namespace {

constexpr int kTimedWaitMs = 3000;
// After a write, a waiting main thread gets the lock before this thread takes it again.
constexpr uint32_t kYieldToMainThreadMs = 10;

std::atomic<bool> gDatabaseOpen{false};
std::atomic<int32_t> gMainThreadWaits{0};
std::atomic<PymChangeCallback> gChangeCallback{nullptr};
std::atomic<void (*)()> gReloadDatabase{nullptr};
std::atomic<void (*)()> gStartReloadThread{nullptr};

// Counts the main thread's wait for the lock.
class MainThreadWait {
public:
    MainThreadWait() : counted_(IsMainThread()) {
        if (counted_) ++gMainThreadWaits;
    }
    ~MainThreadWait() {
        if (counted_) --gMainThreadWaits;
    }
    MainThreadWait(const MainThreadWait&) = delete;
    MainThreadWait& operator=(const MainThreadWait&) = delete;

private:
    bool counted_;
};

bool TakeLock(ReadWriteLock& lock, bool write, int32_t mode) {
    MainThreadWait wait;
    if (mode & kPymAccessOneAttempt) return lock.TryLock(write);
    if (lock.Lock(write, (mode & kPymAccessTimed) ? kTimedWaitMs : -1)) return true;
    if (!(mode & kPymAccessTimed))
        LogFatal("PymAccessGuard::Acquire> a write guard was asked for inside a read guard of the same thread");
    return false;
}

void Call(const std::atomic<void (*)()>& function) {
    if (void (*f)() = function.load()) f();
}

}  // namespace

PymAccessGuard& PymAccessGuard::Acquire(bool write, int32_t mode) {
    Release();
    flags_ = 0;
    if (!gDatabaseOpen) return *this;
    if (write) flags_ |= kWrite;
    ReadWriteLock& lock = PymDatabaseLock();
    if (!TakeLock(lock, write, mode)) return *this;
    flags_ |= kHeld;

    const bool mayNotWait = (mode & (kPymAccessOneAttempt | kPymAccessTimed)) != 0;
    if (!IPCIsOwner() && !IPCTryOwnDatabase((mode & kPymAccessNoRequest) == 0)) {
        if (mayNotWait) {
            GiveUpLock();
            return *this;
        }
        IPCOwnDatabase();
    }
    if (!IPCCounterMoved()) return *this;

    // Another process wrote the index file: it must be reloaded, under the lock held exclusively.
    if (mayNotWait) {
        GiveUpLock();
        Call(gStartReloadThread);
        return *this;
    }
    if (!(flags_ & kWrite)) {
        GiveUpLock();
        // An outer guard of this thread still holds the lock: only an exclusive outer hold lets it be taken again.
        if (lock.HoldsOfThisThread() > 0 && !lock.TryLock(true))
            LogFatal("PymAccessGuard::Acquire> the index must be reloaded inside a read guard of the same thread");
        if (lock.HoldsOfThisThread() == 0) {
            MainThreadWait wait;
            lock.Lock(true, -1);
        }
        flags_ |= kHeld | kWrite;
        // Another thread of this process may have handed the database over meanwhile.
        if (!IPCIsOwner()) IPCOwnDatabase();
    }
    // Another writer may have reloaded it while the lock was given up for the upgrade.
    if (IPCCounterMoved()) {
        IPCSyncCounter();
        Call(gReloadDatabase);
    }
    return *this;
}

void PymAccessGuard::GiveUpLock() {
    PymDatabaseLock().Unlock();
    flags_ &= static_cast<uint8_t>(~kHeld);
}

void PymAccessGuard::Release() {
    if (!(flags_ & kHeld)) return;
    uint32_t changes = (flags_ & kWrite) ? TakeAccumulatedChangeFlags() : 0;
    ReadWriteLock& lock = PymDatabaseLock();
    lock.Unlock();
    flags_ &= static_cast<uint8_t>(~kHeld);
    if (changes == 0) return;
    if (lock.HoldsOfThisThread() > 0) {
        // The outermost guard of this thread reports them.
        PutBackAccumulatedChangeFlags(changes);
        return;
    }
    if (PymChangeCallback callback = gChangeCallback.load()) callback(static_cast<int32_t>(changes));
    if (gMainThreadWaits > 0) Qub::Time::Delay(kYieldToMainThreadMs);
}

void PymSetGuardServices(const PymGuardServices& services) {
    gReloadDatabase = services.reloadDatabase;
    gStartReloadThread = services.startReloadThread;
}

void PymSetDatabaseOpen(bool open) { gDatabaseOpen = open; }
bool PymIsDatabaseOpen() { return gDatabaseOpen; }

void PymSetChangeCallback(PymChangeCallback callback) { gChangeCallback = callback; }

ReadWriteLock& PymDatabaseLock() { return gPymAssetIndex.lock; }

int32_t PymMainThreadWaitCount() { return gMainThreadWaits; }

bool PymIsDatabaseAvailable() {
    if (gPymAssetIndex.IsLoaded()) return true;
    return PymAccessGuard(false, 0).IsHeld();
}

Qub::PString PymGetDatabaseSetting(const Qub::PString& section, const Qub::PString& tag) {
    // A closed gate means no settings were ever loaded; waiting on it would never end.
    if (!PymIsDatabaseAvailable() || !gPymAssetIndex.IsSettingsGateOpen()) return Qub::PString();
    EventGate& gate = gPymAssetIndex.SettingsGate();
    gate.Acquire();
    Qub::PString value = gPymAssetIndex.Settings().GetContainer(section).GetString(tag);
    gate.Release();
    return value;
}

bool PymSetDatabaseSetting(const Qub::PString& section, const Qub::PString& tag, const Qub::PString& value,
                           int32_t mode) {
    PymAccessGuard guard(true, mode);
    if (!guard.IsHeld() || !gPymAssetIndex.IsSettingsGateOpen()) return false;
    EventGate& gate = gPymAssetIndex.SettingsGate();
    gate.Acquire();
    SoupHandle& settings = gPymAssetIndex.Settings();
    SoupHandle container = settings.GetContainer(section);
    if (container.IsNull()) {
        container.MakeContainer();
        settings.SetContainer(section, container);
    }
    container.SetString(tag, value.View());
    gate.Release();
    MarkIndexChanged(kIndexChangedSettings);
    return true;
}
