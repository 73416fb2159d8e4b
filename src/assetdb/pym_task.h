// Long-running tasks of the asset database: a results log that also takes
// progress, a title and status texts (which a user interface would show; this
// program shows none), and the task thread that runs a task's body, either on
// a thread of its own or inline on the thread that asks for it. This program
// runs every task inline.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/results_log.h"
#include "engine/thread.h"

class PymTaskThread;

class PymTask : public ResultsLog {
public:
    PymTask();
    // StopThread, before the log goes.
    ~PymTask() override;
    PymTask(const PymTask&) = delete;
    PymTask& operator=(const PymTask&) = delete;

    // Progress as a fraction from 0 to 1.
    virtual void SetProgress(float) {}
    virtual void SetTitle(const std::string&) {}
    virtual void SetStatusText(const std::string&) {}
    // Called on the task thread once its body has ended and the task is no longer running.
    virtual void OnFinished() {}

    // May be called from any thread: every phase of the body stops at its next check.
    void Cancel() { cancelled_ = true; }
    bool IsCancelled() const { return cancelled_; }
    const std::atomic<bool>& CancelFlag() const { return cancelled_; }

    // Runs the thread's body on the thread; the task owns it from now on and
    // is running until the body ends. A task runs at most one thread: false,
    // nothing started, when it already has one.
    bool RunOnThread(std::unique_ptr<PymTaskThread> thread);
    bool IsRunning() const { return running_; }
    // Cancels the body of the task's thread, waits for it without limit and
    // deletes the thread. A derived task whose hooks the body calls does this
    // in its own destructor, while those hooks still stand.
    void StopThread();

private:
    friend class PymTaskThread;

    std::atomic<bool> cancelled_{false};
    std::atomic<bool> running_{false};
    std::unique_ptr<PymTaskThread> thread_;
};

// The body of a task (Run) and the thread that runs it. The thread is made
// with its entry but not started; PymTask::RunOnThread starts it, and the
// task that owns it waits for the body before it deletes the thread.
class PymTaskThread : public Qub::Thread {
public:
    PymTaskThread();
    virtual ~PymTaskThread() = default;

    // Runs the body on the calling thread, reporting into the task.
    void RunInline(PymTask& task);
    // True when at least 100 MiB are available to the caller on the volume
    // of the folder; false when fewer are, or when the volume cannot be asked.
    virtual bool HasEnoughDiskSpace(const std::string& folder);

    // Operating-system id of the thread running the body; 0 while none does.
    int32_t ThreadId() const { return threadId_; }

protected:
    virtual void Run() {}
    PymTask& Task() { return *task_; }

private:
    friend class PymTask;
    // The thread's entry: the body, then the task is told it finished.
    void Main();

    std::atomic<int32_t> threadId_{0};
    PymTask* task_ = nullptr;
};
