#include "net/download_task.h"

#include <chrono>
#include <semaphore>

#include "base/file_utils.h"
#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/qstring.h"
#include "net/download_manager.h"
#include "net/ftp_connection.h"
#include "net/http_connection.h"
#include "net/ssl_transport.h"

namespace {

// HTTP and HTTPS downloads share ten slots, FTP downloads have five, in the
// whole process; further downloads wait for one.
std::counting_semaphore<10> gHttpSlots(10);
std::counting_semaphore<5> gFtpSlots(5);
// Attempts of an HTTPS request that the server answered with a failure.
constexpr int kHttpsAttempts = 12;
// Longest extension a local file takes from its URL.
constexpr size_t kMaxExtension = 16;
constexpr auto kSlotPoll = std::chrono::milliseconds(100);

std::atomic<DownloadTask::FileUrlResolver> gFileUrlResolver{nullptr};

// Holds one download slot for its scope; a cancelled task stops waiting.
template <class Semaphore>
class SlotHold {
public:
    SlotHold(Semaphore& slots, const DownloadTask& task) : slots_(slots) {
        while (!task.IsCancelled())
            if (slots_.try_acquire_for(kSlotPoll)) {
                held_ = true;
                break;
            }
    }
    ~SlotHold() {
        if (held_) slots_.release();
    }
    SlotHold(const SlotHold&) = delete;
    SlotHold& operator=(const SlotHold&) = delete;
    bool Held() const { return held_; }

private:
    Semaphore& slots_;
    bool held_ = false;
};

// The text after the last '.' of the path's last component, when it is a
// short run of letters, digits, '_' and '-'; else empty. A '.' in first place
// of the path does not count.
std::string ExtensionOf(const UrlRecord& url) {
    std::string_view path(url.path);
    path = path.substr(0, path.find('?'));
    size_t slash = path.find_last_of("/\\");
    size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot < start) return std::string();
    std::string_view ext = path.substr(dot + 1);
    if (ext.size() > kMaxExtension) return std::string();
    for (char c : ext)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return std::string();
    return std::string(ext);
}

// The request target of a GET: the whole URL, without user name or password,
// which must never travel in a request line.
std::string GetTarget(const UrlRecord& url) {
    UrlRecord target = url;
    target.user[0] = '\0';
    target.password[0] = '\0';
    return UrlToString(target).c_str();
}

// A redirect is followed on the same connection only when it names the server
// that connection goes to: the same host and the same port.
bool SameServer(const UrlRecord& a, const UrlRecord& b) {
    return Qub::String(a.host).EqualsIgnoreCase(b.host) && DefaultPortForScheme(a) == DefaultPortForScheme(b);
}

std::string SchemeOf(const UrlRecord& url) {
    return url.scheme[0] ? Qub::String(url.scheme).ToLower().Std() : std::string("http");
}

}  // namespace

void DownloadTask::SetFileUrlResolver(FileUrlResolver resolver) { gFileUrlResolver.store(resolver); }

DownloadTask::DownloadTask(DownloadManager& manager, const UrlRecord& url, const SoupHandle& postForm, int32_t flags)
    : manager_(manager),
      postForm_(postForm),
      flags_(flags),
      url_(url),
      requestedUrl_(url),
      thread_([this] { Run(); }, false) {
    if (postForm_.GetTagCount() > 0 || url_.query[0]) flags_ = kNoCache;
    Prepare();
    thread_.Resume();
}

DownloadTask::~DownloadTask() {
    thread_.Join();
    SetCurrentConnection(nullptr);
    DeleteOwnFile();
}

std::string DownloadTask::Scheme() const { return SchemeOf(url_); }

void DownloadTask::Prepare() {
    std::string path;
    CreateTemporaryFilePath(Qub::PString(), manager_.DownloadFolder(), std::string(), ExtensionOf(url_), std::string(),
                            path);
    DeleteOwnFile();
    localPath_ = path;
    subst_ = Qub::PString();
    satisfied_ = false;
    usesCache_ = false;
    ownsLocalFile_ = false;
    state_ = kMade;
    if (!IsFetchableUrl(url_)) {
        state_ = kFailed;
        satisfied_ = true;
        return;
    }
    if (Scheme() == "file") {
        OpenFileUrl();
        satisfied_ = true;
        return;
    }
    // A task that may not use the cache does not write it either: its
    // download is nobody else's, and must not replace a cached copy.
    if (flags_ & (kNoCache | kDoNotKeep)) {
        ownsLocalFile_ = true;
        state_ = kToDownload;
        return;
    }
    usesCache_ = true;
    Qub::SingleLock hold(manager_.Lock());
    int32_t state = kToDownload;
    if (manager_.Cache().Lookup(url_, localPath_, state)) {
        satisfied_ = true;
    } else {
        manager_.Cache().Store(url_, localPath_, false);
    }
    state_ = state;
}

void DownloadTask::DeleteOwnFile() {
    if (ownsLocalFile_ && !localPath_.empty()) Qub::File::Unlink(localPath_);
    ownsLocalFile_ = false;
}

void DownloadTask::OpenFileUrl() {
    if (!Qub::String(url_.host).EqualsIgnoreCase("kestro")) {
        state_ = kFailed;
        return;
    }
    std::string path(url_.path);
    if (IsCachePath(path)) {
        // The local cache folder, relative to the current folder; never outside it.
        path = path.substr(1);
        if (Qub::Path::ClimbsOut(path)) {
            state_ = kFailed;
            return;
        }
        localPath_ = path;
    } else {
        FileUrlResolver resolver = gFileUrlResolver.load();
        Qub::PString subst;
        if (!resolver || !resolver(url_, subst, path)) {
            state_ = kFailed;
            return;
        }
        subst_ = subst;
        localPath_ = path;
    }
    Qub::File file;
    bool opened = subst_.IsEmpty() ? file.Open(localPath_, Qub::File::kRead)
                                   : file.Open(std::string(subst_.View()), localPath_, Qub::File::kRead);
    if (!opened || file.Size() <= 0) {
        error_ = kErrorFileUrl;
        state_ = kFailed;
        return;
    }
    state_ = kDone;
}

void DownloadTask::Run() {
    for (int redirects = 0;; ++redirects) {
        if (satisfied_ && state_ != kIncompleteCopy) break;
        UrlRecord target;
        if (Download(target) == Outcome::kFinished) break;
        if (redirects >= kMaxRedirects || cancelled_ || SchemeOf(target) == "file") {
            // A server may not send the program to its own files.
            state_ = kFailed;
            break;
        }
        Retarget(target);
    }
    if (state_ != kDone) state_ = kFailed;
}

DownloadTask::Outcome DownloadTask::Download(UrlRecord& target) {
    std::string scheme = Scheme();
    if (scheme == "ftp" && !manager_.HasFtpProxy()) {
        SlotHold slot(gFtpSlots, *this);
        if (slot.Held()) DownloadFtp();
        return Outcome::kFinished;
    }
    if (scheme == "http" || scheme == "ftp") {
        SlotHold slot(gHttpSlots, *this);
        return slot.Held() ? DownloadHttp(target) : Outcome::kFinished;
    }
    if (scheme == "https") {
        SlotHold slot(gHttpSlots, *this);
        return slot.Held() ? DownloadHttps(target) : Outcome::kFinished;
    }
    return Outcome::kFinished;
}

DownloadTask::Outcome DownloadTask::DownloadHttp(UrlRecord& target) {
    HTTPConnection* connection = nullptr;
    bool answered = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        connection = manager_.GetHTTPConnection(*this);
        if (!connection->Transport()) {
            bool viaFtpProxy = Scheme() == "ftp";
            const std::string& proxyHost = viaFtpProxy ? manager_.FtpProxyHost() : manager_.HttpProxyHost();
            uint16_t proxyPort = viaFtpProxy ? manager_.FtpProxyPort() : manager_.HttpProxyPort();
            // Through a proxy the request goes to the proxy as a plain connection, no tunnel.
            NetTransport* transport =
                proxyHost.empty() ? new TCPTransport(url_.host, static_cast<uint16_t>(DefaultPortForScheme(url_)))
                                  : new TCPTransport(proxyHost, proxyPort);
            connection->AttachTransport(transport);
            if (transport->Error() != kTransportOk) {
                error_ = kErrorConnect;
                state_ = kFailed;
                delete connection;
                return Outcome::kFinished;
            }
        }
        SetCurrentConnection(connection);
        if (cancelled_) break;
        if (postForm_.GetTagCount() > 0)
            connection->SendMultipartPost(UrlRequestTarget(url_).c_str(), postForm_);
        else
            connection->SendGet(nullptr, GetTarget(url_));
        answered = connection->ReadResponseHeader();
        // A kept-alive connection that the server had closed: once more on another.
        if (answered || connection->status != HTTPConnection::kNoResponse || attempt > 0) break;
        ReleaseConnection(0);
    }
    bool received = answered && connection->ReceiveToFile(localPath_);
    if (answered && FollowRedirects(*connection, "http", received, target) == Outcome::kRedirected)
        return Outcome::kRedirected;
    if (received) {
        if (usesCache_) {
            Qub::SingleLock hold(manager_.Lock());
            manager_.Cache().Store(url_, localPath_, true);
        }
        state_ = kDone;
    } else {
        FailWithConnectionError();
    }
    ReleaseConnection(2);
    return Outcome::kFinished;
}

DownloadTask::Outcome DownloadTask::DownloadHttps(UrlRecord& target) {
    HTTPConnection* connection = nullptr;
    bool answered = false;
    for (int attempt = 1;; ++attempt) {
        connection = manager_.GetHTTPConnection(*this);
        SetCurrentConnection(connection);
        // The handshake runs outside the task lock, so that a cancel is never
        // held up by it; the cancel is seen just after.
        if (!connection->Transport())
            connection->AttachTransport(new SSLTransport(url_.host, static_cast<uint16_t>(DefaultPortForScheme(url_)),
                                                         manager_.HttpProxyHost(), manager_.HttpProxyPort()));
        if (cancelled_) break;
        if (postForm_.GetTagCount() > 0)
            connection->SendMultipartPost(UrlRequestTarget(url_).c_str(), postForm_);
        else
            connection->SendGet(nullptr, GetTarget(url_));
        answered = connection->ReadResponseHeader();
        // A server that could not be reached is not asked again; one that
        // answered with a failure is, up to the attempt limit.
        int32_t transportError = connection->TransportError();
        bool unreachable = transportError == kTransportProxyFailed || transportError == kTransportConnectFailed;
        if (answered || attempt >= kHttpsAttempts || unreachable || cancelled_) break;
        ReleaseConnection(2);
    }
    bool received = answered && connection->ReceiveToFile(localPath_);
    if (answered && FollowRedirects(*connection, "https", received, target) == Outcome::kRedirected)
        return Outcome::kRedirected;
    if (received)
        state_ = kDone;
    else
        FailWithConnectionError();
    ReleaseConnection(2);
    return Outcome::kFinished;
}

DownloadTask::Outcome DownloadTask::FollowRedirects(HTTPConnection& connection, const char* scheme, bool& received,
                                                    UrlRecord& target) {
    for (int followed = 0; connection.status == HTTPConnection::kRedirect; ++followed) {
        UrlRecord moved;
        bool whole = ParseWholeUrl(connection.location.View(), moved);
        CompleteUrlFromBase(moved, url_);
        // A secure request is never sent on in the clear.
        bool downgrade = std::string_view(scheme) == "https" && SchemeOf(moved) != "https";
        if (followed >= kMaxRedirects || !whole || downgrade || !IsFetchableUrl(moved)) {
            received = false;
            return Outcome::kFinished;
        }
        if (SchemeOf(moved) != scheme || !SameServer(moved, url_)) {
            ReleaseConnection(0);
            target = moved;
            return Outcome::kRedirected;
        }
        connection.SendGet(nullptr, GetTarget(moved));
        received = connection.ReadResponseHeader() && connection.ReceiveToFile(localPath_);
    }
    // Only the body of a success is the resource; a redirect's or an error's is not.
    received = received && connection.status == HTTPConnection::kSuccess;
    return Outcome::kFinished;
}

void DownloadTask::DownloadFtp() {
    FTPConnection* connection = manager_.GetFTPConnection(*this);
    if (!connection) return;
    SetCurrentConnection(connection);
    int64_t offset = 0;
    if (state_ == kIncompleteCopy) {
        Qub::SingleLock hold(manager_.Lock());
        offset = manager_.Cache().GetCachedFileSize(url_);
    }
    if (!cancelled_ && connection->Retrieve(offset, url_.path, localPath_))
        state_ = kDone;
    else
        FailWithConnectionError();
    ReleaseConnection(1);
}

void DownloadTask::FailWithConnectionError() {
    {
        Qub::SingleLock hold(lock_);
        if (currentConnection_) error_ = currentConnection_->TransportError();
    }
    state_ = kFailed;
}

void DownloadTask::Retarget(const UrlRecord& target) {
    {
        Qub::SingleLock hold(manager_.Lock());
        url_ = target;
        postForm_.Clear();  // the new request is a GET
    }
    SetCurrentConnection(nullptr);
    Prepare();
}

void DownloadTask::SetCurrentConnection(NetConnection* connection) {
    NetConnection* old;
    {
        Qub::SingleLock hold(lock_);
        old = currentConnection_;
        currentConnection_ = connection;
    }
    if (old != connection) delete old;
}

void DownloadTask::ReleaseConnection(int mode) {
    NetConnection* connection;
    {
        Qub::SingleLock hold(lock_);
        connection = currentConnection_;
        currentConnection_ = nullptr;
    }
    if (!connection) return;
    if (connection->responseLength > 0) totalSize_ = connection->responseLength;
    // Pooling takes the manager lock, so it happens after the task lock is given up.
    if (state_ == kDone && mode == 1)
        manager_.PoolFtpConnection(static_cast<FTPConnection*>(connection));
    else if (state_ == kDone && mode == 2)
        manager_.PoolHttpConnection(static_cast<HTTPConnection*>(connection));
    else
        delete connection;
}

void DownloadTask::Cancel() {
    int32_t state = state_;
    if (state == kDone || state == kFailed) return;
    cancelled_ = true;
    Qub::SingleLock hold(lock_);
    if (currentConnection_) currentConnection_->Close();
}

bool DownloadTask::IsDone() const { return state_ == kDone || !thread_.IsRunning(); }

int32_t DownloadTask::GetError() const {
    if (cancelled_) return kErrorCancelled;
    if (state_ != kFailed) return 0;
    return error_ != 0 ? error_.load() : kErrorUnknown;
}

bool DownloadTask::GetResult(std::string& path, Qub::PString& subst) const {
    if (state_ != kDone) return false;
    path = localPath_;
    subst = subst_;
    return true;
}
