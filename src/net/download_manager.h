// The download manager: the one process-wide owner of download tasks and of
// the download cache. It is reached through gDownloadManager, which this
// program never sets: every user checks it and does nothing without one.
#pragma once

#include <cstdint>

#include "engine/thread.h"
#include "net/download_cache.h"
#include "net/url_record.h"

// A download of one URL, shared by its users through the manager.
class DownloadTask {
public:
    explicit DownloadTask(const UrlRecord& url) : requestedUrl_(url) {}
    DownloadTask(const DownloadTask&) = delete;
    DownloadTask& operator=(const DownloadTask&) = delete;

    // The URL the task was made for, by which the manager finds it.
    const UrlRecord& RequestedUrl() const { return requestedUrl_; }
    int32_t Users() const { return users_; }

private:
    friend class DownloadManager;
    UrlRecord requestedUrl_;
    int32_t users_ = 1;
};

class DownloadManager {
public:
    // downloadFolder: where cached files lie; empty for the current folder.
    explicit DownloadManager(std::string downloadFolder = std::string()) : cache_(std::move(downloadFolder)) {}
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // One user less; a task without users is retired by the manager later.
    void ReleaseTask(DownloadTask* task);
    // Removes every cache entry and its cached file.
    void PurgeCache();

    // The cache, to be used under Lock().
    DownloadCache& Cache() { return cache_; }
    Qub::CriticalSection& Lock() { return lock_; }

private:
    Qub::CriticalSection lock_;  // recursive: cache operations nest in task operations
    DownloadCache cache_;
};

// The process-wide manager; null in this program.
extern DownloadManager* gDownloadManager;

// Releases the task through the manager when both exist, and forgets it.
void ReleaseDownloadTask(DownloadTask*& task);
