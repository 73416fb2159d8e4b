#include "net/download_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/soup_file.h"
#include "engine/file_path.h"
#include "engine/process.h"
#include "engine/qtime.h"
#include "net/ftp_connection.h"
#include "net/http_connection.h"
#include "net/net_test_support.h"
#include "net/net_test_tls.h"

namespace {

namespace fs = std::filesystem;
using nettest::HttpRequest;
using nettest::HttpResponse;
using nettest::LoopbackServer;
using nettest::PeerSocket;
using nettest::TempFolder;

UrlRecord Url(const std::string& text) {
    UrlRecord url;
    ParseUrl(text, url);
    return url;
}

// Waits until the task is done; false after 10 s.
bool WaitDone(DownloadTask* task) {
    for (int i = 0; i < 1000; ++i) {
        if (task->IsDone()) return true;
        Qub::Time::Delay(10);
    }
    return false;
}

std::string ResultPath(DownloadTask* task) {
    std::string path;
    Qub::PString subst;
    return task->GetResult(path, subst) ? path : std::string();
}

// An HTTP server that answers each request with what respond gives (nothing:
// the connection is closed unanswered), keeping connections alive.
class HttpServer {
public:
    using Respond = std::function<std::string(const HttpRequest&)>;
    explicit HttpServer(Respond respond)
        : respond_(std::move(respond)), server_([this](PeerSocket& peer) { Serve(peer); }) {}

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(server_.Port()); }
    int Connections() const { return server_.Accepted(); }
    std::vector<std::string> RequestLines() {
        std::lock_guard<std::mutex> hold(mutex_);
        return lines_;
    }

private:
    void Serve(PeerSocket& peer) {
        HttpRequest request;
        while (nettest::ReadHttpRequest(peer, request)) {
            {
                std::lock_guard<std::mutex> hold(mutex_);
                lines_.push_back(request.RequestLine());
            }
            std::string reply = respond_(request);
            if (reply.empty() || !peer.Send(reply)) return;
        }
    }

    Respond respond_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    LoopbackServer server_;
};

class DownloadManagerTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = std::make_unique<DownloadManager>(folder_.Path()); }
    void TearDown() override {
        manager_.reset();
        SetSharedSSLContext(nullptr);
    }

    // The finished task, released and retired.
    DownloadTask* Fetch(const std::string& url, int32_t flags = 0) {
        DownloadTask* task = manager_->GetTask(Url(url), flags, -1);
        EXPECT_NE(task, nullptr);
        if (task) {
            EXPECT_TRUE(WaitDone(task)) << url;
        }
        return task;
    }
    void Retire(DownloadTask* task) {
        manager_->ReleaseTask(task);
        manager_->Update();
    }

    TempFolder folder_;
    std::unique_ptr<DownloadManager> manager_;
};

TEST_F(DownloadManagerTest, DownloadIsCachedSharedAndKept) {
    HttpServer server([](const HttpRequest&) { return HttpResponse("200 OK", "list body"); });
    std::string url = server.Base() + "/files/list.txt.gz";
    DownloadTask* first = manager_->GetTask(Url(url), 0, -1);
    DownloadTask* second = manager_->GetTask(Url(url), 0, -1);
    ASSERT_EQ(first, second);
    EXPECT_EQ(first->Users(), 2);
    ASSERT_TRUE(WaitDone(first));
    EXPECT_EQ(first->GetState(), DownloadTask::kDone);
    EXPECT_EQ(first->GetError(), 0);
    std::string path = ResultPath(first);
    EXPECT_EQ(Qub::Path::GetExt(path), "gz");
    EXPECT_EQ(nettest::TempFolder::ReadFile(path), "list body");
    EXPECT_EQ(first->TotalSize(), 9);

    // Stored complete in the cache, and written to its index file.
    const DownloadCache::Entry* entry = manager_->Cache().Find(Url(url));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->state, DownloadCache::kComplete);
    EXPECT_EQ(entry->fileSize, 9);
    EXPECT_EQ(manager_->Cache().PathOf(*entry), path);
    DownloadCache reread(folder_.Path());
    ASSERT_TRUE(reread.LoadIndex());
    EXPECT_EQ(reread.Entries(), manager_->Cache().Entries());

    // Retired only once both users let it go; then kept for reuse.
    Retire(first);
    EXPECT_EQ(manager_->ActiveTaskCount(), 1u);
    Retire(second);
    EXPECT_EQ(manager_->ActiveTaskCount(), 0u);
    EXPECT_EQ(manager_->FinishedTaskCount(), 1u);
    EXPECT_TRUE(first->IsSatisfied());
    EXPECT_EQ(manager_->GetTask(Url(url), 0, -1), first);
    EXPECT_EQ(server.RequestLines().size(), 1u);
    Retire(first);

    // A task that may not be kept is new, and goes once finished with its
    // own file; the cached copy stays.
    DownloadTask* fresh = Fetch(url, DownloadTask::kDoNotKeep);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(server.RequestLines().size(), 2u);
    std::string freshPath = ResultPath(fresh);
    EXPECT_NE(freshPath, path);
    Retire(fresh);
    EXPECT_EQ(manager_->FinishedTaskCount(), 1u);
    EXPECT_FALSE(fs::exists(freshPath));
    EXPECT_TRUE(fs::exists(path));

    // A new manager over the same folder finds the complete copy in the cache.
    manager_ = std::make_unique<DownloadManager>(folder_.Path());
    ASSERT_TRUE(manager_->LoadCacheIndex());
    DownloadTask* cached = Fetch(url);
    EXPECT_TRUE(cached->IsSatisfied());
    EXPECT_EQ(server.RequestLines().size(), 2u);
}

TEST_F(DownloadManagerTest, RequestLineCarriesNoCredentials) {
    HttpServer server([](const HttpRequest&) { return HttpResponse("200 OK", "x"); });
    std::string base = server.Base().substr(7);
    DownloadTask* task = Fetch("http://user:secret@" + base + "/a");
    EXPECT_EQ(task->GetState(), DownloadTask::kDone);
    ASSERT_EQ(server.RequestLines().size(), 1u);
    EXPECT_EQ(server.RequestLines()[0], "GET http://" + base + "/a HTTP/1.1");
}

TEST_F(DownloadManagerTest, QueryOrFlagsKeepTheCacheOut) {
    HttpServer server([](const HttpRequest&) { return HttpResponse("200 OK", "x"); });
    DownloadTask* task = Fetch(server.Base() + "/search.php?LASTRECEIVEDFILE=0", 2);
    EXPECT_EQ(task->GetFlags(), DownloadTask::kNoCache);
    EXPECT_EQ(manager_->Cache().Count(), 0u);
    EXPECT_EQ(task->GetState(), DownloadTask::kDone);
}

TEST_F(DownloadManagerTest, LocalFileExtensionComesFromThePath) {
    struct Case {
        const char* path;
        const char* extension;
    } cases[] = {
        {"/files/list.txt.gz?x=1", "gz"},
        {"/download", ""},
        {"/dir.d/file", ""},         // a dot of a folder is no extension
        {"/a.x%2F..%2F..%2Fy", ""},  // nothing but a short run of plain characters
        {"/thumb.JPG", "JPG"},
    };
    for (const Case& c : cases) {
        UrlRecord url = Url(std::string("http://127.0.0.1:1") + c.path);
        // No server is needed: the task's file is named when it is made.
        DownloadTask* task = manager_->GetTask(url, DownloadTask::kNoCache, -1);
        ASSERT_TRUE(WaitDone(task));
        EXPECT_EQ(Qub::Path::GetExt(task->LocalPath()), c.extension) << c.path;
        EXPECT_EQ(Qub::Path::Folder(task->LocalPath()), folder_.Path()) << c.path;
    }
}

TEST_F(DownloadManagerTest, FileUrls) {
    std::string cwd = Qub::Process::GetCwd();
    ASSERT_TRUE(Qub::Process::SetCwd(folder_.Path()));
    fs::create_directories(folder_.File("cache"));
    folder_.Write("cache/a.jpg", "jpeg");
    folder_.Write("cache/empty.jpg", "");
    struct Case {
        const char* url;
        int32_t state;
        int32_t error;
    } cases[] = {
        {"file://KESTRO/cache/a.jpg", DownloadTask::kDone, 0},
        {"file://kestro/cache/empty.jpg", DownloadTask::kFailed, DownloadTask::kErrorFileUrl},
        {"file://kestro/cache/missing.jpg", DownloadTask::kFailed, DownloadTask::kErrorFileUrl},
        {"file://other/cache/a.jpg", DownloadTask::kFailed, DownloadTask::kErrorGeneral},
        {"file://kestro/cache/../../etc/passwd", DownloadTask::kFailed, DownloadTask::kErrorGeneral},
        {"file://kestro/elsewhere/a.jpg", DownloadTask::kFailed, DownloadTask::kErrorGeneral},  // no resolver
        {"gopher://h/a", DownloadTask::kFailed, DownloadTask::kErrorGeneral},
    };
    for (const Case& c : cases) {
        DownloadTask* task = Fetch(c.url);
        EXPECT_EQ(task->GetState(), c.state) << c.url;
        EXPECT_EQ(task->GetError(), c.error) << c.url;
    }
    EXPECT_EQ(ResultPath(manager_->GetTask(Url("file://kestro/cache/a.jpg"), 0, -1)), "cache/a.jpg");
    ASSERT_TRUE(Qub::Process::SetCwd(cwd));
}

TEST_F(DownloadManagerTest, ServerThatClosedAKeptConnectionIsAskedOnAnother) {
    std::atomic<int> served{0};
    HttpServer server([&](const HttpRequest&) {
        // Each connection answers one request, then closes unanswered.
        return served++ % 2 == 0 ? HttpResponse("200 OK", "body") : std::string();
    });
    DownloadTask* first = Fetch(server.Base() + "/one");
    ASSERT_EQ(first->GetState(), DownloadTask::kDone);
    EXPECT_EQ(manager_->IdleHttpConnectionCount(), 1u);
    DownloadTask* second = Fetch(server.Base() + "/two");
    EXPECT_EQ(second->GetState(), DownloadTask::kDone);
    EXPECT_EQ(nettest::TempFolder::ReadFile(ResultPath(second)), "body");
    EXPECT_EQ(server.Connections(), 2);
}

TEST_F(DownloadManagerTest, RedirectOnTheSameServerUsesTheSameConnection) {
    std::string base;
    HttpServer server([&](const HttpRequest& r) {
        if (r.RequestLine().find("/old") != std::string::npos)
            return HttpResponse("302 Found", "moved", "Location: " + base + "/new\r\n");
        if (r.RequestLine().find("/relative") != std::string::npos)
            return HttpResponse("301 Moved", "", "Location: /new\r\n");
        return HttpResponse("200 OK", "new content");
    });
    base = server.Base();
    for (const char* path : {"/old", "/relative"}) {
        DownloadTask* task = Fetch(base + path);
        ASSERT_EQ(task->GetState(), DownloadTask::kDone) << path;
        EXPECT_EQ(nettest::TempFolder::ReadFile(ResultPath(task)), "new content");
        EXPECT_STREQ(task->RequestedUrl().path, path);
    }
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(DownloadManagerTest, RedirectElsewhereRestartsTheTask) {
    HttpServer target([](const HttpRequest&) { return HttpResponse("200 OK", "over there"); });
    std::string targetUrl = target.Base() + "/there.txt";
    // Another port of the same host is another server.
    HttpServer origin(
        [&](const HttpRequest&) { return HttpResponse("302 Found", "", "Location: " + targetUrl + "\r\n"); });
    DownloadTask* task = Fetch(origin.Base() + "/here");
    ASSERT_EQ(task->GetState(), DownloadTask::kDone);
    EXPECT_EQ(nettest::TempFolder::ReadFile(ResultPath(task)), "over there");
    EXPECT_STREQ(task->RequestedUrl().path, "/here");
    Qub::SingleLock hold(manager_->Lock());
    EXPECT_STREQ(task->Url().path, "/there.txt");
}

TEST_F(DownloadManagerTest, RedirectsThatNeverEndOrLeadToLocalFilesFail) {
    std::string base;
    int hops = 0;
    HttpServer a([&](const HttpRequest&) {
        return HttpResponse("302 Found", "", "Location: " + base + "/" + std::to_string(hops++) + "\r\n");
    });
    base = a.Base();
    DownloadTask* loop = Fetch(base + "/start");
    EXPECT_EQ(loop->GetState(), DownloadTask::kFailed);
    EXPECT_LE(hops, 2 * DownloadTask::kMaxRedirects + 2);

    HttpServer local(
        [](const HttpRequest&) { return HttpResponse("302 Found", "", "Location: file://kestro/cache/secret\r\n"); });
    DownloadTask* file = Fetch(local.Base() + "/x");
    EXPECT_EQ(file->GetState(), DownloadTask::kFailed);

    // A location too long for the record would name another resource once cut.
    HttpServer cut([](const HttpRequest& r) {
        return r.RequestLine().find("/start") != std::string::npos
                   ? HttpResponse("302 Found", "", "Location: /" + std::string(300, 'p') + "\r\n")
                   : HttpResponse("200 OK", "cut");
    });
    DownloadTask* tooLong = Fetch(cut.Base() + "/start");
    EXPECT_EQ(tooLong->GetState(), DownloadTask::kFailed);
    EXPECT_EQ(cut.RequestLines().size(), 1u);
}

TEST_F(DownloadManagerTest, HttpsNeverFollowsARedirectOutOfTheClear) {
    HttpServer plain([](const HttpRequest&) { return HttpResponse("200 OK", "in the clear"); });
    std::string plainUrl = plain.Base() + "/x";
    nettest::TestCertificates certificates("IP:127.0.0.1");
    nettest::TlsServer server(certificates, [&](nettest::TlsPeer& peer) {
        std::string header;
        while (peer.ReadRequestHeader(header)) {
            std::string line = header.substr(0, header.find("\r\n"));
            std::string location = line.find("/to-plain") != std::string::npos ? plainUrl
                                   : line.find("/to-ftp") != std::string::npos ? "ftp://127.0.0.1:1/x"
                                                                               : "/secure";
            peer.Send(line.find("/secure") != std::string::npos
                          ? HttpResponse("200 OK", "secure")
                          : HttpResponse("302 Found", "", "Location: " + location + "\r\n"));
        }
    });
    SSLClientContext context;
    ASSERT_TRUE(context.TrustCertificatesPEM(certificates.AuthorityPem()));
    SetSharedSSLContext(&context);
    std::string base = "https://127.0.0.1:" + std::to_string(server.Port());

    for (const char* path : {"/to-plain", "/to-ftp"}) {
        DownloadTask* task = Fetch(base + path);
        EXPECT_EQ(task->GetState(), DownloadTask::kFailed) << path;
    }
    EXPECT_TRUE(plain.RequestLines().empty());
    DownloadTask* secure = Fetch(base + "/to-secure");
    ASSERT_EQ(secure->GetState(), DownloadTask::kDone);
    EXPECT_EQ(nettest::TempFolder::ReadFile(ResultPath(secure)), "secure");
}

TEST_F(DownloadManagerTest, EmptyBodyIsADownload) {
    HttpServer server([](const HttpRequest&) { return HttpResponse("200 OK", ""); });
    DownloadTask* task = Fetch(server.Base() + "/empty");
    ASSERT_EQ(task->GetState(), DownloadTask::kDone);
    EXPECT_EQ(nettest::TempFolder::ReadFile(ResultPath(task)), "");
    const DownloadCache::Entry* entry = manager_->Cache().Find(Url(server.Base() + "/empty"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->state, DownloadCache::kComplete);
}

TEST_F(DownloadManagerTest, UnfetchableUrlsFailAtOnce) {
    for (const char* text : {"/no/host", "http://127.0.0.1:65616/x", "http://127.0.0.1/a b", "gopher://h/x"}) {
        DownloadTask* task = Fetch(text);
        EXPECT_EQ(task->GetState(), DownloadTask::kFailed) << text;
        EXPECT_EQ(task->GetError(), DownloadTask::kErrorGeneral) << text;
    }
    EXPECT_EQ(manager_->Cache().Count(), 0u);
}

TEST_F(DownloadManagerTest, DiscardedResultIsDownloadedAnew) {
    std::atomic<int> served{0};
    HttpServer server([&](const HttpRequest&) { return HttpResponse("200 OK", "copy " + std::to_string(++served)); });
    std::string url = server.Base() + "/list.gz";
    DownloadTask* first = Fetch(url);
    ASSERT_EQ(first->GetState(), DownloadTask::kDone);
    std::string firstPath = ResultPath(first);
    manager_->DiscardResult(first);
    EXPECT_FALSE(fs::exists(firstPath));
    EXPECT_EQ(manager_->Cache().Find(Url(url)), nullptr);
    manager_->ReleaseTask(first);

    DownloadTask* second = Fetch(url);  // before the first is retired
    ASSERT_NE(second, first);
    ASSERT_EQ(second->GetState(), DownloadTask::kDone);
    EXPECT_EQ(nettest::TempFolder::ReadFile(ResultPath(second)), "copy 2");
    Retire(second);
    // Retiring the discarded task leaves the new copy's entry alone.
    ASSERT_NE(manager_->Cache().Find(Url(url)), nullptr);
    DownloadTask* third = Fetch(url);
    EXPECT_EQ(third, second);
    EXPECT_EQ(served.load(), 2);
}

TEST_F(DownloadManagerTest, ErrorStatusFailsWithoutACode) {
    HttpServer server([](const HttpRequest&) { return HttpResponse("404 Not Found", "no"); });
    DownloadTask* task = Fetch(server.Base() + "/missing");
    EXPECT_EQ(task->GetState(), DownloadTask::kFailed);
    EXPECT_EQ(task->GetError(), DownloadTask::kErrorUnknown);
    // A failed plain download leaves no cache entry, nor its partial file.
    std::string partial = manager_->Cache().PathOf(*manager_->Cache().Find(Url(server.Base() + "/missing")));
    Retire(task);
    EXPECT_EQ(manager_->Cache().Count(), 0u);
    EXPECT_FALSE(fs::exists(partial));
}

TEST_F(DownloadManagerTest, ConnectFailureIsCodeOne) {
    Qub::Socket::Handle listener = Qub::Socket::Listen(Qub::Socket::Loopback(), 0, 1);
    uint16_t port = Qub::Socket::LocalPort(listener);
    Qub::Socket::Close(listener);
    DownloadTask* task = Fetch("http://127.0.0.1:" + std::to_string(port) + "/a");
    EXPECT_EQ(task->GetState(), DownloadTask::kFailed);
    EXPECT_EQ(task->GetError(), DownloadTask::kErrorConnect);
}

TEST_F(DownloadManagerTest, CancelEndsABlockedRead) {
    Qub::WEvent asked(false);
    LoopbackServer server([&](PeerSocket& peer) {
        HttpRequest request;
        nettest::ReadHttpRequest(peer, request);
        asked.Set();
        peer.WaitForPeerClose();
    });
    DownloadTask* task = manager_->GetTask(Url("http://127.0.0.1:" + std::to_string(server.Port()) + "/slow"), 0, -1);
    ASSERT_TRUE(asked.Wait(5000));
    EXPECT_FALSE(task->IsDone());
    uint64_t start = Qub::Time::Ms();
    task->Cancel();
    ASSERT_TRUE(WaitDone(task));
    EXPECT_LT(Qub::Time::Ms() - start, 5000u);
    EXPECT_EQ(task->GetState(), DownloadTask::kFailed);
    EXPECT_EQ(task->GetError(), DownloadTask::kErrorCancelled);
}

TEST_F(DownloadManagerTest, HttpsAsksTwelveTimesBeforeItFails) {
    nettest::TestCertificates certificates("IP:127.0.0.1");
    std::atomic<int> requests{0};
    nettest::TlsServer server(certificates, [&](nettest::TlsPeer& peer) {
        std::string header;
        while (peer.ReadRequestHeader(header)) {
            ++requests;
            peer.Send(header.find("/ok") != std::string::npos ? HttpResponse("200 OK", "secure")
                                                              : HttpResponse("404 Not Found", ""));
        }
    });
    SSLClientContext context;
    ASSERT_TRUE(context.TrustCertificatesPEM(certificates.AuthorityPem()));
    SetSharedSSLContext(&context);
    std::string base = "https://127.0.0.1:" + std::to_string(server.Port());

    DownloadTask* ok = Fetch(base + "/ok");
    ASSERT_EQ(ok->GetState(), DownloadTask::kDone);
    EXPECT_EQ(nettest::TempFolder::ReadFile(ResultPath(ok)), "secure");

    requests = 0;
    DownloadTask* missing = Fetch(base + "/missing");
    EXPECT_EQ(missing->GetState(), DownloadTask::kFailed);
    EXPECT_EQ(missing->GetError(), DownloadTask::kErrorUnknown);
    EXPECT_EQ(requests.load(), 12);

    // A server whose certificate is not trusted is not asked again and again.
    SSLClientContext untrusting;
    SetSharedSSLContext(&untrusting);
    int accepted = server.Accepted();
    DownloadTask* refused = Fetch(base + "/ok2");
    EXPECT_EQ(refused->GetState(), DownloadTask::kFailed);
    EXPECT_EQ(refused->GetError(), DownloadTask::kErrorGeneral);
    EXPECT_EQ(server.Accepted() - accepted, 1);
}

TEST_F(DownloadManagerTest, FtpDownloadResumesAndPoolsByCredentials) {
    nettest::FtpServer server;
    server.AddUser("anna", "pw");
    server.AddUser("ben", "pw");
    server.AddFile("/pub/list.gz", std::string(5000, 'z'));
    std::string hostPort = "127.0.0.1:" + std::to_string(server.Port());

    // The first transfer breaks off after 3,000 bytes; the partial file stays cached.
    server.CutTransfersAfter(3000);
    DownloadTask* cut = Fetch("ftp://anna:pw@" + hostPort + "/pub/list.gz");
    EXPECT_EQ(cut->GetState(), DownloadTask::kFailed);
    std::string partial = ResultPath(cut);
    Retire(cut);
    UrlRecord url = Url("ftp://anna:pw@" + hostPort + "/pub/list.gz");
    ASSERT_NE(manager_->Cache().Find(url), nullptr);
    EXPECT_EQ(manager_->Cache().GetCachedFileSize(url), 3000);

    // The next task resumes from it.
    server.CutTransfersAfter(SIZE_MAX);
    DownloadTask* resumed = Fetch("ftp://anna:pw@" + hostPort + "/pub/list.gz");
    ASSERT_EQ(resumed->GetState(), DownloadTask::kDone);
    EXPECT_EQ(nettest::TempFolder::ReadFile(ResultPath(resumed)), std::string(5000, 'z'));
    EXPECT_EQ(server.Count("rest 3000"), 1);
    EXPECT_EQ(manager_->IdleFtpConnectionCount(), 1u);
    int logins = server.Count("user");

    // Another user gets a connection of its own; the pooled one stays.
    server.AddFile("/pub/b", "bee");
    DownloadTask* other = Fetch("ftp://ben:pw@" + hostPort + "/pub/b");
    ASSERT_EQ(other->GetState(), DownloadTask::kDone);
    EXPECT_EQ(server.Count("user") - logins, 1);
    EXPECT_EQ(manager_->IdleFtpConnectionCount(), 2u);

    // The same user again reuses its pooled connection, after a probe.
    server.AddFile("/pub/c", "sea");
    DownloadTask* again = Fetch("ftp://ben:pw@" + hostPort + "/pub/c");
    ASSERT_EQ(again->GetState(), DownloadTask::kDone);
    EXPECT_EQ(server.Count("user") - logins, 1);
    EXPECT_EQ(server.Count("PWD"), 1);

    DownloadTask* refused = Fetch("ftp://carl:pw@" + hostPort + "/pub/c");
    EXPECT_EQ(refused->GetState(), DownloadTask::kFailed);
    EXPECT_EQ(refused->GetError(), DownloadTask::kErrorLogin);
}

TEST_F(DownloadManagerTest, OldestFinishedTaskGoesBeyondAHundred) {
    std::string cwd = Qub::Process::GetCwd();
    ASSERT_TRUE(Qub::Process::SetCwd(folder_.Path()));
    fs::create_directories(folder_.File("cache"));
    for (int i = 0; i <= 100; ++i) {
        std::string name = "cache/f" + std::to_string(i);
        folder_.Write(name, "x");
        DownloadTask* task = Fetch("file://kestro/" + name);
        ASSERT_EQ(task->GetState(), DownloadTask::kDone);
        manager_->ReleaseTask(task);
    }
    manager_->Update();
    EXPECT_EQ(manager_->FinishedTaskCount(), 100u);
    manager_->GetTask(Url("file://kestro/cache/f1"), 0, -1);  // kept: taken from the finished tasks
    EXPECT_EQ(manager_->FinishedTaskCount(), 99u);
    manager_->GetTask(Url("file://kestro/cache/f0"), 0, -1);  // gone: made anew
    EXPECT_EQ(manager_->FinishedTaskCount(), 99u);
    ASSERT_TRUE(Qub::Process::SetCwd(cwd));
}

TEST_F(DownloadManagerTest, IdleHttpConnectionsAreBoundedOldestFirst) {
    for (int i = 0; i < 12; ++i) {
        auto* connection = new HTTPConnection;
        connection->url = Url("http://h" + std::to_string(i));
        manager_->PoolHttpConnection(connection);
    }
    EXPECT_EQ(manager_->IdleHttpConnectionCount(), DownloadManager::kMaxIdleHttpConnections);
    DownloadTask* task = Fetch("gopher://new/x");
    std::unique_ptr<HTTPConnection> made(manager_->GetHTTPConnection(*task));
    EXPECT_EQ(manager_->IdleHttpConnectionCount(), DownloadManager::kMaxIdleHttpConnections - 1);
    EXPECT_EQ(made->Transport(), nullptr);
}

TEST_F(DownloadManagerTest, ReleaseNeverGoesBelowNoUsers) {
    DownloadTask* task = Fetch("gopher://h/a");
    EXPECT_EQ(task->Users(), 1);
    manager_->ReleaseTask(task);
    manager_->ReleaseTask(task);
    EXPECT_EQ(task->Users(), 0);
}

TEST_F(DownloadManagerTest, ReleaseWithoutManagerForgetsTheTask) {
    DownloadTask* task = Fetch("gopher://h/a");
    DownloadTask* handle = task;
    ASSERT_EQ(gDownloadManager, nullptr);
    ReleaseDownloadTask(handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(task->Users(), 1);

    gDownloadManager = manager_.get();
    handle = task;
    ReleaseDownloadTask(handle);
    gDownloadManager = nullptr;
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(task->Users(), 0);
}

TEST_F(DownloadManagerTest, ShutdownHandsOutNothing) {
    manager_->BeginShutdown();
    EXPECT_EQ(manager_->GetTask(Url("gopher://h/a"), 0, -1), nullptr);
}

TEST_F(DownloadManagerTest, DyingTaskIsWaitedForWithinTheLimit) {
    DownloadTask* failed = Fetch("gopher://h/a");
    ASSERT_EQ(failed->GetState(), DownloadTask::kFailed);
    // Its user still holds it, so it cannot be retired.
    EXPECT_EQ(manager_->GetTask(Url("gopher://h/a"), 0, 2), nullptr);
    manager_->ReleaseTask(failed);
    DownloadTask* fresh = manager_->GetTask(Url("gopher://h/a"), 0, -1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(manager_->ActiveTaskCount(), 1u);
}

class DownloadCacheTest : public ::testing::Test {
protected:
    TempFolder folder_;
};

TEST_F(DownloadCacheTest, Entries) {
    DownloadCache cache(folder_.Path());
    std::string page = folder_.Write("d1.htm", "12345");
    cache.Store(Url("FTP://U:secret@Host/Page"), page, true);
    cache.Store(Url("ftp://u@host/list.gz"), folder_.Write("d2.gz", "123"), true);
    cache.Store(Url("http://host/page.htm"), page, true);
    cache.Store(Url("http://host/partial"), folder_.File("d3"), false);
    EXPECT_EQ(cache.Count(), 4u);

    // The key drops the password and folds the case of the whole text.
    EXPECT_EQ(DownloadCache::Key(Url("FTP://U:secret@Host/Page")), "ftp://u@host/page");
    const DownloadCache::Entry* ftpPage = cache.Find(Url("ftp://u@host/page"));
    ASSERT_NE(ftpPage, nullptr);
    EXPECT_EQ(ftpPage->fileName, "d1.htm");
    EXPECT_EQ(ftpPage->state, DownloadCache::kCompleteText);
    EXPECT_EQ(ftpPage->fileSize, 5);
    EXPECT_GT(ftpPage->dateDownloaded, 1600000000u);
    EXPECT_EQ(cache.Find(Url("ftp://u@host/list.gz"))->state, DownloadCache::kComplete);
    EXPECT_EQ(cache.Find(Url("http://host/page.htm"))->state, DownloadCache::kComplete);
    const DownloadCache::Entry* partial = cache.Find(Url("http://host/partial"));
    EXPECT_EQ(partial->state, DownloadCache::kIncomplete);
    EXPECT_EQ(partial->fileSize, 0);

    std::string path;
    int32_t state = 0;
    EXPECT_TRUE(cache.Lookup(Url("http://HOST/partial"), path, state));
    EXPECT_EQ(state, 2);
    EXPECT_EQ(path, folder_.File("d3"));
    EXPECT_TRUE(cache.Lookup(Url("http://host/page.htm"), path, state));
    EXPECT_EQ(state, 3);
    EXPECT_FALSE(cache.Lookup(Url("http://host/none"), path, state));
    EXPECT_EQ(state, 1);
    // A complete copy whose file was deleted behind the cache's back is fetched again.
    fs::remove(folder_.File("d2.gz"));
    EXPECT_FALSE(cache.Lookup(Url("ftp://u@host/list.gz"), path, state));
    EXPECT_EQ(cache.Find(Url("ftp://u@host/list.gz")), nullptr);

    // Storing a URL again keeps one entry.
    cache.Store(Url("http://HOST/partial"), folder_.File("d3"), true);
    EXPECT_EQ(cache.Count(), 3u);
    EXPECT_EQ(cache.Find(Url("http://host/partial"))->state, DownloadCache::kComplete);
}

TEST_F(DownloadCacheTest, PurgeDeletesEveryCachedFileAndNothingElse) {
    fs::create_directories(folder_.File("cache"));
    DownloadManager manager(folder_.File("cache"));
    std::string a = folder_.Write("cache/a.jpg", "a"), b = folder_.Write("cache/b.txt", "b");
    std::string outside = folder_.Write("keep.txt", "keep");
    {
        Qub::SingleLock hold(manager.Lock());
        manager.Cache().Store(Url("http://h/a.jpg"), a, true);
        manager.Cache().Store(Url("http://h/b.txt"), b, false);
        // A local path with a folder part is kept by its name alone.
        manager.Cache().Store(Url("http://h/keep"), "../keep.txt", true);
    }
    manager.PurgeCache();
    EXPECT_EQ(manager.Cache().Count(), 0u);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(fs::exists(outside));
    // The index file is left holding an empty index.
    DownloadCache reread(folder_.File("cache"));
    ASSERT_TRUE(reread.LoadIndex());
    EXPECT_EQ(reread.Count(), 0u);
}

TEST_F(DownloadCacheTest, IndexFileNamesNeverLeaveTheFolder) {
    folder_.Write("cachefile.txt",
                  "good\n{\n  cachefilename \"f1.gz\"\n  cachestate 3\n  cachefilesize 7\n  datedownloaded 5\n}\n"
                  "climbs\n{\n  cachefilename \"../outside\"\n  cachestate 3\n}\n"
                  "absolute\n{\n  cachefilename \"/etc/passwd\"\n}\n"
                  "dots\n{\n  cachefilename \"..\"\n}\n"
                  "odd\n{\n  cachefilename \"f2\"\n  cachestate 9\n  cachefilesize 7\n}\n"
                  "notacontainer 5\n");
    DownloadCache cache(folder_.Path());
    ASSERT_TRUE(cache.LoadIndex());
    ASSERT_EQ(cache.Count(), 2u);
    const DownloadCache::Entry& good = cache.Entries().at("good");
    EXPECT_EQ(good.fileName, "f1.gz");
    EXPECT_EQ(good.state, DownloadCache::kComplete);
    EXPECT_EQ(good.fileSize, 7);
    EXPECT_EQ(good.dateDownloaded, 5u);
    const DownloadCache::Entry& odd = cache.Entries().at("odd");
    EXPECT_EQ(odd.state, DownloadCache::kIncomplete);
    EXPECT_EQ(odd.fileSize, 0);
}

}  // namespace
