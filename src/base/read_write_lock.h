// A reader/writer lock, recursive per thread, that prefers writers. While a
// writer waits, threads that hold nothing are refused shared access; a thread
// that holds the lock is always granted shared access again. An exclusive
// holder may take it again either way; a shared holder cannot upgrade.
#pragma once

#include <cstdint>

#include "engine/dynamic_array.h"
#include "engine/thread.h"

class ReadWriteLock {
public:
    static constexpr int kWaitScreenMs = 15000;

    ReadWriteLock() = default;
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    // One attempt.
    bool TryLock(bool exclusive);
    // Retries until granted or timeoutMs has passed (negative: no limit; 0: one
    // attempt). The main thread runs queued main-thread jobs while it waits and
    // shows the wait screen after 15 s. A shared holder's exclusive request
    // fails at once, since no wait could grant it.
    bool Lock(bool exclusive, int timeoutMs);
    // Releases one hold of the calling thread; true when the lock became free.
    // A thread that holds nothing releases nothing (false).
    bool Unlock();

    // Holds of the calling thread.
    int HoldsOfThisThread() const;
    bool IsFree() const;
    int32_t WaitingWriters() const;

private:
    enum class Grant { kGranted, kRefused, kNever };
    Grant Attempt(bool exclusive);
    int HoldsOf(uint32_t thread) const;

    int32_t holders_ = 0;
    bool writer_ = false;
    int32_t waitingWriters_ = 0;
    mutable Qub::CriticalSection section_;
    Qub::DynamicArray<uint32_t, 4> holderList_;
};

// Holds a ReadWriteLock for its scope once Lock succeeded.
class ReadWriteLockGuard {
public:
    ReadWriteLockGuard(ReadWriteLock& lock, bool exclusive, int timeoutMs = -1)
        : lock_(lock), held_(lock.Lock(exclusive, timeoutMs)) {}
    ~ReadWriteLockGuard() {
        if (held_) lock_.Unlock();
    }
    ReadWriteLockGuard(const ReadWriteLockGuard&) = delete;
    ReadWriteLockGuard& operator=(const ReadWriteLockGuard&) = delete;
    bool Held() const { return held_; }

private:
    ReadWriteLock& lock_;
    bool held_;
};
