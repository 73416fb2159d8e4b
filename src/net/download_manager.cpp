#include "net/download_manager.h"

DownloadManager* gDownloadManager = nullptr;

void DownloadManager::ReleaseTask(DownloadTask* task) {
    Qub::SingleLock hold(lock_);
    if (task->users_ > 0) --task->users_;
}

void DownloadManager::PurgeCache() {
    Qub::SingleLock hold(lock_);
    cache_.RemoveAll();
}

void ReleaseDownloadTask(DownloadTask*& task) {
    if (task && gDownloadManager) gDownloadManager->ReleaseTask(task);
    task = nullptr;
}
