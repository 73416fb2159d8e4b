/*
 * Checks the state section that PymFetchery keeps in the asset index file, byte for byte, and the
 * start and stop of its polling thread. Bytes builds sections by hand, independently of the
 * client's own writer, so a mistake shared by Read and Write would still show. The fixture feeds
 * them to Read, then compares the token, search time, queue, log and the output of Write. The
 * client's state is static and outlives a test, so the fixture resets it first; the last two tests
 * do without the fixture and stop the thread themselves.
 */
#include "net/fetchery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory_stream.h"
#include "engine/qlog.h"
#include "engine/qtime.h"

namespace {

// Little-endian bytes of a state section, written out by hand.
class Bytes {
public:
    // Shifts out the lowest byte first, so the result does not depend on the machine's byte order:
    // 1 becomes 01 00 00 00. Returning the object lets a section be written as one chain of calls.
    Bytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) s_.push_back(static_cast<char>(v >> (8 * i)));
        return *this;
    }
    // The low half goes first, which keeps all eight bytes in little-endian order.
    Bytes& U64(uint64_t v) { return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32)); }
    Bytes& Text(const std::string& t) { return U32(static_cast<uint32_t>(t.size())).Raw(t); }  // no NUL
    Bytes& Url(const std::string& t) {
        return U32(static_cast<uint32_t>(t.size() + 1)).Raw(t).Raw(std::string(1, '\0'));
    }
    Bytes& Raw(const std::string& t) {
        s_ += t;
        return *this;
    }
    // Refers into the object, so with a temporary Bytes it must be used or copied within the same
    // statement, as the tests do.
    const std::string& str() const { return s_; }

private:
    std::string s_;
};

class FetcheryStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        Qub::Log::SetSink([this](const std::string& line) { log_.push_back(line); });
        // A known state to start from: token "0", time 0, no URLs.
        PymFetchery::Reset();
        // Reset may have started the polling thread, so Stop follows it. The log is emptied last,
        // so that lines from these two calls cannot satisfy a later check.
        PymFetchery::Stop();
        log_.clear();
    }
    void TearDown() override { Qub::Log::SetSink(nullptr); }

    // Reads the bytes; gives the result and where the stream stopped.
    bool Read(const std::string& bytes, int64_t* stoppedAt = nullptr) {
        buffer_.Clear();
        buffer_.Write(bytes.data(), bytes.size());
        // Writing leaves the position at the end; without this the client would find nothing to
        // read.
        buffer_.SetPosition(0);
        TBuffer stream(buffer_);
        bool ok = PymFetchery::Read(stream);
        // Taken after a failed read too, which lets a test see how far a refused section was read.
        if (stoppedAt) *stoppedAt = stream.Tell();
        return ok;
    }
    std::string Written() {
        Qub::DynamicBuffer out;
        TBuffer stream(out);
        PymFetchery::Write(stream);
        EXPECT_FALSE(stream.HasError());
        return std::string(out.View());
    }
    std::vector<std::string> QueuedTexts() {
        std::vector<std::string> texts;
        for (const UrlRecord& url : PymFetchery::QueuedUrls()) texts.push_back(UrlToString(url).c_str());
        return texts;
    }
    bool Logged(const std::string& line) const {
        for (const std::string& l : log_)
            if (l == line) return true;
        return false;
    }

    Qub::DynamicBuffer buffer_;
    std::vector<std::string> log_;
};

TEST_F(FetcheryStateTest, FreshStateIs21Bytes) {
    EXPECT_EQ(Written(), Bytes().U32(1).Text("0").U64(0).U32(0).str());
    // 4 bytes of version, 4 of token length, 1 for the "0", 8 of time and 4 of count make 21.
    EXPECT_EQ(Written().size(), 21u);
}

TEST_F(FetcheryStateTest, RoundTripKeepsQueueOrder) {
    std::string bytes = Bytes()
                            .U32(1)
                            .Text("12345")
                            .U64(130000000000000000ULL)
                            .U32(3)
                            .Url("https://h/list3.gz")
                            .Url("http://u:pw@h:8080/list1.gz?x=1")
                            .Url("ftp://h/list2.gz")
                            .str();
    int64_t stoppedAt = 0;
    // The text after the section stands for the next fields of the index file; Read must stop
    // right before it. The URLs are in no sorted order, so a queue that sorted them would show.
    ASSERT_TRUE(Read(bytes + "after", &stoppedAt));
    EXPECT_EQ(stoppedAt, static_cast<int64_t>(bytes.size()));  // the fields that follow are untouched
    EXPECT_STREQ(PymFetchery::LastReceivedFile().c_str(), "12345");
    EXPECT_EQ(PymFetchery::LastSearchTime(), 130000000000000000ULL);
    EXPECT_EQ(QueuedTexts(),
              (std::vector<std::string>{"https://h/list3.gz", "http://u:pw@h:8080/list1.gz?x=1", "ftp://h/list2.gz"}));
    // The password is in the written bytes, as the URL could not be fetched later without it; only
    // the log leaves it out.
    EXPECT_EQ(Written(), bytes);
    // Log lines name the URLs without their passwords.
    EXPECT_TRUE(Logged("PymFetchery::Read> queued url: http://u@h:8080/list1.gz?x=1"));
}

TEST_F(FetcheryStateTest, EmptyTokenStaysEmpty) {
    // A length of 0 with no bytes behind it is a valid token and must not turn into the "0" of a
    // fresh state.
    ASSERT_TRUE(Read(Bytes().U32(1).U32(0).U64(5).U32(0).str()));
    EXPECT_STREQ(PymFetchery::LastReceivedFile().c_str(), "");
    EXPECT_EQ(Written(), Bytes().U32(1).U32(0).U64(5).U32(0).str());
}

TEST_F(FetcheryStateTest, SchemelessUrlIsWrittenAsHttp) {
    ASSERT_TRUE(Read(Bytes().U32(1).Text("7").U64(0).U32(1).Url("host/list.gz").str()));
    EXPECT_EQ(Written(), Bytes().U32(1).Text("7").U64(0).U32(1).Url("http://host/list.gz").str());
}

TEST_F(FetcheryStateTest, FutureTimeStampIsReset) {
    uint64_t now = Qub::Time::TimeStamp();
    // One second in the past, in units of 100 ns; a stamp that is not ahead of the clock is kept
    // exactly.
    ASSERT_TRUE(Read(Bytes().U32(1).Text("1").U64(now - 10000000).U32(0).str()));
    EXPECT_EQ(PymFetchery::LastSearchTime(), now - 10000000);
    // Must be checked before the second read, because the log is not emptied in between.
    EXPECT_FALSE(Logged("PymFetchery::Read> future-dated timestamp, resetting"));
    // One hour ahead. The section as a whole is still accepted; only its time is replaced by 0.
    ASSERT_TRUE(Read(Bytes().U32(1).Text("1").U64(now + 36000000000ULL).U32(0).str()));
    EXPECT_EQ(PymFetchery::LastSearchTime(), 0u);
    EXPECT_TRUE(Logged("PymFetchery::Read> future-dated timestamp, resetting"));
}

TEST_F(FetcheryStateTest, UnknownVersionReadsOnlyTheVersion) {
    // Leaves a queued URL behind, so the empty queue below is the work of the refused read, while
    // token and time survive it.
    ASSERT_TRUE(Read(Bytes().U32(1).Text("keep").U64(99).U32(1).Url("http://h/a").str()));
    int64_t stoppedAt = 0;
    EXPECT_FALSE(Read(Bytes().U32(2).Text("new").U64(5).U32(0).str(), &stoppedAt));
    // Only the 4 version bytes are consumed, since the layout after an unknown version cannot be
    // known.
    EXPECT_EQ(stoppedAt, 4);
    EXPECT_TRUE(Logged("PymFetchery::Read> unknown file format version 2"));
    EXPECT_EQ(PymFetchery::QueuedUrls().Count(), 0u);
    EXPECT_STREQ(PymFetchery::LastReceivedFile().c_str(), "keep");
    EXPECT_EQ(PymFetchery::LastSearchTime(), 99u);
}

TEST_F(FetcheryStateTest, DamagedSectionsFailWithoutChange) {
    ASSERT_TRUE(Read(Bytes().U32(1).Text("keep").U64(99).U32(0).str()));
    // A valid version, token and time. Cases built on it fail only after "new" and 5 have been
    // read, so they show that Read does not store these until the whole section is good.
    std::string head = Bytes().U32(1).Text("new").U64(5).str();
    const std::string cases[] = {
        "",                                                               // nothing at all (version reads as 0)
        Bytes().U32(1).str(),                                             // ends after the version
        Bytes().U32(1).U32(100).Raw("short").str(),                       // token longer than the bytes left
        Bytes().U32(1).Text("new").U32(5).str(),                          // time stamp cut short
        head,                                                             // no count
        head + Bytes().U32(0xFFFFFFFFu).str(),                            // 4 billion URLs in no bytes
        head + Bytes().U32(3).Url("http://h/a").Url("http://h/b").str(),  // one URL missing
        head + Bytes().U32(1).U32(50).Raw("http://h/a").str(),            // URL cut short
        head + Bytes().U32(2).U32(0x10000).Url("http://h/a").str(),       // skipped length past the end
    };
    // The state is carried from case to case, so a case that changed it would fail its own checks.
    for (const std::string& bytes : cases) {
        EXPECT_FALSE(Read(bytes)) << testing::PrintToString(bytes);
        EXPECT_EQ(PymFetchery::QueuedUrls().Count(), 0u);
        EXPECT_STREQ(PymFetchery::LastReceivedFile().c_str(), "keep");
        EXPECT_EQ(PymFetchery::LastSearchTime(), 99u);
    }
}

TEST_F(FetcheryStateTest, EveryStoredUrlIsKeptAsWritten) {
    // 65536 bytes that are really present, so Read can skip them and go on to the next URL. The
    // same length with too few bytes behind it makes the section fail, as in the test above.
    std::string longString(0x10000, 'x');
    std::string bytes = Bytes()
                            .U32(1)
                            .Text("0")
                            .U64(0)
                            .U32(5)
                            .Url("http://h:70000/a")  // port out of range
                            .Url("/no/host")          // could never be fetched
                            .U32(0)                   // empty text
                            .U32(0x10000)
                            .Raw(longString)  // skipped, reads as empty
                            .Url("http://h/kept")
                            .str();
    // All five entries stay, even those that can never be fetched: reading does not judge a URL,
    // so the count written back is again 5.
    ASSERT_TRUE(Read(bytes));
    EXPECT_EQ(QueuedTexts(),
              (std::vector<std::string>{"http://h:70000/a", "http:///no/host", "http://", "http://", "http://h/kept"}));
    EXPECT_TRUE(Logged("PymFetchery::Read> queued url: http:///no/host"));
    EXPECT_TRUE(Logged("PymFetchery::Read> queued url: http://"));
    EXPECT_EQ(Written(), Bytes()
                             .U32(1)
                             .Text("0")
                             .U64(0)
                             .U32(5)
                             .Url("http://h:70000/a")
                             .Url("http:///no/host")
                             .Url("http://")
                             .Url("http://")
                             .Url("http://h/kept")
                             .str());
}

TEST(PymFetchery, ThreadStartsOnceAndStops) {
    PymFetchery::StartThread();
    EXPECT_TRUE(PymFetchery::IsThreadRunning());
    PymFetchery::StartThread();  // a running thread is kept
    EXPECT_TRUE(PymFetchery::IsThreadRunning());
    uint64_t before = Qub::Time::Ms();
    PymFetchery::Stop();
    EXPECT_FALSE(PymFetchery::IsThreadRunning());
    // Stopping cuts the poll interval short.
    EXPECT_LT(Qub::Time::Ms() - before, 400u);
    PymFetchery::Stop();  // stopping a stopped client is harmless
    EXPECT_FALSE(PymFetchery::IsThreadRunning());
}

TEST(PymFetchery, StopEmptiesTheQueueAndResetForgetsTheListing) {
    Qub::DynamicBuffer buffer;
    TBuffer stream(buffer);
    std::string bytes = Bytes().U32(1).Text("55").U64(7).U32(1).Url("http://h/a").str();
    stream.Write(bytes.data(), bytes.size());
    // The stream has just been written and stands at its end, so it must go back before Read.
    stream.Seek(SeekFrom::kStart, 0);
    ASSERT_TRUE(PymFetchery::Read(stream));
    ASSERT_EQ(PymFetchery::QueuedUrls().Count(), 1u);
    // Stop drops the queue but keeps the token; forgetting that as well is left to Reset.
    PymFetchery::Stop();
    EXPECT_EQ(PymFetchery::QueuedUrls().Count(), 0u);
    EXPECT_STREQ(PymFetchery::LastReceivedFile().c_str(), "55");

    PymFetchery::Reset();
    // Reset starts the thread again because auto-update is on here.
    EXPECT_TRUE(PymFetchery::IsThreadRunning());
    EXPECT_STREQ(PymFetchery::LastReceivedFile().c_str(), "0");
    EXPECT_EQ(PymFetchery::LastSearchTime(), 0u);
    EXPECT_FALSE(PymFetchery::IsSearchPending());
    EXPECT_FALSE(PymFetchery::RequestSearch());  // no search runs
    // The thread is running, but without a download manager it polls nothing, so the request
    // cannot be taken up before this check.
    EXPECT_TRUE(PymFetchery::IsSearchPending());
    PymFetchery::Reset();
    EXPECT_FALSE(PymFetchery::IsSearchPending());
    // The Reset above started the thread once more; it must not run on into other tests.
    PymFetchery::Stop();
}

}  // namespace
