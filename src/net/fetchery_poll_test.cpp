/*
 * Runs the polling side of PymFetchery step by step against loopback servers and a real but empty
 * asset index. The fixture opens the database, stops the client's own thread and fixes the
 * database clock, so a poll happens only when a test calls Idle, directly or through PollUntil.
 * Queue and RequestSearch put work in, the download manager fetches it, and later polls collect
 * the result, which the tests read from the queue, the log and the index. Client, clock, service
 * host and log sink are process-wide, so each test's setup and teardown put them back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

#include "assetdb/access_guard.h"
#include "assetdb/asset_index.h"
#include "assetdb/ipc.h"
#include "base/memory_stream.h"
#include "engine/qlog.h"
#include "engine/qtime.h"
#include "net/download_manager.h"
#include "net/fetchery.h"
#include "net/net_test_support.h"
#include "net/net_test_tls.h"
#include "net/online_service_settings.h"

namespace {

using nettest::HttpRequest;
using nettest::HttpResponse;
using nettest::TempFolder;

// Packs the text by way of a temporary file, since zlib's gz functions write to files. The file
// must be closed before it is read back: gzclose flushes the compressed data and adds the 8-byte
// trailer (checksum and length) that tells a whole file from a cut one.
std::string Gzip(const std::string& text) {
    TempFolder folder;
    std::string path = folder.File("list.gz");
    gzFile file = gzopen(path.c_str(), "wb");
    gzwrite(file, text.data(), static_cast<unsigned>(text.size()));
    gzclose(file);
    return TempFolder::ReadFile(path);
}

// The asset database open on an empty index in a folder of its own, so that
// the client's guards are granted.
class OpenDatabase {
public:
    OpenDatabase() {
        EXPECT_TRUE(IPCAttach(root_.File("assets.wkx"), false));
        PymSetDatabaseOpen(true);
        gPymAssetIndex.Clear();
        // The first guard loads the index; later ones that may not wait find it loaded.
        PymAccessGuard load(false, 0);
    }
    // Index and change flags are global, so records or flags left here would show up in the next
    // test. Closing and detaching then undo the constructor's steps in reverse order.
    ~OpenDatabase() {
        gPymAssetIndex.Clear();
        ResetIndexChangeFlags();
        TakeAccumulatedChangeFlags();
        PymSetDatabaseOpen(false);
        IPCDetach();
    }
    const TempFolder& Root() const { return root_; }

private:
    // As a member it is destroyed after the destructor's body, so the folder of the attached file
    // still exists when IPCDetach runs.
    TempFolder root_;
};

class FetcheryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Lines can come from other threads than the test's, so the sink takes the mutex, as
        // Logged does. It captures this and must be removed before the fixture goes away.
        Qub::Log::SetSink([this](const std::string& line) {
            std::lock_guard<std::mutex> hold(logMutex_);
            log_.push_back(line);
        });
        // Reset comes before Stop because it may start the polling thread again; in the other
        // order a thread could poll beside the test.
        PymFetchery::Reset();
        PymFetchery::Stop();  // the test runs the polling steps itself
        // A fixed clock makes retry times exact: a failure at 1000 with a wait of two minutes
        // gives 1120.
        PymSetDatabaseClock(1000);
    }
    void TearDown() override {
        // The client lets go of its pending downloads while the manager still exists; only then is
        // the global pointer cleared and the manager destroyed.
        PymFetchery::Stop();
        gDownloadManager = nullptr;
        manager_.reset();
        SetSharedSSLContext(nullptr);
        PymSetDatabaseClock(0);
        SetOnlineServiceHost("services.kestro.example");
        Qub::Log::SetSink(nullptr);
    }

    // The fixture owns the manager and the global merely points to it. A test that leaves this
    // call out runs with no manager at all.
    void StartManager() {
        manager_ = std::make_unique<DownloadManager>(database_.Root().File("downloads"));
        gDownloadManager = manager_.get();
    }
    bool Logged(const std::string& line) {
        std::lock_guard<std::mutex> hold(logMutex_);
        for (const std::string& l : log_)
            if (l == line) return true;
        return false;
    }
    // Polls until the condition holds; false after 10 s.
    template <class Condition>
    bool PollUntil(Condition done) {
        // The step comes before the check, so even a condition that already holds costs one Idle.
        // 1000 rounds with a delay of 10 ms make up the 10 s.
        for (int i = 0; i < 1000; ++i) {
            PymFetchery::Idle();
            if (done()) return true;
            Qub::Time::Delay(10);
        }
        return false;
    }
    // Builds a version 1 state section and has the client read it, which replaces the whole state:
    // besides the queue, the token goes back to "0" and the last search time to 0. A failed ASSERT
    // leaves only this helper, not the calling test.
    void Queue(const std::vector<std::string>& urls) {
        Qub::DynamicBuffer buffer;
        TBuffer stream(buffer);
        stream.WriteUInt32(1);
        stream.WriteString("0");
        stream.WriteUInt64(0);
        stream.WriteUInt32(static_cast<uint32_t>(urls.size()));
        for (const std::string& url : urls) stream.WritePString(Qub::PString(url));
        stream.Seek(SeekFrom::kStart, 0);
        ASSERT_TRUE(PymFetchery::Read(stream));
    }
    std::vector<std::string> QueuedTexts() {
        std::vector<std::string> texts;
        for (const UrlRecord& url : PymFetchery::QueuedUrls()) texts.push_back(UrlToString(url).c_str());
        return texts;
    }

    // Declared before manager_, whose download folder lies inside this database's root, so it is
    // also destroyed after it.
    OpenDatabase database_;
    std::unique_ptr<DownloadManager> manager_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

// Both kinds of work are waiting, a search and a list, so Idle would have something to start. The
// request must stay pending and not be used up by a step that did nothing.
TEST_F(FetcheryTest, NothingHappensWithoutAManager) {
    PymFetchery::RequestSearch();
    Queue({"http://127.0.0.1:1/list.gz"});
    PymFetchery::Idle();
    EXPECT_TRUE(PymFetchery::IsSearchPending());
    EXPECT_FALSE(PymFetchery::IsSearching());
    EXPECT_FALSE(PymFetchery::IsDownloadingList());
}

TEST_F(FetcheryTest, BusyDatabaseSkipsTheStep) {
    StartManager();
    PymFetchery::RequestSearch();
    // held makes sure the other thread has its guard before Idle tries for one, and done lets that
    // thread go at once instead of after its 5 s limit.
    Qub::WEvent held(false), done(false);
    Qub::Thread holder([&] {
        PymAccessGuard guard(true, 0);
        held.Set();
        done.Wait(5000);
    });
    ASSERT_TRUE(held.Wait(5000));
    PymFetchery::Idle();
    done.Set();
    holder.Join();
    EXPECT_TRUE(PymFetchery::IsSearchPending());
    EXPECT_FALSE(PymFetchery::IsSearching());
}

TEST_F(FetcheryTest, SearchQueuesNewListsWhichAreThenApplied) {
    // Captured by reference and filled in below, once the list server's port is known. The search
    // handler reads it only when a request arrives, after the polling has begun.
    std::string listBase;
    // The certificate names the loopback address the client connects to, and trust below accepts
    // its authority; a verified TLS connection needs both.
    nettest::TestCertificates certificates("IP:127.0.0.1");
    std::string searchLine;
    nettest::TlsServer service(certificates, [&](nettest::TlsPeer& peer) {
        std::string header;
        if (!peer.ReadRequestHeader(header)) return;
        searchLine = header.substr(0, header.find("\r\n"));
        // The quoted timestamp becomes the client's new token, and the numbered entries are the
        // list URLs. Entry 2 is already in the queue by then, to show how a duplicate is handled.
        peer.Send(HttpResponse("200 OK", "timestamp \"12345\"\nfiles\n{\n  0 \"" + listBase + "/a.gz\"\n  1 \"" +
                                             listBase + "/b.gz\"\n  2 \"" + listBase + "/queued.gz\"\n}\n"));
    });
    SSLClientContext trust;
    ASSERT_TRUE(trust.TrustCertificatesPEM(certificates.AuthorityPem()));
    SetSharedSSLContext(&trust);
    SetOnlineServiceHost("127.0.0.1:" + std::to_string(service.Port()));

    // The second asset has two spaces after its KUID, so its class code is an empty field and 7 is
    // still read as the number. The blank line between the two must add nothing.
    std::string listA = Gzip("<kuid:1000:1> AA 1000 Some name\n\n<kuid:1000:2>  7 \"Quoted\"\n");
    nettest::LoopbackServer lists([&](nettest::PeerSocket& peer) {
        HttpRequest request;
        // Loops because one connection may carry several requests. Anything but a.gz gets a 404,
        // which is what makes queued.gz fail.
        while (nettest::ReadHttpRequest(peer, request)) {
            bool a = request.RequestLine().find("/a.gz") != std::string::npos;
            peer.Send(a ? HttpResponse("200 OK", listA) : HttpResponse("404 Not Found", ""));
        }
    });
    listBase = "http://127.0.0.1:" + std::to_string(lists.Port());
    StartManager();
    Queue({listBase + "/queued.gz"});

    // False means that no search was running; the request itself is noted and taken up by a later
    // poll.
    ASSERT_FALSE(PymFetchery::RequestSearch());
    // The queued list is fetched first (and fails); the search runs beside it.
    ASSERT_TRUE(PollUntil([] { return PymFetchery::LastReceivedFile() == Qub::String("12345"); }));
    // The 0 in the query is the token that Queue stored, so the service is asked for what came
    // after it.
    EXPECT_EQ(searchLine, "GET https://127.0.0.1:" + std::to_string(service.Port()) +
                              "/games/gamefiles/kestro/scripts/RecordManager/client.php?LASTRECEIVEDFILE=0 HTTP/1.1");
    // The 3 counts the entries of the reply, including the duplicate; the queue grows by only two.
    EXPECT_TRUE(Logged("PymFetchery::ParseSearchResults> 3 files"));
    EXPECT_TRUE(Logged("PymFetchery::BeginAssetUpdateSearch> starting update"));
    EXPECT_NE(PymFetchery::LastSearchTime(), 0u);
    EXPECT_FALSE(PymFetchery::IsSearchPending());
    // The one already queued is not queued twice.
    EXPECT_EQ(QueuedTexts(),
              (std::vector<std::string>{listBase + "/queued.gz", listBase + "/a.gz", listBase + "/b.gz"}));

    // The queued list fails and stays first; nothing starts until the retry time has passed.
    ASSERT_TRUE(PollUntil([] { return !PymFetchery::IsDownloadingList(); }));
    EXPECT_TRUE(Logged("PymFetchery::Idle> Failed download of '" + listBase + "/queued.gz'. Retrying in 2 minutes."));
    EXPECT_EQ(PymFetchery::RetryTime(), 1120.0f);
    PymSetDatabaseClock(1120);  // equal is not past
    PymFetchery::Idle();
    EXPECT_FALSE(PymFetchery::IsDownloadingList());
    // Drop the failing list by hand, as a repair would reset the queue.
    Queue({listBase + "/a.gz", listBase + "/b.gz"});
    // The first whole second past the retry time of 1120, so the next poll may fetch again.
    PymSetDatabaseClock(1121);
    // A list leaves the queue once it has been applied, so a count of 1 means a.gz is done and
    // b.gz remains.
    ASSERT_TRUE(PollUntil([] { return PymFetchery::QueuedUrls().Count() == 1; }));
    EXPECT_TRUE(Logged("PymFetchery::Idle> Parsing asset list '" + listBase + "/a.gz'."));

    PymAccessGuard guard(false, 0);
    ASSERT_TRUE(guard.IsHeld());
    // The list's KUID text has two numbers; the record is found with 0 as the third.
    PymAssetRecord* added = gPymAssetIndex.FindRecord(KUID(1000, 1, 0));
    ASSERT_NE(added, nullptr);
    EXPECT_STREQ(added->name.c_str(), "Some name");
    // The list carries only the short code AA; the index stores the categories it stands for.
    EXPECT_STREQ(added->categoryClass.c_str(), "TR;TV;LOC;ELEC");
    EXPECT_EQ(added->installTime, 1000u);
    EXPECT_TRUE(added->flagsA & kRecordFetchery);
    PymAssetRecord* second = gPymAssetIndex.FindRecord(KUID(1000, 2, 0));
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->categoryClass.c_str(), "");  // an empty class code gives no categories
    EXPECT_EQ(second->installTime, 7u);
    EXPECT_TRUE(IndexChangeFlags() & kIndexChangedRecords);
}

TEST_F(FetcheryTest, UnreadableListStaysQueuedAndIsFetchedAnew) {
    std::string whole = Gzip("<kuid:9:1> AA 1 A\n");
    // Atomic because the server's handler counts while the test's thread reads.
    std::atomic<int> requests{0};
    nettest::LoopbackServer lists([&](nettest::PeerSocket& peer) {
        HttpRequest request;
        while (nettest::ReadHttpRequest(peer, request)) {
            // The first copy is cut short; the second is whole.
            peer.Send(HttpResponse("200 OK", requests++ == 0 ? whole.substr(0, whole.size() - 6) : whole));
        }
    });
    std::string url = "http://127.0.0.1:" + std::to_string(lists.Port()) + "/list.gz";
    StartManager();
    Queue({url});
    std::string unreadable = "PymFetchery::Idle> Unreadable asset list '" + url + "'. Retrying in 2 minutes.";
    // Waits for the log line because the queue looks the same before and after this failure.
    ASSERT_TRUE(PollUntil([&] { return Logged(unreadable); }));
    EXPECT_EQ(QueuedTexts(), std::vector<std::string>{url});
    EXPECT_FALSE(PymFetchery::IsDownloadingList());
    EXPECT_EQ(PymFetchery::RetryTime(), 1120.0f);
    {
        // The 6 missing bytes come from the 8-byte gzip trailer, so the compressed text itself is
        // complete. Even so, no record may be added, because the file did not read as whole.
        PymAccessGuard guard(false, 0);
        EXPECT_EQ(gPymAssetIndex.RecordCount(), 0);
    }

    PymSetDatabaseClock(1121);
    ASSERT_TRUE(PollUntil([] { return PymFetchery::QueuedUrls().Count() == 0; }));
    EXPECT_EQ(requests.load(), 2);  // the damaged copy was not taken again
    PymAccessGuard guard(false, 0);
    EXPECT_NE(gPymAssetIndex.FindRecord(KUID(9, 1, 0)), nullptr);
}

TEST_F(FetcheryTest, UnfetchableUrlsAtTheHeadAreDropped) {
    std::string list = Gzip("<kuid:9:2> AA 1 B\n");
    nettest::LoopbackServer lists([&](nettest::PeerSocket& peer) {
        HttpRequest request;
        while (nettest::ReadHttpRequest(peer, request)) peer.Send(HttpResponse("200 OK", list));
    });
    std::string url = "http://127.0.0.1:" + std::to_string(lists.Port()) + "/b.gz";
    StartManager();
    // The first has no host and the second a port above 65535, so neither can be requested. The
    // clock stays at 1000 throughout: if a drop set a retry time as a failed download does, the
    // third URL would never be fetched and the poll below would time out.
    Queue({"/no/host", "http://127.0.0.1:70000/x", url});
    ASSERT_EQ(PymFetchery::QueuedUrls().Count(), 3u);  // kept as stored
    ASSERT_TRUE(PollUntil([] { return PymFetchery::QueuedUrls().Count() == 0; }));
    EXPECT_TRUE(Logged("PymFetchery::Idle> Dropped unusable asset list url 'http:///no/host'."));
    EXPECT_TRUE(Logged("PymFetchery::Idle> Dropped unusable asset list url 'http://127.0.0.1:70000/x'."));
    EXPECT_TRUE(Logged("PymFetchery::Idle> Parsing asset list '" + url + "'."));
    PymAccessGuard guard(false, 0);
    EXPECT_NE(gPymAssetIndex.FindRecord(KUID(9, 2, 0)), nullptr);
}

TEST_F(FetcheryTest, FailedSearchIsPendingAgainAfterTwoMinutes) {
    // Listening on port 0 lets the system pick a free port; closing the socket again leaves a port
    // where the connection fails.
    Qub::Socket::Handle listener = Qub::Socket::Listen(Qub::Socket::Loopback(), 0, 1);
    SetOnlineServiceHost("127.0.0.1:" + std::to_string(Qub::Socket::LocalPort(listener)));
    Qub::Socket::Close(listener);  // nothing answers there
    StartManager();
    PymFetchery::RequestSearch();
    // Both parts are needed: the request must have been set again, and the failed search must have
    // been collected.
    ASSERT_TRUE(PollUntil([] { return PymFetchery::IsSearchPending() && !PymFetchery::IsSearching(); }));
    EXPECT_EQ(PymFetchery::RetryTime(), 1120.0f);
    EXPECT_STREQ(PymFetchery::LastReceivedFile().c_str(), "0");
    bool logged = false;
    {
        std::lock_guard<std::mutex> hold(logMutex_);
        // Compares only the start of the line, since the port and the text after it vary.
        for (const std::string& l : log_)
            logged |= l.rfind("PymFetchery::Idle> Asset update failed 'https://127.0.0.1:", 0) == 0;
    }
    EXPECT_TRUE(logged);
}

TEST_F(FetcheryTest, SearchWithinSixHoursOfTheLastIsRefused) {
    StartManager();
    // Time stamps count units of 100 ns, 10,000,000 to the second, so six hours are
    // 216,000,000,000. The cases lie one second to either side, which leaves room for the time
    // that passes between writing the stamp and the check.
    uint64_t sixHours = 6ULL * 3600 * 10000000;
    struct Case {
        uint64_t age;
        bool starts;
    } cases[] = {{sixHours - 10000000, false}, {sixHours + 10000000, true}};
    for (const Case& c : cases) {
        Qub::DynamicBuffer buffer;
        TBuffer stream(buffer);
        stream.WriteUInt32(1);
        stream.WriteString("77");
        stream.WriteUInt64(Qub::Time::TimeStamp() - c.age);
        stream.WriteUInt32(0);
        stream.Seek(SeekFrom::kStart, 0);
        ASSERT_TRUE(PymFetchery::Read(stream));
        log_.clear();
        // Called directly, without RequestSearch, so no request is pending in either case. As no
        // poll runs here to collect a result, a search that started still counts as running on the
        // next line.
        PymFetchery::BeginAssetUpdateSearch();
        EXPECT_EQ(PymFetchery::IsSearching(), c.starts);
        EXPECT_EQ(Logged("PymFetchery::BeginAssetUpdateSearch> too soon for auto-update"), !c.starts);
        EXPECT_FALSE(PymFetchery::IsSearchPending());
        // Releases the search the case may have started, so that the next case begins with none
        // running.
        PymFetchery::Stop();
    }
}

TEST_F(FetcheryTest, SearchReplyWithoutTimestampChangesNothing) {
    TempFolder folder;
    std::string reply = folder.Write("reply.txt", "files\n{\n  0 \"http://h/x.gz\"\n}\n");
    // The reply has a usable file entry but no timestamp, so there is no new token. The entry must
    // then be ignored too, and the search time stays at the 0 that Reset left.
    PymFetchery::ParseSearchResults(reply, Qub::PString());
    EXPECT_TRUE(Logged("PymFetchery::ParseSearchResults> bad data in '" + reply + "'"));
    EXPECT_EQ(PymFetchery::QueuedUrls().Count(), 0u);
    EXPECT_EQ(PymFetchery::LastSearchTime(), 0u);
}

TEST_F(FetcheryTest, ListLinesUpdateKnownAssets) {
    {
        PymAccessGuard guard(true, 0);
        // Has a folder and no install time set: the list may supply the 900 but not the name or
        // class.
        auto local = std::make_unique<PymAssetRecord>();
        local->kuid = KUID(5, 1, 0);
        local->name = "Mine";
        local->categoryClass = "BD";
        local->localFolder = "local/mine";
        gPymAssetIndex.AppendRecord(std::move(local));
        // Has no folder, so its name follows the list, while its install time of 42 is kept over
        // the listed 900.
        auto remote = std::make_unique<PymAssetRecord>();
        remote->kuid = KUID(5, 2, 0);
        remote->name = "Old";
        remote->installTime = 42;
        gPymAssetIndex.AppendRecord(std::move(remote));
    }
    // The third line lacks the brackets and has a number that does not parse, which reads as 0;
    // the asset is still added. The fourth has no KUID and is passed over, so two known records
    // and one new one make 3.
    std::string text =
        "<kuid:5:1> AA 900 Listed name\n"
        "<kuid:5:2> AA 900 New name\n"
        "5:3 AA x12 Lenient\n"
        "not-a-kuid AA 1 Nothing\n";
    Qub::DynamicBuffer buffer;
    buffer.Write(text.data(), text.size());
    buffer.SetPosition(0);
    TBuffer stream(buffer);
    EXPECT_TRUE(ParseFetcheryAssetList(stream));

    PymAccessGuard guard(false, 0);
    PymAssetRecord* local = gPymAssetIndex.FindRecord(KUID(5, 1, 0));
    EXPECT_STREQ(local->name.c_str(), "Mine");  // an asset with a folder keeps its own names
    EXPECT_STREQ(local->categoryClass.c_str(), "BD");
    EXPECT_EQ(local->installTime, 900u);
    EXPECT_TRUE(local->flagsA & kRecordFetchery);
    PymAssetRecord* remote = gPymAssetIndex.FindRecord(KUID(5, 2, 0));
    EXPECT_STREQ(remote->name.c_str(), "New name");
    EXPECT_EQ(remote->installTime, 42u);  // a time already set stays
    PymAssetRecord* lenient = gPymAssetIndex.FindRecord(KUID(5, 3, 0));
    ASSERT_NE(lenient, nullptr);
    EXPECT_EQ(lenient->installTime, 0u);
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 3);
}

TEST_F(FetcheryTest, DamagedListsAreNotApplied) {
    TempFolder folder;
    std::string whole = Gzip("<kuid:9:1> AA 1 A\n<kuid:9:2> AA 1 B\n");
    // Loses 6 of the 8 trailer bytes, so both lines could still be unpacked, yet neither may reach
    // the index.
    std::string cut = folder.Write("cut.gz", whole.substr(0, whole.size() - 6));
    EXPECT_FALSE(LoadFetcheryAssetList(cut));
    // File only gives a path and nothing was written there, so this is the case of a list that
    // cannot be opened.
    EXPECT_FALSE(LoadFetcheryAssetList(folder.File("missing.gz")));
    PymAccessGuard guard(false, 0);
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 0);
}

}  // namespace
