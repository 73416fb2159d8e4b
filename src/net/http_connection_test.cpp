/*
 * Plays fixed response bytes to HTTPConnection and its base NetConnection through a
 * ScriptedTransport, then checks the parsed fields, the stored body file and the request bytes
 * written. Scripted ties one connection to one transport, and the tests look at both for results.
 * Body tests call ReadResponseHeader before ReceiveToFile, because it fills in the length and
 * encoding and leaves the stream at the body. Small read limits split the input, so code that
 * expects a whole block from one read fails here.
 */
#include "net/http_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "net/net_test_support.h"

namespace {

using nettest::ScriptedTransport;
using nettest::TempFolder;

// A connection over a scripted transport, the transport at hand.
struct Scripted {
    explicit Scripted(const std::string& input, size_t maxRead = SIZE_MAX) {
        transport = new ScriptedTransport(input, maxRead);
        connection.AttachTransport(transport);
        UrlRecord url;
        ParseUrl("http://example.org:8080", url);
        connection.url = url;
    }
    HTTPConnection connection;
    ScriptedTransport* transport;  // owned by the connection
};

// Calls ReadLine a fixed ten times instead of stopping at false, since false is given for an empty
// line as well as at the end of the stream. The input a, LF, LF, body therefore gives "a|_body|"
// and then seven "_".
std::string ReadAll(NetConnection& c) {
    std::string lines;
    char line[NetConnection::kLineCapacity];
    for (int i = 0; i < 10; ++i) {
        bool more = c.ReadLine(line);
        lines += std::string(line) + (more ? "|" : "_");
    }
    return lines;
}

TEST(NetConnection, LineEndsOfEveryKind) {
    struct Case {
        std::string input;
        std::string lines;  // each line, then "|" when ReadLine gave true, "_" when false
    } cases[] = {
        {"a\r\nb\nc\rd\n\re", "a|b|c|d|e|_____"},
        {"a\r\n\r\nbody", "a|_body|_______"},  // the blank line after a header is one empty line
        {"a\n\nbody", "a|_body|_______"},
        {"a\r\r", "a|_________"},  // CR CR: an empty line
        {"", "__________"},
    };
    for (const Case& c : cases) {
        // A new connection for each case, because the terminator ReadLine remembers would
        // otherwise carry over into the next input.
        Scripted s(c.input);
        std::string lines = ReadAll(s.connection);
        // Trim to the same length for comparison: the tail is all '_'.
        EXPECT_EQ(lines.substr(0, c.lines.size()), c.lines) << testing::PrintToString(c.input);
    }
}

TEST(NetConnection, LongLineIsCutAndTheNextStartsAfterIt) {
    // ReadLine keeps 511 of the 600 characters, which leaves one byte for the NUL, and drops the
    // other 89 while it reads on to the CR. The LF is then skipped as the second half of the pair
    // before "next".
    Scripted s(std::string(600, 'x') + "\r\nnext\r\n");
    char line[NetConnection::kLineCapacity];
    ASSERT_TRUE(s.connection.ReadLine(line));
    EXPECT_EQ(std::string(line), std::string(511, 'x'));
    ASSERT_TRUE(s.connection.ReadLine(line));
    EXPECT_STREQ(line, "next");
}

// Result and status are checked separately: a redirect gives true just as a success does, so a
// caller has to look at status to tell them apart.
TEST(HTTPConnection, StatusLines) {
    struct Case {
        const char* line;
        HTTPConnection::Status status;
        bool result;
    } cases[] = {
        {"HTTP/1.1 200 OK", HTTPConnection::kSuccess, true},
        {"http/1.0 204 No Content", HTTPConnection::kSuccess, true},
        {"HTTP/1.1 302 Found", HTTPConnection::kRedirect, true},
        {"HTTP/1.1 404 Not Found", HTTPConnection::kFailed, false},
        {"HTTP/1.1 503 Busy", HTTPConnection::kFailed, false},
        {"HTTP/1.1 200", HTTPConnection::kFailed, false},  // no blank after the code
        {"SSH-2.0-x", HTTPConnection::kFailed, false},
    };
    for (const Case& c : cases) {
        Scripted s(std::string(c.line) + "\r\n\r\n");
        EXPECT_EQ(s.connection.ReadResponseHeader(), c.result) << c.line;
        EXPECT_EQ(s.connection.status, c.status) << c.line;
    }
    // An empty first line and a stream that ends at once give kNoResponse, which keeps a silent
    // server apart from one that answered with an error.
    Scripted empty("\r\n");
    EXPECT_FALSE(empty.connection.ReadResponseHeader());
    EXPECT_EQ(empty.connection.status, HTTPConnection::kNoResponse);
    Scripted ended("");
    EXPECT_FALSE(ended.connection.ReadResponseHeader());
    EXPECT_EQ(ended.connection.status, HTTPConnection::kNoResponse);
}

TEST(HTTPConnection, HeaderFieldsAndTheBodyStartsClean) {
    // With CR LF, ReadLine returns at the CR of the blank line while its LF is still in the
    // stream, so the header reader has to take that LF or it would become the first body byte.
    // With a bare LF nothing is left over, and no body byte may be swallowed.
    for (const char* end : {"\r\n", "\n"}) {
        std::string e(end);
        Scripted s("HTTP/1.1 302 Moved" + e + "location: http://other/x?y" + e + "Transfer-Encoding: chunked" + e +
                   "Content-Length: 0042" + e + "Connection: close" + e + e + "BODY");
        ASSERT_TRUE(s.connection.ReadResponseHeader());
        EXPECT_STREQ(s.connection.location.c_str(), "http://other/x?y");
        EXPECT_STREQ(s.connection.transferEncoding.c_str(), "chunked");
        EXPECT_EQ(s.connection.contentLength, 42);
        EXPECT_EQ(s.connection.responseLength, 42);
        EXPECT_TRUE(s.connection.closed);
        EXPECT_EQ(s.transport->Unread(), "BODY");
    }
}

TEST(HTTPConnection, EndlessHeaderIsRefused) {
    // The header is well formed and ends in an empty line, so its size is the reason for the
    // refusal: 300 filler lines of 13 bytes add 3900 bytes.
    std::string header = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 300; ++i) header += "X-Filler: 1\r\n";
    Scripted s(header + "\r\n");
    EXPECT_FALSE(s.connection.ReadResponseHeader());
    EXPECT_TRUE(s.connection.closed);
}

TEST(HTTPConnection, CookiesAreKeptAndSentBack) {
    Scripted s(
        "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\nSet-Cookie: A=3\r\n"
        "Set-Cookie: c=4\r\nSet-Cookie: d=5\r\nSet-Cookie: e=6\r\nSet-Cookie: " +
        std::string(40, 'n') + "=" + std::string(300, 'v') + "\r\n\r\n");
    // a and b take slots 0 and 1, A overwrites slot 0, and c and d take slots 2 and 3. After that
    // e and the long name find all four slots in use.
    ASSERT_TRUE(s.connection.ReadResponseHeader());
    ASSERT_EQ(s.connection.cookieCount, 4);
    // The same name in another case replaced a; the fifth and later names were dropped.
    EXPECT_STREQ(s.connection.cookieNames[0], "A");
    EXPECT_STREQ(s.connection.cookieValues[0], "3");
    EXPECT_STREQ(s.connection.cookieNames[3], "d");

    // This header line has 353 characters, below the 511 that ReadLine keeps, so the cuts to 31
    // and 255 happen when the cookie is stored.
    Scripted cut("HTTP/1.1 200 OK\r\nSet-Cookie: " + std::string(40, 'n') + "=" + std::string(300, 'v') + "\r\n\r\n");
    ASSERT_TRUE(cut.connection.ReadResponseHeader());
    EXPECT_EQ(std::string(cut.connection.cookieNames[0]), std::string(31, 'n'));
    EXPECT_EQ(std::string(cut.connection.cookieValues[0]), std::string(255, 'v'));

    Scripted two("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n");
    ASSERT_TRUE(two.connection.ReadResponseHeader());
    SetApplicationName("KestroUtil");
    two.connection.SendGet(nullptr, "http://example.org:8080/list.gz");
    EXPECT_EQ(two.transport->Written(),
              "GET http://example.org:8080/list.gz HTTP/1.1\r\n"
              "User-Agent: KestroUtil/0 (VNQ) KestroUtil/0\r\n"
              "Host: example.org\r\n"
              "Proxy-Connection: Keep-Alive\r\n"
              "Connection: Keep-Alive\r\n"
              "Cookie: a=1;b=2\r\n"
              "\r\n");
}

TEST(HTTPConnection, GetWithSchemeAndOnABrokenTransport) {
    Scripted s("");
    s.connection.SendGet("HTTPS", "/p?q");
    EXPECT_EQ(s.transport->Written().substr(0, s.transport->Written().find("\r\n")),
              "GET http://example.org/p?q HTTP/1.1");
    Scripted broken("");
    // The scripted Write does not look at this error and would still collect bytes, so empty
    // output shows that SendGet checks the error before it sends.
    broken.transport->SetError(kTransportReadFailed);
    broken.connection.SendGet(nullptr, "/p");
    EXPECT_EQ(broken.transport->Written(), "");
}

TEST(HTTPConnection, ReceiveByLengthOrToTheEnd) {
    TempFolder folder;
    struct Case {
        std::string response;
        bool result;
        std::string stored;
        // True in the cases where no further response can follow: after a failure, or when the end
        // of the stream marked the end of the body.
        bool closed;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", true, "hello", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", false, "short", true},  // the partial file stays
        {"HTTP/1.1 200 OK\r\n\r\nto the end", true, "to the end", true},
        // Announced empty bodies are complete, and not read to the end.
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, "", false},
        {"HTTP/1.1 204 No Content\r\n\r\n", true, "", false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", true, "", false},
        {"HTTP/1.1 200 OK\r\n\r\n", false, "", true},  // nothing before the end of the stream
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\nx", false, "", true},
    };
    for (const Case& c : cases) {
        Scripted s(c.response, 7);
        ASSERT_TRUE(s.connection.ReadResponseHeader());
        // Every case uses the same file name, so bytes stored by an earlier case must not remain.
        // An expected "" matches a missing file as well as an empty one.
        std::string path = folder.File("body");
        EXPECT_EQ(s.connection.ReceiveToFile(path), c.result) << c.response;
        EXPECT_EQ(folder.Read("body"), c.stored) << c.response;
        EXPECT_EQ(s.connection.closed, c.closed) << c.response;
    }
    Scripted s("HTTP/1.1 200 OK\r\n\r\nx");
    ASSERT_TRUE(s.connection.ReadResponseHeader());
    EXPECT_FALSE(s.connection.ReceiveToFile(folder.File("no/such/folder/body")));
}

TEST(HTTPConnection, ChunkedBodies) {
    TempFolder folder;
    // Chunk sizes are hexadecimal: 1A is 26, the length of a, so both chunks together give 31.
    const std::string a(26, 'a'), b(5, 'b');
    struct Case {
        std::string body;
        // The value of received afterwards. 0 marks a body that must be refused, even when some of
        // its chunks arrived in full.
        int64_t result;
    } cases[] = {
        {"1A\r\n" + a + "\r\n5\r\n" + b + "\r\n0\r\n\r\n", 31},
        {"1a;name=value\r\n" + a + "\r\n0\r\n\r\n", 26},
        // Ends exactly at the last line end: nothing after it is waited for.
        {"1A\n" + a + "\n5\n" + b + "\n0\n\n", 31},
        {" 5 \r\n" + b + "\r\n0\r\nTrailer: x\r\n\r\n", 5},
        {"1g\r\n" + a + "\r\n0\r\n\r\n", 0},  // not a hex digit
        {"5\r\n" + b + "XX0\r\n\r\n", 0},     // no line end after the data
        {"1A\r\n" + a + "\r\n0\r\n", 0},      // the stream ends before the empty line
        {"FFFFFFFFFFFF\r\n" + a, 0},          // more than any body may hold
    };
    for (const Case& c : cases)
        for (size_t maxRead : {size_t{1}, size_t{3}, SIZE_MAX}) {
            // Reading one byte at a time parts each CR from its LF, and three at a time puts
            // breaks inside sizes and data; the outcome must be the same.
            Scripted s("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n" + c.body, maxRead);
            ASSERT_TRUE(s.connection.ReadResponseHeader());
            std::string path = folder.File("chunked");
            EXPECT_EQ(s.connection.ReceiveToFile(path), c.result > 0) << c.body;
            EXPECT_EQ(s.connection.received, c.result) << testing::PrintToString(c.body) << " by " << maxRead;
            if (c.result == 31) {
                EXPECT_EQ(folder.Read("chunked"), a + b);
            }
        }
}

TEST(HTTPConnection, MultipartPost) {
    SetApplicationName("KestroUtil");
    Scripted s("");
    SoupHandle form;
    form.SetString(Qub::PString("key"), "v");
    s.connection.SendMultipartPost("/upload.php", form);
    std::string body = "--1E3N2D4\r\ncontent-disposition: form-data; name=\"key\"\r\n\r\nv\r\n--1E3N2D4--\r\n";
    EXPECT_EQ(s.transport->Written(),
              "POST /upload.php HTTP/1.1\r\n"
              "User-Agent: KestroUtil/0 (VNQ) KestroUtil/0\r\n"
              "Host: example.org\r\n"
              "Connection: Close\r\n"
              "Content-type: multipart/form-data, boundary=1E3N2D4\r\n"
              "Content-length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);

    Scripted file("");
    SoupHandle withFile, part;
    const char bytes[] = {'a', '\0', 'b'};
    // The quote, CR and LF would end the quoted name or the header line. Each is replaced by one
    // "_", hence the three in evil___name.bin.
    part.SetString(Qub::PString("filename"), "evil\"\r\nname.bin");
    withFile.SetContainer(Qub::PString("upload"), part);
    // The data is added after part was put into withFile, so the expected output holds only if
    // both handles refer to the same container.
    ZRCChunk::Ref container = part.GetOrMakeContainer();
    container->AddChild(Qub::PString("filedata"),
                        container->CreateChunk(kZRCRaw, ZRCRawDataCore::CreateCopy(3, bytes).Get()).Get());
    file.connection.SendMultipartPost("/u", withFile);
    const std::string& written = file.transport->Written();
    EXPECT_NE(written.find("content-disposition: form-data; name=\"upload\"; filename=\"evil___name.bin\"\r\n"
                           "Content-type: application/binary\r\nContent-Transfer-Encoding: binary\r\n"
                           "Content-Length: 3\r\n\r\n" +
                           std::string(bytes, 3) + "\r\n--1E3N2D4--\r\n"),
              std::string::npos)
        << written;
}

TEST(HTTPConnection, ProbeMarksAGoneServerClosed) {
    Scripted alive("");
    alive.connection.CheckAlive();
    EXPECT_FALSE(alive.connection.closed);
    EXPECT_EQ(alive.transport->Written(), "\r\n\r\n");
    Scripted gone("");
    // The first write still succeeds and the second fails, so the probe must send its line ends in
    // more than one write to notice the loss.
    gone.transport->FailWritesAfter(1);
    gone.connection.CheckAlive();
    EXPECT_TRUE(gone.connection.closed);
}

}  // namespace
