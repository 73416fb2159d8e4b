/*
 * Runs callbacks on worker threads or on the main thread, as their flags allow. PostJob runs a job
 * at once or queues it; RunOneJob takes the first queued job the calling thread may run, and
 * serves the workers, waiting posters and waiting chains alike. Workers are started on demand and
 * end after an idle time. A call chain feeds its calls to the queue one by one, each posting the
 * next when it is done. Where both are held, workerLock_ is taken before queueLock_, and
 * queueLock_ before a chain's mutex_.
 */
#include "base/job_queue.h"

#include <atomic>
#include <exception>

#include "base/log.h"
#include "engine/qtime.h"

// Lives on the stack of a PostJob call that waits. The side that finishes the job sets cancelled
// or failed before done, since the poster reads them once done is true.
struct JobCompletion {
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> failed{false};
};

struct JobQueue::Worker {
    std::unique_ptr<Qub::Thread> thread;
    bool exiting = false;  // under workerLock_: decided to end, no longer counted
};

namespace {

// Set when the main thread was told of a job for it; never cleared.
std::atomic<bool> gMainThreadNoticeSent{false};

// Builds the process queue before main, as the workers' owners expect.
const bool gQueueBuilt = (JobQueue::Instance(), true);

// Exclusions of the drains this thread is inside: a job run by a drain during
// a lock wait keeps the lock wait's exclusions for the jobs it runs itself.
thread_local int32_t tDrainFlags = 0;

// A mask of the flags this thread must refuse, so a job may run here when flags & mask is 0. A
// worker refuses kJobMainThreadOnly; the main thread refuses kJobNotOnMainThread.
int32_t ThreadClass() { return (IsMainThread() ? kJobNotOnMainThread : kJobMainThreadOnly) | tDrainFlags; }

// Runs the callback; false when it threw (the job failed).
bool InvokeJob(CXCallbackBase& callback, void* argument) {
    try {
        callback.Invoke(argument);
        return true;
    } catch (const Qub::Exception& e) {
        LogLine("JobQueueInvoke> job failed: %s", e.Description().c_str());
    } catch (const std::exception& e) {
        LogLine("JobQueueInvoke> job failed: %s", e.what());
    } catch (...) {
        LogLine("JobQueueInvoke> job failed with an unknown exception");
    }
    return false;
}

}  // namespace

int CXCallbackBase::Invoke(void*) { return -1; }

JobQueue& JobQueue::Instance() {
    static JobQueue singleton;
    return singleton;
}

JobQueue::JobQueue() = default;

JobQueue::~JobQueue() { JobQueueShutdown(*this); }

int JobQueue::WorkerCount() {
    Qub::SingleLock hold(workerLock_);
    PruneWorkers();
    return static_cast<int>(workers_.size());
}

size_t JobQueue::PendingCount() {
    Qub::SingleLock hold(queueLock_);
    return pending_.Count();
}

// Call with workerLock_ held. Only threads that have stopped are joined, so a busy worker does not
// hold up the caller.
void JobQueue::PruneWorkers() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->thread->IsRunning()) {
            ++it;
        } else {
            (*it)->thread->Join();
            it = workers_.erase(it);
        }
    }
}

void JobQueue::StartWorker() {
    auto worker = std::make_unique<Worker>();
    Worker* w = worker.get();
    worker->thread = std::make_unique<Qub::Thread>([this, w] { WorkerMain(w); }, false);
    workers_.push_back(std::move(worker));
    w->thread->Resume();
}

void JobQueue::WakeWorkers() {
    {
        Qub::SingleLock hold(workerLock_);
        PruneWorkers();
        int live = 0;
        for (const auto& worker : workers_)
            if (!worker->exiting) ++live;
        bool stopping;
        {
            Qub::SingleLock holdQueue(queueLock_);
            stopping = stopping_;
        }
        if (live < kMaxWorkers && !stopping) StartWorker();
    }
    jobAvailable_.Set();
}

// Call with queueLock_ held. Main-thread jobs do not count, or they would keep an idle worker
// alive.
bool JobQueue::HasJobForWorkers() {
    for (const Job& job : pending_)
        if ((job.flags & kJobMainThreadOnly) == 0) return true;
    return false;
}

void JobQueue::WorkerMain(Worker* worker) {
    for (;;) {
        int left;
        while (RunOneJob(0, *this, left)) {
        }
        {
            Qub::SingleLock hold(queueLock_);
            if (stopping_) break;
        }
        if (jobAvailable_.Wait(kWorkerIdleMs)) continue;
        // Idle long enough. Leave under the worker lock, after a last look at
        // the queue, so that a job posted now starts a new worker.
        Qub::SingleLock holdWorkers(workerLock_);
        Qub::SingleLock holdQueue(queueLock_);
        if (!stopping_ && HasJobForWorkers()) continue;
        worker->exiting = true;
        break;
    }
}

void JobQueue::StopWorkers() {
    for (;;) {
        {
            Qub::SingleLock hold(workerLock_);
            PruneWorkers();
            if (workers_.empty()) return;
        }
        // The event is set on every round, with workerLock_ released, because a worker leaving
        // after an idle wait needs that lock to end.
        jobAvailable_.Set();
        Qub::Time::Delay(10);
    }
}

bool PostJob(std::unique_ptr<CXCallbackBase> callback, JobQueue& queue, int32_t flags, void* argument,
             KestroWorkerCallChain* chain) {
    bool async = (flags & kJobAsync) != 0;
    // A job that need not be async and is allowed here runs inline, so it neither waits behind the
    // queue nor depends on stopping_.
    if (!async && (flags & ThreadClass()) == 0) return InvokeJob(*callback, argument);
    JobCompletion completion;
    {
        Qub::SingleLock hold(queue.queueLock_);
        if (queue.stopping_) return false;
        queue.pending_.PushBack(
            JobQueue::Job{std::move(callback), argument, chain, flags, async ? nullptr : &completion});
    }
    if (flags & kJobMainThreadOnly) {
        if (!gMainThreadNoticeSent.exchange(true)) Qub::PostThreadMessage(GetMainThreadId(), kMainThreadJobMessage);
    } else {
        queue.WakeWorkers();
    }
    if (async) return true;
    // The main thread keeps running jobs meant for it while it waits, since
    // the awaited job may itself wait for one of them.
    bool onMain = IsMainThread();
    while (!completion.done.load()) {
        int left;
        if (!onMain || !RunOneJob(0, queue, left)) Qub::Time::Delay(1);
    }
    return !completion.cancelled.load() && !completion.failed.load();
}

bool RunOneJob(int32_t extraFlags, JobQueue& queue, int& pendingLeft) {
    int32_t threadClass = ThreadClass() | extraFlags;
    JobQueue::Job job;
    bool taken = false;
    bool passedOver = false;
    int pending;
    {
        Qub::SingleLock hold(queue.queueLock_);
        if (queue.stopping_) return false;
        pending = static_cast<int>(queue.pending_.Count());
        // Posters add under this lock and set the event afterwards, so a reset on an empty queue
        // cannot cancel the signal for a job still waiting.
        if (pending == 0) queue.jobAvailable_.Reset();
        for (auto it = queue.pending_.Begin(); !it.AtEnd(); ++it) {
            // For a worker, a queue of one main-thread job and one ordinary job yields the second;
            // the first stays in place.
            if ((it->flags & threadClass) == 0) {
                job = std::move(*it);
                queue.pending_.Erase(it);
                taken = true;
                break;
            }
            passedOver = true;
        }
    }
    if (passedOver && IsMainThread()) queue.WakeWorkers();
    if (!taken) return false;
    // Restored afterwards, so nested drains add their exclusions and take off only their own.
    int32_t outerDrainFlags = tDrainFlags;
    tDrainFlags |= extraFlags;
    bool succeeded = InvokeJob(*job.callback, job.argument);
    tDrainFlags = outerDrainFlags;
    // Destroyed before done is set, so whatever the callback holds is released by the time the
    // poster goes on.
    job.callback.reset();
    if (job.completion) {
        if (!succeeded) job.completion->failed.store(true);
        job.completion->done.store(true);  // the poster may return at once: touch it no more
    }
    pendingLeft = pending - 1;
    return true;
}

int RunNextJob(int32_t extraFlags, JobQueue& queue) {
    int left = 0;
    return RunOneJob(extraFlags, queue, left) ? left : 0;
}

void JobQueueShutdown(JobQueue& queue) {
    {
        Qub::SingleLock hold(queue.queueLock_);
        queue.stopping_ = true;
        while (!queue.pending_.IsEmpty()) {
            JobQueue::Job job = std::move(*queue.pending_.Begin());
            queue.pending_.Erase(queue.pending_.Begin());
            // A chain's callback refers to the chain, so it goes before Abandon releases the gate
            // that the chain's destructor waits on.
            job.callback.reset();
            if (job.chain) job.chain->Abandon();
            if (job.completion) {
                job.completion->cancelled.store(true);
                job.completion->done.store(true);
            }
        }
    }
    queue.StopWorkers();
}

KestroWorkerCallChain::~KestroWorkerCallChain() { WaitUntilDone(); }

void KestroWorkerCallChain::AddCall(int32_t flags, std::unique_ptr<CXCallbackBase> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    // kJobAsync makes PostJob queue the call in every case; run inline, each call would nest
    // inside the one before.
    calls_.push_back(Call{flags | kJobAsync, std::move(callback)});
}

void KestroWorkerCallChain::Start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (calls_.empty()) return;
    }
    // The gate is held for the whole run and released by RunNext at the end or by Abandon, so a
    // second Start waits for the first run.
    gate_.Acquire();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = false;
        running_ = true;
    }
    RunNext();
}

void KestroWorkerCallChain::RunNext() {
    int32_t flags;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (calls_.empty()) {
            running_ = false;
            gate_.Release();
            return;
        }
        // Only the flags are read; RunCall takes the call off the list. mutex_ is released before
        // PostJob, which takes queueLock_.
        flags = calls_.front().flags;
    }
    auto callback = std::make_unique<CXCallbackCPPVoidPtr<KestroWorkerCallChain>>(this, &KestroWorkerCallChain::RunCall);
    if (!PostJob(std::move(callback), *queue_, flags, nullptr, this)) Abandon();
}

void KestroWorkerCallChain::RunCall(void*) {
    Call call;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call = std::move(calls_.front());
        calls_.pop_front();
    }
    // Runs without mutex_, so the call may itself use AddCall. A failure is recorded, but the
    // chain goes on.
    if (!InvokeJob(*call.callback, nullptr)) {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
    }
    call.callback.reset();
    RunNext();
}

void KestroWorkerCallChain::Abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
    failed_ = true;
    running_ = false;
    gate_.Release();
}

void KestroWorkerCallChain::WaitUntilDone() {
    for (;;) {
        if (gate_.TryAcquire()) {
            gate_.Release();
            return;
        }
        int left;
        // The chain may be waiting for this very thread, for instance with a main-thread call, so
        // it runs queued jobs meanwhile.
        if (!RunOneJob(0, *queue_, left)) Qub::Time::Delay(10);
    }
}

bool KestroWorkerCallChain::Failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

bool KestroWorkerCallChain::IsRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}
