// Threads, critical sections, events and interlocked counters.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace Qub {

// Recursive lock with an optional time limit.
class CriticalSection {
public:
    // ms < 0 waits without limit; true when the lock is held.
    bool Lock(int ms = -1);
    void Unlock() { mutex_.unlock(); }

private:
    std::recursive_timed_mutex mutex_;
};

// Holds a critical section for its scope.
class SingleLock {
public:
    explicit SingleLock(CriticalSection& section) : section_(section) { section_.Lock(); }
    ~SingleLock() { section_.Unlock(); }
    SingleLock(const SingleLock&) = delete;
    SingleLock& operator=(const SingleLock&) = delete;

private:
    CriticalSection& section_;
};

// Interlocked counter; Increment and Decrement give the new value.
class ProtectedLong {
public:
    explicit ProtectedLong(int32_t value = 0) : value_(value) {}
    int32_t Increment() { return value_.fetch_add(1) + 1; }
    int32_t Decrement() { return value_.fetch_sub(1) - 1; }
    int32_t Get() const { return value_.load(); }
    void Set(int32_t value) { value_.store(value); }

private:
    std::atomic<int32_t> value_;
};

// Event, initially set unless told otherwise. A manual-reset event stays set
// until Reset; an automatic-reset event lets one waiter through per Set.
class WEvent {
public:
    explicit WEvent(bool initiallySet = true, bool manualReset = true)
        : set_(initiallySet), manualReset_(manualReset) {}
    void Set();
    void Reset();
    // Wakes the current waiters without leaving the event set.
    void Pulse();
    // ms < 0 waits without limit; true when the event was set (or pulsed).
    bool Wait(int ms = -1);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_;
    const bool manualReset_;
    uint64_t pulses_ = 0;
};

class Thread {
public:
    using Entry = std::function<void()>;
    // The thread starts at once when start is true, else at Resume.
    explicit Thread(Entry entry, bool start = true);
    ~Thread();  // joins
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void Resume();
    void Join();
    bool IsRunning() const { return running_.load(); }

    // Operating-system id of the calling thread.
    static int32_t GetCurrentId();
    static int32_t GetProcessId();
    static bool IsProcessAlive(int32_t processId);

private:
    Entry entry_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

// Thread messages. There is no window message loop on this platform: posted
// messages are only counted, per thread and message number, and nothing
// consumes them; the counts are for diagnostics and tests.
void PostThreadMessage(int32_t threadId, uint32_t message);
uint32_t PostedMessageCount(int32_t threadId, uint32_t message);

}  // namespace Qub
