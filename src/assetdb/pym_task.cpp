/*
 * Runs a task's body on its own thread or inline on the caller's. The task owns the thread object,
 * and StopThread cancels and joins before releasing it.
 */
#include "assetdb/pym_task.h"

#include "assetdb/kuid_settings.h"

namespace {

constexpr uint64_t kTaskMinimumFreeBytes = 104857600;

}  // namespace

PymTask::PymTask() = default;

PymTask::~PymTask() { StopThread(); }

void PymTask::StopThread() {
    if (!thread_) return;
    Cancel();
    // The body ends before any part of the thread object goes.
    thread_->Join();
    thread_.reset();
}

bool PymTask::RunOnThread(std::unique_ptr<PymTaskThread> thread) {
    if (thread_ || !thread) return false;
    thread_ = std::move(thread);
    // Main uses task_, so it and running_ are set before Resume.
    thread_->task_ = this;
    running_ = true;
    thread_->Resume();
    return true;
}

PymTaskThread::PymTaskThread() : Qub::Thread([this] { Main(); }, false) {}

void PymTaskThread::Main() {
    threadId_ = Qub::Thread::GetCurrentId();
    Run();
    threadId_ = 0;
    // The task still holds the finished thread, so RunOnThread refuses another until StopThread
    // releases it.
    task_->running_ = false;
    task_->OnFinished();
}

// Unlike Main, this neither touches running_ nor calls OnFinished.
void PymTaskThread::RunInline(PymTask& task) {
    threadId_ = Qub::Thread::GetCurrentId();
    task_ = &task;
    Run();
    threadId_ = 0;
}

bool PymTaskThread::HasEnoughDiskSpace(const std::string& folder) {
    uint64_t bytes = 0;
    // Free space that cannot be determined counts as too little; exactly 104857600 bytes is
    // enough.
    return PymFreeDiskBytes(folder, bytes) && bytes >= kTaskMinimumFreeBytes;
}
