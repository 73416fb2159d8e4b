// The download manager: the one process-wide owner of download tasks. It
// hands out tasks by URL so that the users of one URL share one download,
// retires finished tasks and keeps the last successful ones for reuse,
// keeps HTTP and FTP connections open between tasks, and keeps the download
// cache. It is reached through gDownloadManager, which this program never
// sets: every user checks it and does nothing without one.
//
// One recursive lock guards the task lists, the pools, the cache and every
// task's URL. Callers of GetTask and Update do not hold it. A task's own
// lock is never held while the manager lock is taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/soup.h"
#include "engine/pstring.h"
#include "engine/thread.h"
#include "net/download_cache.h"
#include "net/download_task.h"
#include "net/url_record.h"

class FTPConnection;
class HTTPConnection;

class DownloadManager {
public:
    static constexpr size_t kMaxFinishedTasks = 100;
    static constexpr size_t kMaxIdleHttpConnections = 10;
    static constexpr size_t kMaxIdleFtpConnections = 5;

    // downloadFolder: where downloads and the cache lie; empty for the
    // current folder. The cache index is not read until LoadCacheIndex.
    explicit DownloadManager(std::string downloadFolder = std::string());
    // Shuts down: hands out nothing more, cancels every task and waits for it.
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // Proxies for http and https downloads, and for ftp URLs (which then go
    // through the HTTP download); an empty host for none. Set before the
    // first task is made.
    void SetHttpProxy(const std::string& host, uint16_t port);
    void SetFtpProxy(const std::string& host, uint16_t port);
    bool LoadCacheIndex();
    // From now on GetTask gives null.
    void BeginShutdown();

    // The task for the URL, shared with its other users, with one user added;
    // null while shutting down, or when a dying task of that URL has not gone
    // after waitLimit waits (-1: no limit). Flag kDoNotKeep: a new task, not
    // kept for reuse once finished. A post form always makes a task of its own.
    DownloadTask* GetTask(const UrlRecord& url, int32_t flags, int32_t waitLimit,
                          const SoupHandle& postForm = SoupHandle());
    // One user less; the task goes at a later Update.
    void ReleaseTask(DownloadTask* task);
    // Retires finished tasks without users: successful ones are kept for
    // reuse (the oldest beyond 100 goes), the others are deleted.
    void Update();
    // Removes every cache entry and its cached file.
    void PurgeCache();
    // For a finished task whose result its user found unusable (a damaged
    // file): the cache entry and cached file of its URLs go at once, and the
    // task is handed to no one else and deleted once retired, so that the
    // next request for the URL downloads it anew.
    void DiscardResult(DownloadTask* task);

    // A pooled connection to the task's server that still answers, or a new
    // one without a transport (the caller opens it).
    HTTPConnection* GetHTTPConnection(DownloadTask& task);
    // A pooled connection to the task's server logged in with its URL's
    // credentials, or a new one logged in; null (the task failed with 1 or 3)
    // when the connection or the login fails.
    FTPConnection* GetFTPConnection(DownloadTask& task);
    // Idle connections of successful tasks, appended to their pools.
    void PoolHttpConnection(HTTPConnection* connection);
    void PoolFtpConnection(FTPConnection* connection);

    const std::string& HttpProxyHost() const { return httpProxyHost_; }
    uint16_t HttpProxyPort() const { return httpProxyPort_; }
    bool HasFtpProxy() const { return !ftpProxyHost_.empty(); }
    const std::string& FtpProxyHost() const { return ftpProxyHost_; }
    uint16_t FtpProxyPort() const { return ftpProxyPort_; }
    const std::string& DownloadFolder() const { return cache_.Folder(); }

    // The cache, to be used under Lock().
    DownloadCache& Cache() { return cache_; }
    Qub::CriticalSection& Lock() { return lock_; }

    size_t ActiveTaskCount();
    size_t FinishedTaskCount();
    size_t IdleHttpConnectionCount();
    size_t IdleFtpConnectionCount();

private:
    DownloadTask* FindTask(std::vector<DownloadTask*>& list, const UrlRecord& url);
    // Cancels each task, waits for its thread and deletes it; called without the lock.
    static void Discard(std::vector<DownloadTask*>& tasks);

    Qub::CriticalSection lock_;  // recursive: cache operations nest in task operations
    std::vector<DownloadTask*> activeTasks_;
    std::string httpProxyHost_;
    uint16_t httpProxyPort_ = 0;
    std::string ftpProxyHost_;
    uint16_t ftpProxyPort_ = 0;
    bool shuttingDown_ = false;
    std::vector<DownloadTask*> finishedTasks_;  // oldest first
    DownloadCache cache_;
    std::vector<FTPConnection*> ftpPool_;
    std::vector<HTTPConnection*> httpPool_;
};

// The process-wide manager; null in this program.
extern DownloadManager* gDownloadManager;

// Releases the task through the manager when both exist, and forgets it.
void ReleaseDownloadTask(DownloadTask*& task);
