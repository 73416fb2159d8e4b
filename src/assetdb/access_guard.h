// The scoped guard that every read or change of the asset index takes. One
// acquisition takes the database's reader/writer lock inside this process
// (shared for readers, exclusive for writers), makes this process the owner
// of the database among the processes of the installation, and reloads the
// index when another process has written the index file since this process
// last loaded it. Lock order: the database lock, then the database mutex
// shared between processes, then the settings gate.
#pragma once

#include <cstdint>

#include "base/read_write_lock.h"
#include "engine/pstring.h"

// Acquisition modes, bits of an int32; other bits have no effect.
enum : int32_t {
    kPymAccessOneAttempt = 1,  // no waiting
    kPymAccessTimed = 2,       // wait at most 3,000 ms for the lock
    kPymAccessNoRequest = 4,   // do not register as requester with the other processes
};

class PymAccessGuard {
public:
    PymAccessGuard() = default;
    PymAccessGuard(bool write, int32_t mode) { Acquire(write, mode); }
    ~PymAccessGuard() { Release(); }
    PymAccessGuard(const PymAccessGuard&) = delete;
    PymAccessGuard& operator=(const PymAccessGuard&) = delete;

    // IsHeld tells whether it succeeded. Without kPymAccessOneAttempt and
    // kPymAccessTimed it fails only while the database is not open. A read
    // guard that had to reload the index comes back as a write guard. A
    // request that no wait could ever grant (a write guard, or a reload,
    // inside a read guard of the same thread) is a broken invariant: LogFatal.
    PymAccessGuard& Acquire(bool write, int32_t mode);
    // Releases a held guard; the outermost release of a write guard hands the
    // change flags gathered under it to the change callback.
    void Release();

    bool IsHeld() const { return (flags_ & kHeld) != 0; }
    bool IsWrite() const { return (flags_ & kWrite) != 0; }

private:
    enum : uint8_t { kHeld = 1, kWrite = 2 };
    // Unlocks without reporting changes: the acquisition failed or upgrades.
    void GiveUpLock();
    uint8_t flags_ = 0;
};

// What the database lifecycle lends the guard: the reload of the index
// (called under the write guard) and the start of the reload thread. Either may be null.
struct PymGuardServices {
    void (*reloadDatabase)() = nullptr;
    void (*startReloadThread)() = nullptr;
};
void PymSetGuardServices(const PymGuardServices& services);

// While the database is not open every acquisition fails at once.
void PymSetDatabaseOpen(bool open);
bool PymIsDatabaseOpen();

// Called with the change flags after the outermost write guard of a thread is released; may be null.
using PymChangeCallback = void (*)(int32_t flags);
void PymSetChangeCallback(PymChangeCallback callback);

// The database's reader/writer lock.
ReadWriteLock& PymDatabaseLock();
// Guard acquisitions of the main thread waiting for the lock at this moment.
int32_t PymMainThreadWaitCount();

// True at once when the index is loaded; else whether a read guard of mode 0
// (which loads it) is obtained.
bool PymIsDatabaseAvailable();
// The string tag of the section of the database settings; null when the
// database is not available or no settings were ever loaded.
Qub::PString PymGetDatabaseSetting(const Qub::PString& section, const Qub::PString& tag);
// Sets the string tag of the section under a write guard of the mode; false
// when the guard is not obtained or no settings were ever loaded. Marks the settings changed.
bool PymSetDatabaseSetting(const Qub::PString& section, const Qub::PString& tag, const Qub::PString& value,
                           int32_t mode);
