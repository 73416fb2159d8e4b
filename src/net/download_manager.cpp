/*
 * Moves download tasks between two lists: GetTask puts a task on the active list and hands it out,
 * ReleaseTask lowers its user count, and a later Update takes it off and either keeps it for reuse
 * or deletes it. Connections make a similar round trip: they are taken out of a pool for one task
 * and come back through the Pool methods. Lists and pools change under the manager lock, while
 * deleting tasks, probing connections and logging in happen outside it, since these can wait on
 * threads or servers. Without calls to Update, done tasks stay on the active list.
 */
#include "net/download_manager.h"

#include <algorithm>

#include "engine/file_path.h"
#include "engine/process.h"
#include "engine/qstring.h"
#include "engine/qtime.h"
#include "net/ftp_connection.h"
#include "net/http_connection.h"

DownloadManager* gDownloadManager = nullptr;

namespace {

constexpr uint32_t kRetireWaitMs = 50;

// Fixed to an absolute path once, so a later change of the current folder does not move the cache.
std::string AbsoluteFolder(const std::string& folder) {
    if (folder.empty()) return Qub::Process::GetCwd();
    if (Qub::Path::IsAbsolute(folder)) return folder;
    return Qub::Path::Normalize(Qub::Path::Join(Qub::Process::GetCwd(), folder));
}

UrlRecord ServerPart(const UrlRecord& url) {
    UrlRecord server = url;
    server.path[0] = '\0';
    server.query[0] = '\0';
    return server;
}

bool IsFtpUrl(const UrlRecord& url) { return Qub::String(url.scheme).EqualsIgnoreCase("ftp"); }

// Erasing keeps the order, so index 0 stays the connection pooled longest ago, the one to evict.
// The caller owns what it gets.
template <class Connection>
Connection* TakeAt(std::vector<Connection*>& pool, size_t index) {
    Connection* connection = pool[index];
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(index));
    return connection;
}

}  // namespace

DownloadManager::DownloadManager(std::string downloadFolder) : cache_(AbsoluteFolder(downloadFolder)) {}

DownloadManager::~DownloadManager() {
    std::vector<DownloadTask*> tasks;
    {
        Qub::SingleLock hold(lock_);
        shuttingDown_ = true;
        tasks.swap(activeTasks_);
        tasks.insert(tasks.end(), finishedTasks_.begin(), finishedTasks_.end());
        finishedTasks_.clear();
    }
    // Must run without the lock: deleting a task waits for its thread, which may need the lock to
    // finish. The pools are emptied only afterwards, as a finishing task may still pool its
    // connection.
    Discard(tasks);
    Qub::SingleLock hold(lock_);
    for (HTTPConnection* connection : httpPool_) delete connection;
    for (FTPConnection* connection : ftpPool_) delete connection;
    httpPool_.clear();
    ftpPool_.clear();
}

void DownloadManager::SetHttpProxy(const std::string& host, uint16_t port) {
    Qub::SingleLock hold(lock_);
    httpProxyHost_ = host;
    httpProxyPort_ = port;
}

void DownloadManager::SetFtpProxy(const std::string& host, uint16_t port) {
    Qub::SingleLock hold(lock_);
    ftpProxyHost_ = host;
    ftpProxyPort_ = port;
}

bool DownloadManager::LoadCacheIndex() {
    Qub::SingleLock hold(lock_);
    return cache_.LoadIndex();
}

void DownloadManager::BeginShutdown() {
    Qub::SingleLock hold(lock_);
    shuttingDown_ = true;
}

// Matches the URL asked for, not Url(), which can differ from it. The caller holds the lock.
DownloadTask* DownloadManager::FindTask(std::vector<DownloadTask*>& list, const UrlRecord& url) {
    for (DownloadTask* task : list)
        if (!task->discarded_ && UrlRecordEquals(task->RequestedUrl(), url)) return task;
    return nullptr;
}

// Tries a kept task, then an active one, and makes a new one last. The look-up and the creation
// share one hold of the lock, so two threads asking for the same URL do not both create a task.
DownloadTask* DownloadManager::GetTask(const UrlRecord& url, int32_t flags, int32_t waitLimit,
                                       const SoupHandle& postForm) {
    lock_.Lock();
    DownloadTask* task = nullptr;
    for (int32_t waits = 0;; ++waits) {
        // With a waitLimit of 2 the look-ups run at waits 0, 1 and 2; if each finds a dying task,
        // that makes three pauses of 50 ms, and waits 3 gives null.
        if (shuttingDown_ || (waitLimit != -1 && waits > waitLimit)) break;
        if (postForm.GetTagCount() == 0) {
            if (!(flags & DownloadTask::kDoNotKeep)) {
                if (DownloadTask* finished = FindTask(finishedTasks_, url)) {
                    finishedTasks_.erase(std::find(finishedTasks_.begin(), finishedTasks_.end(), finished));
                    // Back on the active list, since Update retires tasks only from there; once
                    // released and retired it rejoins the finished list as the newest.
                    activeTasks_.push_back(finished);
                    ++finished->users_;
                    task = finished;
                    break;
                }
            }
            // A download still running is shared even under kDoNotKeep.
            DownloadTask* active = FindTask(activeTasks_, url);
            // A new download is wanted: a finished task waiting to be retired will not do.
            if (active && (flags & DownloadTask::kDoNotKeep) && active->GetState() == DownloadTask::kDone)
                active = nullptr;
            if (active) {
                if (!active->IsCancelled() && active->GetState() != DownloadTask::kFailed) {
                    ++active->users_;
                    task = active;
                    break;
                }
                // A dying task of that URL: wait until it has been retired. Any
                // thread retires it, as nothing else may run Update meanwhile.
                lock_.Unlock();
                // Update leaves a dying task alone while it has users, so a caller that still
                // holds one for this URL must release it first or, with waitLimit -1, may wait
                // without end.
                Update();
                Qub::Time::Delay(kRetireWaitMs);
                lock_.Lock();
                continue;
            }
        }
        task = new DownloadTask(*this, url, postForm, flags);
        activeTasks_.push_back(task);
        break;
    }
    lock_.Unlock();
    return task;
}

// Only counts down. A later Update may delete the task, so the caller must not use the pointer
// again.
void DownloadManager::ReleaseTask(DownloadTask* task) {
    Qub::SingleLock hold(lock_);
    if (task->users_ > 0) --task->users_;
}

void DownloadManager::Update() {
    std::vector<DownloadTask*> discard;
    {
        Qub::SingleLock hold(lock_);
        for (auto it = activeTasks_.begin(); it != activeTasks_.end();) {
            DownloadTask* task = *it;
            // A task without users still runs to its end; nothing cancels it here.
            if (task->users_ > 0 || !task->IsDone()) {
                ++it;
                continue;
            }
            it = activeTasks_.erase(it);
            std::string path;
            Qub::PString subst;
            // A successful kDoNotKeep task takes the else branch too, and loses its entries for
            // non-ftp URLs if it used the cache.
            if (!task->discarded_ && task->GetResult(path, subst) && !(task->GetFlags() & DownloadTask::kDoNotKeep)) {
                finishedTasks_.push_back(task);
                task->satisfied_ = true;
            } else {
                // The entries the task wrote go with their partial files; a
                // partial ftp file stays for a later resume. A discarded
                // task's entries went already; a newer task may own them now.
                if (task->usesCache_ && !task->discarded_) {
                    if (!IsFtpUrl(task->RequestedUrl())) cache_.Remove(task->RequestedUrl());
                    if (!IsFtpUrl(task->Url()) && !UrlRecordEquals(task->Url(), task->RequestedUrl()))
                        cache_.Remove(task->Url());
                }
                discard.push_back(task);
            }
        }
        if (finishedTasks_.size() > kMaxFinishedTasks) {
            // At most one kept task goes per call: 98 kept plus five newly retired make 103, and
            // three calls bring that back to 100. Its cached file stays. Kept tasks have no users,
            // as GetTask moves a reused one to the active list.
            discard.push_back(finishedTasks_.front());
            finishedTasks_.erase(finishedTasks_.begin());
        }
    }
    // Outside the lock: a task that is finishing may still need it.
    Discard(discard);
}

void DownloadManager::Discard(std::vector<DownloadTask*>& tasks) {
    // Cancelling all before deleting any lets the threads wind down together, so the wait is
    // nearer to the slowest one than to the sum.
    for (DownloadTask* task : tasks) task->Cancel();
    for (DownloadTask* task : tasks) delete task;  // waits for the thread
    tasks.clear();
}

void DownloadManager::PurgeCache() {
    Qub::SingleLock hold(lock_);
    cache_.RemoveAll();
}

void DownloadManager::DiscardResult(DownloadTask* task) {
    Qub::SingleLock hold(lock_);
    // Set even for a task that does not use the cache, so that FindTask skips it. Unlike Update,
    // this removes ftp files too: a damaged one is no base for a resume.
    task->discarded_ = true;
    if (!task->usesCache_) return;
    cache_.Remove(task->RequestedUrl());
    if (!UrlRecordEquals(task->Url(), task->RequestedUrl())) cache_.Remove(task->Url());
}

HTTPConnection* DownloadManager::GetHTTPConnection(DownloadTask& task) {
    HTTPConnection* found = nullptr;
    HTTPConnection* evicted = nullptr;
    UrlRecord key;
    {
        Qub::SingleLock hold(lock_);
        key = ServerPart(task.Url());
        for (size_t i = 0; i < httpPool_.size(); ++i)
            if (UrlRecordEquals(httpPool_[i]->url, key)) {
                found = TakeAt(httpPool_, i);
                break;
            }
        if (!found && httpPool_.size() >= kMaxIdleHttpConnections) evicted = TakeAt(httpPool_, 0);
    }
    delete evicted;
    if (found) {
        // The connection is out of the pool, so no other task can take it while it is probed
        // without the lock. If it is dead a new one is made; other pooled ones are not tried.
        if (!found->closed) found->CheckAlive();
        if (!found->closed) return found;
        delete found;
    }
    HTTPConnection* connection = new HTTPConnection;
    // Later look-ups compare this server part, so a URL with its path left in would not match.
    connection->url = key;
    return connection;
}

FTPConnection* DownloadManager::GetFTPConnection(DownloadTask& task) {
    UrlRecord url;
    FTPConnection* found = nullptr;
    FTPConnection* evicted = nullptr;
    {
        Qub::SingleLock hold(lock_);
        url = task.Url();
        uint16_t port = static_cast<uint16_t>(DefaultPortForScheme(url));
        for (size_t i = 0; i < ftpPool_.size(); ++i) {
            FTPConnection* c = ftpPool_[i];
            NetTransport* control = c->Transport();
            // An ftp session stays logged in as one user, so name and password must match exactly,
            // but the host in any letter case.
            if (control && Qub::String(control->Host()).EqualsIgnoreCase(url.host) && control->Port() == port &&
                c->LoginUser() == url.user && c->LoginPassword() == url.password) {
                found = TakeAt(ftpPool_, i);
                break;
            }
        }
        if (!found && ftpPool_.size() >= kMaxIdleFtpConnections) evicted = TakeAt(ftpPool_, 0);
    }
    delete evicted;
    if (found) {
        found->CheckAlive();
        if (!found->IsBroken()) return found;
        delete found;
    }
    // Connecting and logging in talk to the server: never under the manager lock.
    FTPConnection* connection = new FTPConnection;
    connection->AttachTransport(new TCPTransport(url.host, static_cast<uint16_t>(DefaultPortForScheme(url))));
    // Login is tried only once the transport has opened without error.
    int32_t error = connection->TransportError() != kTransportOk ? DownloadTask::kErrorConnect
                    : !connection->Login(url.user, url.password) ? DownloadTask::kErrorLogin
                                                                 : 0;
    if (error == 0) return connection;
    delete connection;
    task.error_ = error;
    task.state_ = DownloadTask::kFailed;
    return nullptr;
}

void DownloadManager::PoolHttpConnection(HTTPConnection* connection) {
    if (connection->closed) {
        delete connection;
        return;
    }
    HTTPConnection* evicted = nullptr;
    {
        Qub::SingleLock hold(lock_);
        if (httpPool_.size() >= kMaxIdleHttpConnections) evicted = TakeAt(httpPool_, 0);
        httpPool_.push_back(connection);
    }
    delete evicted;
}

// The connection's state is not checked here; GetFTPConnection does that when it takes one out.
void DownloadManager::PoolFtpConnection(FTPConnection* connection) {
    FTPConnection* evicted = nullptr;
    {
        Qub::SingleLock hold(lock_);
        if (ftpPool_.size() >= kMaxIdleFtpConnections) evicted = TakeAt(ftpPool_, 0);
        ftpPool_.push_back(connection);
    }
    delete evicted;
}

// Includes done tasks that Update has not retired yet.
size_t DownloadManager::ActiveTaskCount() {
    Qub::SingleLock hold(lock_);
    return activeTasks_.size();
}

size_t DownloadManager::FinishedTaskCount() {
    Qub::SingleLock hold(lock_);
    return finishedTasks_.size();
}

size_t DownloadManager::IdleHttpConnectionCount() {
    Qub::SingleLock hold(lock_);
    return httpPool_.size();
}

size_t DownloadManager::IdleFtpConnectionCount() {
    Qub::SingleLock hold(lock_);
    return ftpPool_.size();
}

// Clearing the caller's pointer keeps a second call from counting the same user off twice.
void ReleaseDownloadTask(DownloadTask*& task) {
    if (task && gDownloadManager) gDownloadManager->ReleaseTask(task);
    task = nullptr;
}
