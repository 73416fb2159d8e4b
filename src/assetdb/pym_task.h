// Long-running tasks of the asset database: a results log that also takes
// progress, a title and status texts (which a user interface would show; this
// program shows none), and the runner of a task's body. This program runs
// every task inline on the thread that asks for it.
#pragma once

#include <atomic>
#include <string>

#include "base/results_log.h"

class PymTask : public ResultsLog {
public:
    PymTask() = default;
    PymTask(const PymTask&) = delete;
    PymTask& operator=(const PymTask&) = delete;

    // Progress as a fraction from 0 to 1.
    virtual void SetProgress(float) {}
    virtual void SetTitle(const std::string&) {}
    virtual void SetStatusText(const std::string&) {}

    // May be called from any thread: every phase of the body stops at its next check.
    void Cancel() { cancelled_ = true; }
    bool IsCancelled() const { return cancelled_; }
    const std::atomic<bool>& CancelFlag() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
};

// Runs a task's body (Run), reporting into the task.
class PymTaskThread {
public:
    virtual ~PymTaskThread() = default;

    // Runs the body on the calling thread.
    void RunInline(PymTask& task);

protected:
    virtual void Run() {}
    PymTask& Task() { return *task_; }

private:
    PymTask* task_ = nullptr;
};
