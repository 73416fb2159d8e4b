// DownloadTask: fetches the resource named by one URL into a local file on a
// thread of its own. Only the download manager makes and deletes tasks; it
// shares one task among the users of a URL. A task is satisfied at once when
// the cache holds a complete copy or the URL names a local file; otherwise
// its thread downloads over HTTP, HTTPS or FTP, follows redirects and leaves
// a state and an error code that its users poll.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "config/soup.h"
#include "engine/pstring.h"
#include "engine/thread.h"
#include "net/url_record.h"

class DownloadManager;
class HTTPConnection;
class NetConnection;

class DownloadTask {
public:
    enum State : int32_t {
        kMade = 0,
        kToDownload = 1,      // the cache holds nothing for the URL (or was not asked)
        kIncompleteCopy = 2,  // the cache holds a partial copy; FTP resumes from its length
        kDone = 3,            // the local file holds the resource
        kFailed = 4,
    };
    enum Error : int32_t {
        kErrorConnect = 1,      // connecting to the server or its proxy failed
        kErrorGeneral = 2,      // no more specific reason (bad file URL, unknown scheme, SSL set-up)
        kErrorLogin = 3,        // the FTP login was refused
        kErrorFileUrl = 4,      // a file URL's file cannot be opened or is empty
        kErrorCancelled = 5,    // cancelled, or the connection was closed
        kErrorNoTransport = 6,  // the download failed while its connection had no transport
        kErrorRead = 7,         // a read from the connection failed
        kErrorUnknown = 8,      // failed without a code (an HTTP error status, say)
    };
    enum Flags : int32_t {
        kNoCache = 1,    // do not look in the cache
        kDoNotKeep = 2,  // do not reuse or keep the task once finished
    };
    // Deletes the task's own temporary file: one that no cache entry keeps.
    void DeleteOwnFile();
    // Redirects that leave the server or the scheme, followed one after another at most.
    static constexpr int kMaxRedirects = 10;

    // Maps a file URL outside "/cache/" to a subst name and a path; false when it cannot.
    using FileUrlResolver = bool (*)(const UrlRecord& url, Qub::PString& subst, std::string& path);
    // Installs the resolver for every task; null (the default) refuses such URLs.
    static void SetFileUrlResolver(FileUrlResolver resolver);

    // Made by DownloadManager::GetTask only: decides the first state (cache,
    // file URL), then starts the thread. A post form or a query makes the
    // flags kNoCache whatever was given.
    DownloadTask(DownloadManager& manager, const UrlRecord& url, const SoupHandle& postForm, int32_t flags);
    // Only the manager deletes tasks; this waits for the thread.
    ~DownloadTask();
    DownloadTask(const DownloadTask&) = delete;
    DownloadTask& operator=(const DownloadTask&) = delete;

    // Asks a running download to stop: its connection is closed, so that a
    // read blocked in it returns.
    void Cancel();
    // Done (state 3), or the thread has ended.
    bool IsDone() const;
    // 5 when cancelled; 0 while the task has not failed; else its code (8 for none).
    int32_t GetError() const;
    // The local file and its subst name (empty for ordinary files) when done.
    bool GetResult(std::string& path, Qub::PString& subst) const;

    // The file that receives or holds the resource, also after a failure;
    // to be read once the task is done.
    const std::string& LocalPath() const { return localPath_; }
    int32_t GetState() const { return state_.load(); }
    bool IsCancelled() const { return cancelled_.load(); }
    bool IsSatisfied() const { return satisfied_.load(); }
    int32_t GetFlags() const { return flags_; }
    int32_t Users() const { return users_; }
    // The resource's size as its last connection reported it; for progress displays.
    int64_t TotalSize() const { return totalSize_.load(); }
    // The URL the task was made for: the key by which the manager finds it.
    const UrlRecord& RequestedUrl() const { return requestedUrl_; }
    // The URL being fetched (redirects change it); read under the manager lock.
    const UrlRecord& Url() const { return url_; }

private:
    friend class DownloadManager;

    enum class Outcome { kFinished, kRedirected };

    // The local file and the first state for url_, from the cache or the file URL.
    void Prepare();
    void OpenFileUrl();
    void Run();
    // Takes a download slot for the scheme and downloads; kRedirected with
    // the new URL in target when the resource has moved elsewhere.
    Outcome Download(UrlRecord& target);
    Outcome DownloadHttp(UrlRecord& target);
    Outcome DownloadHttps(UrlRecord& target);
    void DownloadFtp();
    // Follows redirects that stay on the connection's scheme and server, on
    // the same connection; kRedirected with the new URL in target when one
    // leaves them. received tells whether the resource's body came.
    Outcome FollowRedirects(HTTPConnection& connection, const char* scheme, bool& received, UrlRecord& target);
    // Restarts the task on the URL a redirect names.
    void Retarget(const UrlRecord& target);
    void SetCurrentConnection(NetConnection* connection);
    // Hands the current connection back: mode 1 to the FTP pool, 2 to the
    // HTTP pool (both only after success), 0 (or any failure) deletes it.
    void ReleaseConnection(int mode);
    // The transport error of the current connection as the task's error (6
    // without a transport), and the task failed.
    void FailWithConnectionError();
    // The scheme of url_, "http" when empty, lower-cased.
    std::string Scheme() const;

    DownloadManager& manager_;
    std::atomic<int32_t> state_{kMade};
    std::atomic<int32_t> error_{kErrorGeneral};
    std::string localPath_;
    Qub::PString subst_;
    int32_t users_ = 1;  // under the manager lock
    std::atomic<bool> cancelled_{false};
    Qub::CriticalSection lock_;  // guards currentConnection_
    NetConnection* currentConnection_ = nullptr;
    std::atomic<int64_t> totalSize_{0};
    SoupHandle postForm_;
    std::atomic<bool> satisfied_{false};
    // The task looks in and writes to the cache (no flags, not a file URL).
    bool usesCache_ = false;
    // Its result was refused by a user; under the manager lock.
    bool discarded_ = false;
    // localPath_ is a temporary file of the task's own, not a cached or local file.
    bool ownsLocalFile_ = false;
    int32_t flags_;
    UrlRecord url_;
    const UrlRecord requestedUrl_;
    Qub::Thread thread_;
};
