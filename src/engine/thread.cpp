/*
 * Implements locks, events, threads and message counts on the standard library and Linux calls.
 * Event state changes under the event's mutex, and waiters test it through a predicate, so a
 * spurious wake-up does not end a wait. Message counts live in one process-wide map behind its own
 * mutex.
 */
#include "engine/thread.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <utility>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/process.h"

namespace Qub {

// The mutex is recursive, so each successful Lock needs its own Unlock; 0 tries once without
// waiting.
bool CriticalSection::Lock(int ms) {
    if (ms < 0) {
        mutex_.lock();
        return true;
    }
    if (ms == 0) return mutex_.try_lock();
    return mutex_.try_lock_for(std::chrono::milliseconds(ms));
}

void WEvent::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    if (manualReset_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void WEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

void WEvent::Pulse() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Waiters compare this count with the one they saw on entry, so a pulse releases those already
    // waiting and leaves later ones blocked.
    ++pulses_;
    cv_.notify_all();
}

bool WEvent::Wait(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t pulses = pulses_;
    auto ready = [&] { return set_ || pulses_ != pulses; };
    bool woken = true;
    if (ms < 0)
        cv_.wait(lock, ready);
    else
        woken = cv_.wait_for(lock, std::chrono::milliseconds(ms), ready);
    // Clearing under the same lock as the test lets only one waiter take an automatic-reset event
    // per Set.
    if (woken && !manualReset_) set_ = false;
    return woken;
}

Thread::Thread(Entry entry, bool start) : entry_(std::move(entry)) {
    if (start) Resume();
}

Thread::~Thread() { Join(); }

void Thread::Resume() {
    // A finished thread stays joinable until Join, so Resume does nothing until then; after Join
    // it runs entry_ again.
    if (thread_.joinable() || running_.load()) return;
    running_.store(true);
    thread_ = std::thread([this] {
        const Process::AlternateSignalStack faultStack;
        entry_();
        running_.store(false);
    });
}

void Thread::Join() {
    // A thread cannot join itself, so a call from inside entry_ returns at once.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

namespace {

// Locks and guards ask for the thread's id on every acquisition, and each
// ask is a system call: a thread keeps its id for life, so it is asked once.
// The one thread of a forked child has an id of its own.
thread_local int32_t tCurrentId = 0;

void ForgetCurrentId() { tCurrentId = 0; }

}  // namespace

int32_t Thread::GetCurrentId() {
    if (tCurrentId == 0) {
        // The static registers the handler once per process. Without it a forked child would
        // inherit the cached id of the thread that forked.
        static const bool forgetOnFork = ::pthread_atfork(nullptr, nullptr, ForgetCurrentId) == 0;
        (void)forgetOnFork;
        tCurrentId = static_cast<int32_t>(::syscall(SYS_gettid));
    }
    return tCurrentId;
}

int32_t Thread::GetProcessId() { return static_cast<int32_t>(::getpid()); }

bool Thread::IsProcessAlive(int32_t processId) {
    if (processId <= 0) return false;
    // Signal 0 delivers nothing and only checks the target; EPERM means the process exists but may
    // not be signalled. Ids of 0 or below would address process groups, hence the earlier return.
    return ::kill(processId, 0) == 0 || errno == EPERM;
}

namespace {
struct MessageCounts {
    std::mutex mutex;
    std::map<std::pair<int32_t, uint32_t>, uint32_t> counts;
};

MessageCounts& Messages() {
    static MessageCounts* counts = new MessageCounts;  // threads may post during exit
    return *counts;
}
}  // namespace

void PostThreadMessage(int32_t threadId, uint32_t message) {
    MessageCounts& m = Messages();
    std::lock_guard<std::mutex> lock(m.mutex);
    ++m.counts[{threadId, message}];
}

uint32_t PostedMessageCount(int32_t threadId, uint32_t message) {
    MessageCounts& m = Messages();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Looking up with find keeps a query from adding an entry.
    auto it = m.counts.find({threadId, message});
    return it == m.counts.end() ? 0 : it->second;
}

}  // namespace Qub
