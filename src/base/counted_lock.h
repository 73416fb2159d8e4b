// A critical section that counts how often it is held, and its scoped guard.
#pragma once

#include <cstdint>

#include "engine/thread.h"

class CountedLock {
public:
    CountedLock() = default;
    CountedLock(const CountedLock&) = delete;
    CountedLock& operator=(const CountedLock&) = delete;

    // Waits without limit; recursive on one thread.
    void Lock();
    void Unlock();
    // Holds of the lock at this moment; meaningful to its holder.
    int32_t HoldCount() const { return holdCount_; }

private:
    Qub::CriticalSection section_;
    int32_t holdCount_ = 0;
};

// Holds a CountedLock for its scope.
class CountedLockGuard {
public:
    explicit CountedLockGuard(CountedLock& lock) : lock_(lock) { lock_.Lock(); }
    ~CountedLockGuard() { lock_.Unlock(); }
    CountedLockGuard(const CountedLockGuard&) = delete;
    CountedLockGuard& operator=(const CountedLockGuard&) = delete;

private:
    CountedLock& lock_;
};
