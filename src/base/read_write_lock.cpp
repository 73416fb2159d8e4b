/*
 * Grants shared or exclusive holds, counted per thread, and lets a thread wait for one. Attempt
 * makes each decision under section_; TryLock asks it once and Lock repeats it until a grant or
 * the time limit. holders_ and holderList_ change together, with one list entry per hold, so a
 * thread's own holds can be recognised. While an exclusive request waits, waitingWriters_ turns
 * new readers away.
 */
#include "base/read_write_lock.h"

#include <algorithm>

#include "base/blocking_screen.h"
#include "base/job_queue.h"
#include "base/log.h"
#include "engine/qtime.h"

namespace {
uint32_t CurrentThread() { return static_cast<uint32_t>(Qub::Thread::GetCurrentId()); }
}  // namespace

int ReadWriteLock::HoldsOf(uint32_t thread) const {
    int holds = 0;
    for (uint32_t id : holderList_)
        if (id == thread) ++holds;
    return holds;
}

ReadWriteLock::Grant ReadWriteLock::Attempt(bool exclusive) {
    uint32_t self = CurrentThread();
    Qub::SingleLock hold(section_);
    bool grant;
    if (holders_ == 0) {
        // waitingWriters_ is not tested for an exclusive request, because a waiting writer has
        // counted itself and would otherwise refuse itself.
        grant = exclusive || waitingWriters_ == 0;
    } else {
        int own = HoldsOf(self);
        if (own > 0) {
            // An exclusive request needs every hold to be this thread's and the writer flag set.
            if (exclusive && !(own == holders_ && writer_)) return Grant::kNever;
            grant = true;
        } else {
            grant = !exclusive && !writer_ && waitingWriters_ == 0;
        }
    }
    if (!grant) return Grant::kRefused;
    ++holders_;
    // A later shared hold leaves the flag set, and Unlock clears it only with the last hold: after
    // exclusive then shared, one Unlock still bars other threads.
    if (exclusive) writer_ = true;
    holderList_.PushBack(self);
    return Grant::kGranted;
}

bool ReadWriteLock::TryLock(bool exclusive) { return Attempt(exclusive) == Grant::kGranted; }

bool ReadWriteLock::Unlock() {
    uint32_t self = CurrentThread();
    Qub::SingleLock hold(section_);
    auto it = holderList_.Find(self);
    if (it.AtEnd()) {
        LogLine("ReadWriteLock::Unlock> thread %u holds no lock", self);
        return false;
    }
    // A thread's entries are equal, so it does not matter which one goes or how the rest are
    // reordered.
    holderList_.EraseUnordered(it);
    --holders_;
    bool freed = holders_ == 0;
    if (freed) writer_ = false;
    return freed;
}

bool ReadWriteLock::Lock(bool exclusive, int timeoutMs) {
    Grant first = Attempt(exclusive);
    if (first == Grant::kGranted) return true;
    if (first == Grant::kNever) {
        LogLine("ReadWriteLock::Lock> a shared holder asked for exclusive access; refused");
        return false;
    }
    if (timeoutMs == 0) return false;

    bool onMain = IsMainThread();
    uint64_t start = Qub::Time::Ms();
    uint64_t screenReference = start;
    bool screenShown = false;
    // Counted only after the first attempt failed, so that requests that end at once never bar
    // readers.
    if (exclusive) {
        Qub::SingleLock hold(section_);
        ++waitingWriters_;
    }
    bool granted = false;
    for (int n = -100;; ++n) {
        if (Attempt(exclusive) == Grant::kGranted) {
            granted = true;
            break;
        }
        // The first 101 retries only yield; then 1, 2, ... ms, at most 20 ms.
        Qub::Time::Delay(n < 0 ? 0 : static_cast<uint32_t>(std::min(n, 20)));
        uint64_t now = Qub::Time::Ms();
        // Measured from the start, so that a limit above the wait-screen period still ends the wait.
        if (timeoutMs > 0 && now - start > static_cast<uint64_t>(timeoutMs)) break;
        if (onMain) {
            if (now - screenReference > static_cast<uint64_t>(kWaitScreenMs)) {
                screenReference = now;
                if (!screenShown)
                    BlockingScreen::Instance().Show();
                else
                    BlockingScreen::Instance().Update();
                screenShown = true;
                // Interned strings free themselves when unheld, so there is no cache garbage to collect here.
            }
            // The lock's holder may itself be waiting for a main-thread job, and without this both
            // could wait for ever.
            RunNextJob(kJobNotInLockWait, JobQueue::Instance());
        }
    }
    if (screenShown) BlockingScreen::Instance().Hide();
    // Undone on success and on timeout alike; a count left over would refuse new readers for good.
    if (exclusive) {
        Qub::SingleLock hold(section_);
        --waitingWriters_;
    }
    return granted;
}

int ReadWriteLock::HoldsOfThisThread() const {
    uint32_t self = CurrentThread();
    Qub::SingleLock hold(section_);
    return HoldsOf(self);
}

bool ReadWriteLock::IsFree() const {
    Qub::SingleLock hold(section_);
    return holders_ == 0;
}

int32_t ReadWriteLock::WaitingWriters() const {
    Qub::SingleLock hold(section_);
    return waitingWriters_;
}
