// The program's thread pool. Jobs are callbacks posted with flags that say on
// which threads they may run and whether the poster waits; up to four worker
// threads run jobs, started on demand and ending after 5 s without work. Jobs
// for the main thread wait until the main thread drains the queue (while it
// waits for a lock, a call chain or the database threads).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/event_gate.h"
#include "engine/dynamic_array.h"
#include "engine/thread.h"

// Job flags: a job runs on a thread only when (flags & the thread's class) is 0.
// The main thread's class is kJobNotOnMainThread, every other thread's kJobMainThreadOnly.
enum JobFlags : int32_t {
    kJobMainThreadOnly = 1,
    kJobCarried = 2,  // carried with the job, tested by nothing
    kJobNotInLockWait = 4,
    kJobAsync = 8,  // queued even when the poster could run it; the poster does not wait
    kJobNotOnMainThread = 16,
};

// Posted to the main thread, once per run, when the first job for it is queued.
constexpr uint32_t kMainThreadJobMessage = 3524;

class CXCallbackBase {
public:
    virtual ~CXCallbackBase() = default;
    virtual int Invoke(void* argument);
};

// A member function of an object, called with the job's argument.
template <typename T>
class CXCallbackCPPVoidPtr : public CXCallbackBase {
public:
    using Method = void (T::*)(void*);
    CXCallbackCPPVoidPtr(T* object, Method method) : object_(object), method_(method) {}
    int Invoke(void* argument) override {
        (object_->*method_)(argument);
        return 0;
    }

private:
    T* object_;
    Method method_;
};

// Any callable, called with the job's argument.
class CXCallbackFunction : public CXCallbackBase {
public:
    explicit CXCallbackFunction(std::function<void(void*)> function) : function_(std::move(function)) {}
    int Invoke(void* argument) override {
        function_(argument);
        return 0;
    }

private:
    std::function<void(void*)> function_;
};

class KestroWorkerCallChain;
struct JobCompletion;

class JobQueue {
public:
    static constexpr int kMaxWorkers = 4;
    static constexpr int kWorkerIdleMs = 5000;

    JobQueue();
    // Shuts the queue down (JobQueueShutdown).
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // The process's queue, built before main.
    static JobQueue& Instance();

    // Worker threads at this moment, ending ones included.
    int WorkerCount();
    size_t PendingCount();

private:
    friend bool PostJob(std::unique_ptr<CXCallbackBase>, JobQueue&, int32_t, void*, KestroWorkerCallChain*);
    friend bool RunOneJob(int32_t, JobQueue&, int& pendingLeft);
    friend void JobQueueShutdown(JobQueue&);

    struct Job {
        std::unique_ptr<CXCallbackBase> callback;
        void* argument = nullptr;
        KestroWorkerCallChain* chain = nullptr;
        int32_t flags = 0;
        JobCompletion* completion = nullptr;  // in the waiting poster; null for asynchronous jobs
    };
    struct Worker;

    void WakeWorkers();
    void PruneWorkers();
    void StartWorker();
    void WorkerMain(Worker* worker);
    bool HasJobForWorkers();
    void StopWorkers();

    Qub::CriticalSection queueLock_;
    Qub::DynamicArray<Job, 13> pending_;
    Qub::CriticalSection workerLock_;
    std::vector<std::unique_ptr<Worker>> workers_;
    Qub::WEvent jobAvailable_{false, false};
    bool stopping_ = false;  // under queueLock_
};

// Runs the job at once when the flags allow it on the calling thread and it is
// not asynchronous; otherwise queues it and, unless asynchronous, waits until
// it has run (the main thread drains main-thread jobs meanwhile). False when
// the job threw or the queue was shut down before it ran.
bool PostJob(std::unique_ptr<CXCallbackBase> callback, JobQueue& queue, int32_t flags, void* argument = nullptr,
             KestroWorkerCallChain* chain = nullptr);
// Runs the first queued job that may run on the calling thread with the extra
// exclusion flags; 0 when none ran, else the pending count it saw less one.
int RunNextJob(int32_t extraFlags, JobQueue& queue);
// As RunNextJob; true when a job ran, with the pending jobs it left.
bool RunOneJob(int32_t extraFlags, JobQueue& queue, int& pendingLeft);
// Cancels every pending job (waiting posters return false, call chains are
// released) and stops the workers. Later posts fail.
void JobQueueShutdown(JobQueue& queue);

// Runs a list of calls one after another through the job queue, each on a
// thread its flags allow; a caller can wait until the whole list is done.
class KestroWorkerCallChain {
public:
    explicit KestroWorkerCallChain(JobQueue& queue = JobQueue::Instance()) : queue_(&queue) {}
    // Waits until the calls are done, since queued jobs refer to the chain.
    ~KestroWorkerCallChain();
    KestroWorkerCallChain(const KestroWorkerCallChain&) = delete;
    KestroWorkerCallChain& operator=(const KestroWorkerCallChain&) = delete;

    void AddCall(int32_t flags, std::unique_ptr<CXCallbackBase> callback);
    // Starts the queued calls; waits first when the chain is still running.
    void Start();
    // Returns when no run is going on, running queued jobs meanwhile.
    void WaitUntilDone();
    // True when a call of the last run threw or could not be queued.
    bool Failed() const;
    bool IsRunning() const;

private:
    friend void JobQueueShutdown(JobQueue&);

    struct Call {
        int32_t flags;
        std::unique_ptr<CXCallbackBase> callback;
    };

    void RunNext();
    void RunCall(void* argument);
    // The queue went away before the chain's next call ran.
    void Abandon();

    mutable std::mutex mutex_;
    bool running_ = false;
    bool failed_ = false;
    std::deque<Call> calls_;
    EventGate gate_;
    JobQueue* queue_;
};
