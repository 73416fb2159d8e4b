/*
 * Checks the FTP client against scripted server replies, with a local test server for the last
 * test. A script holds the control connection's replies up front, so a test gives them in the
 * order in which the client reads them, and then compares the commands written, the local file or
 * the counters. The retrieval tests add a second scripted transport that plays the data
 * connection.
 */
#include "net/ftp_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/net_test_support.h"

namespace {

using nettest::ScriptedTransport;
using nettest::TempFolder;

struct Scripted {
    explicit Scripted(const std::string& replies) {
        control = new ScriptedTransport(replies);
        connection.AttachTransport(control);
    }
    FTPConnection connection;
    ScriptedTransport* control;  // owned by the connection
};

TEST(FTPConnection, Replies) {
    struct Case {
        std::string replies;
        int code;
        bool result;
    } cases[] = {
        {"220 ready\r\n", 220, true},
        {"220-first line\r\nsecond line\r\n220 last line\r\n", 220, true},
        {"220-first line\r\nsecond line\r\n", 220, false},  // the stream ends inside the reply
        {"530 refused\r\n", 331, false},
        {"22\r\n", 22, false},
        {"", 220, false},
    };
    // "22" fails on its length: ReadReplyOf wants the code and the character after it, four in
    // all.
    for (const Case& c : cases) {
        Scripted s(c.replies);
        EXPECT_EQ(s.connection.ReadReply(c.code), c.result) << c.replies;
    }
}

TEST(FTPConnection, Login) {
    Scripted good("220 hi\r\n331 password\r\n230 in\r\n");
    EXPECT_TRUE(good.connection.Login("anna", "secret"));
    EXPECT_EQ(good.control->Written(), "user anna\r\npass secret\r\n");
    EXPECT_EQ(good.connection.LoginUser(), "anna");
    EXPECT_EQ(good.connection.LoginPassword(), "secret");

    Scripted refused("220 hi\r\n530 no\r\n");
    EXPECT_FALSE(refused.connection.Login("anna", "secret"));
    // The 530 came where 331 was due, so the password is not sent.
    EXPECT_EQ(refused.control->Written(), "user anna\r\n");
    EXPECT_EQ(refused.connection.LoginUser(), "");

    // A name that would end its command line early is never sent.
    Scripted injected("220 hi\r\n331 password\r\n230 in\r\n");
    EXPECT_FALSE(injected.connection.Login("anna\r\ndele x", "p"));
    // The check runs ahead of the first Send, so not even the user command goes out.
    EXPECT_EQ(injected.control->Written(), "");
}

class RetrieveTest : public ::testing::Test {
protected:
    // Retrieves /f with the replies given and the data connection's bytes.
    bool Retrieve(const std::string& replies, const std::string& data, int64_t offset) {
        s_ = std::make_unique<Scripted>(replies);
        // At most 1000 bytes come per read, so a longer file takes several rounds of Transfer's
        // loop.
        auto second = std::make_unique<ScriptedTransport>(data, 1000);
        s_->control->SetSecond(std::move(second));
        // The folder outlives the call: a local part written beforehand is found, and what a
        // failure leaves can be read.
        return s_->connection.Retrieve(offset, "/f", folder_.File("local"));
    }
    std::string Local() { return folder_.Read("local"); }

    TempFolder folder_;
    std::unique_ptr<Scripted> s_;
};

TEST_F(RetrieveTest, NewFileThroughThePassivePort) {
    ASSERT_TRUE(Retrieve("200 i\r\n227 Entering Passive Mode (10,0,0,5,19,137)\r\n213 5\r\n150 go\r\n226 done\r\n",
                         "hello", 0));
    EXPECT_EQ(s_->control->SecondPort(), 5001);  // 19 * 256 + 137, on the control connection's host
    EXPECT_EQ(s_->control->Written(), "type i\r\npasv\r\nsize /f\r\nretr /f\r\n");
    EXPECT_EQ(Local(), "hello");
    EXPECT_EQ(s_->connection.received, 5);
    EXPECT_EQ(s_->connection.responseLength, 5);
}

TEST_F(RetrieveTest, ResumeAppendsAfterTheLocalPart) {
    folder_.Write("local", std::string(1000, 'a'));
    // The local 1000 bytes of 5000 leave 4000 to send, which is all that the data connection
    // holds.
    ASSERT_TRUE(Retrieve("200 i\r\n227 (127,0,0,1,0,21)\r\n213 5000\r\n350 rest\r\n150 go\r\n226 done\r\n",
                         std::string(4000, 'b'), 1000));
    EXPECT_EQ(s_->control->Written(), "type i\r\npasv\r\nsize /f\r\nrest 1000\r\nretr /f\r\n");
    EXPECT_EQ(Local(), std::string(1000, 'a') + std::string(4000, 'b'));
    EXPECT_EQ(s_->connection.received, 5000);
}

TEST_F(RetrieveTest, CompleteLocalFileNeedsNoTransfer) {
    folder_.Write("local", std::string(1000, 'a'));
    // The script has no 150 or 226: Retrieve must succeed without waiting for either.
    ASSERT_TRUE(Retrieve("200 i\r\n227 (127,0,0,1,0,21)\r\n213 1000\r\n", "", 1000));
    EXPECT_EQ(s_->control->Written(), "type i\r\npasv\r\nsize /f\r\n");
    EXPECT_EQ(Local(), std::string(1000, 'a'));
}

TEST_F(RetrieveTest, LocalFileLongerThanTheRemoteIsFetchedAnew) {
    folder_.Write("local", std::string(2000, 'a'));
    ASSERT_TRUE(
        Retrieve("200 i\r\n227 (127,0,0,1,0,21)\r\n213 1000\r\n150 go\r\n226 done\r\n", std::string(1000, 'b'), 2000));
    // No rest command: the offset of 2000 lies past the size of 1000 and is set back to 0.
    EXPECT_EQ(s_->control->Written(), "type i\r\npasv\r\nsize /f\r\nretr /f\r\n");
    EXPECT_EQ(Local(), std::string(1000, 'b'));
    EXPECT_EQ(s_->connection.received, 1000);
}

TEST_F(RetrieveTest, TransferMayStartWith125) {
    // The second start is a multi-line reply, read up to the line that begins with "125 ".
    const std::string starts[] = {"125 Data connection already open\r\n", "125-open\r\nstill\r\n125 go\r\n"};
    for (const std::string& start : starts) {
        ASSERT_TRUE(Retrieve("200 i\r\n227 (127,0,0,1,0,21)\r\n213 5\r\n" + start + "226 done\r\n", "hello", 0))
            << start;
        EXPECT_EQ(Local(), "hello");
    }
}

TEST_F(RetrieveTest, ShortTransferFailsAndKeepsWhatCame) {
    // The stream ends 2000 bytes short of the announced 5000, so Transfer fails before the 226 is
    // read; the 3000 bytes stay as a start for a resume.
    EXPECT_FALSE(
        Retrieve("200 i\r\n227 (127,0,0,1,0,21)\r\n213 5000\r\n150 go\r\n226 done\r\n", std::string(3000, 'c'), 0));
    EXPECT_EQ(Local(), std::string(3000, 'c'));
    EXPECT_EQ(s_->connection.received, 3000);
}

TEST_F(RetrieveTest, FailedSteps) {
    const std::string cases[] = {
        "500 no\r\n",                                            // type refused
        "200 i\r\n227 no port here\r\n",                         // no port in the PASV reply
        "200 i\r\n227 (127,0,0,1,0,0)\r\n",                      // port 0
        "200 i\r\n227 (127,0,0,1,0,21)\r\n550 missing\r\n",      // no size
        "200 i\r\n227 (127,0,0,1,0,21)\r\n213 5\r\n550 no\r\n",  // retr refused
        "200 i\r\n227 (127,0,0,1,0,21)\r\n213 5\r\n150 go\r\n451 aborted\r\n",
    };
    // In the last case all five bytes arrive, yet the 451 in place of 226 still makes the
    // retrieval fail.
    for (const std::string& replies : cases) EXPECT_FALSE(Retrieve(replies, "hello", 0)) << replies;
}

TEST(FTPConnection, ProbeMarksASilentServerBroken) {
    Scripted alive("257 \"/\"\r\n");
    alive.connection.CheckAlive();
    EXPECT_FALSE(alive.connection.IsBroken());
    EXPECT_EQ(alive.control->Written(), "PWD\r\n");
    // An empty script ends the stream at once, so no reply to PWD can be read.
    Scripted silent("");
    silent.connection.CheckAlive();
    EXPECT_TRUE(silent.connection.IsBroken());
}

TEST(FTPConnection, CloseEndsABlockedTransfer) {
    nettest::FtpServer server;
    server.AddUser("u", "p");
    FTPConnection connection;
    connection.AttachTransport(new TCPTransport("127.0.0.1", server.Port()));
    ASSERT_TRUE(connection.Login("u", "p"));
    // Closed on the same thread, between login and retrieval: the transfer that follows must
    // report failure.
    connection.Close();
    TempFolder folder;
    EXPECT_FALSE(connection.Retrieve(0, "/f", folder.File("x")));
}

}  // namespace
