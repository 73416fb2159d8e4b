/*
 * Checks address parsing, the plain TCP transport and the proxy tunnel against small servers on
 * the loopback interface, inside the test process. Each server is given a lambda that plays the
 * peer, while the test body acts as the client and compares bytes, handles and error codes. The
 * servers choose their own ports, which the tests ask for, so no fixed port has to be free.
 * Several peers wait for the client to close, so that an end of stream cannot be mistaken for the
 * behaviour under test.
 */
#include "net/net_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/qlog.h"
#include "engine/qtime.h"
#include "net/net_test_support.h"

namespace {

using nettest::LoopbackServer;
using nettest::PeerSocket;

// Collects log lines while it is in scope. The sink holds this object's address, so the destructor
// has to remove it before the lines are destroyed.
class LogCapture {
public:
    LogCapture() {
        Qub::Log::SetSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() { Qub::Log::SetSink(nullptr); }
    std::vector<std::string> lines;
};

TEST(NameToIPAddress, DottedAddressesAreNotLookedUp) {
    LogCapture log;
    struct Case {
        const char* name;
        uint32_t address;
    } cases[] = {
        {"10.1.2.3", Qub::Socket::MakeAddress(10, 1, 2, 3)},
        {"10.1.2", Qub::Socket::MakeAddress(10, 1, 2, 0)},
        {"127.0.0.1", Qub::Socket::Loopback()},
        {"1.2.3.4.5", Qub::Socket::MakeAddress(1, 2, 3, 4)},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(NameToIPAddress(c.name), c.address) << c.name;
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0], "NameToIPAddress> we're connecting with an ip address");
    log.lines.clear();
    // The .invalid domain is reserved never to resolve. The log staying empty shows that the name
    // took the lookup path and not the dotted one.
    EXPECT_EQ(NameToIPAddress("no-such-host.invalid"), 0u);
    EXPECT_TRUE(log.lines.empty());
}

TEST(TCPTransport, FailuresToConnect) {
    // A port on which nothing listens: taken from a listener that is closed again.
    Qub::Socket::Handle listener = Qub::Socket::Listen(Qub::Socket::Loopback(), 0, 1);
    // The port has to be read while the listener is still open; afterwards the handle no longer
    // names a socket.
    uint16_t refusedPort = Qub::Socket::LocalPort(listener);
    Qub::Socket::Close(listener);
    struct Case {
        std::string host, proxy;
        uint16_t port, proxyPort;
        int32_t error;
    } cases[] = {
        {"no-such-host.invalid", "", 80, 0, kTransportConnectFailed},
        {"127.0.0.1", "", refusedPort, 0, kTransportConnectFailed},
        {"127.0.0.1", "no-such-host.invalid", 80, 8080, kTransportProxyFailed},
        {"127.0.0.1", "127.0.0.1", 80, refusedPort, kTransportProxyFailed},
    };
    // The error tells which leg failed: without a proxy it is the connect error, and with one it
    // is the proxy error even if the target itself could be reached. Host() is filled in before
    // connecting, so it is right after a failure too.
    for (const Case& c : cases) {
        TCPTransport transport(c.host, c.port, c.proxy, c.proxyPort);
        EXPECT_EQ(transport.Error(), c.error) << c.host << " via " << c.proxy;
        EXPECT_EQ(transport.Socket(), Qub::Socket::kInvalid);
        EXPECT_EQ(transport.Host(), c.proxy.empty() ? c.host : c.proxy);
        char byte;
        EXPECT_LT(transport.Read(&byte, 1), 0);
    }
}

TEST(TCPTransport, ReadWritePeekAndClose) {
    LoopbackServer server([](PeerSocket& peer) {
        std::string line;
        if (peer.ReadLine(line)) peer.Send(line + "!\r\n");
        // Keeps the connection open, so the later check for waiting bytes sees a quiet stream and
        // not a closed one.
        peer.WaitForPeerClose();
    });
    TCPTransport transport("127.0.0.1", server.Port());
    ASSERT_EQ(transport.Error(), kTransportOk);
    EXPECT_EQ(transport.Host(), "127.0.0.1");
    EXPECT_EQ(transport.Port(), server.Port());
    ASSERT_EQ(transport.Write("ping\r\n", 6), 6);
    char buffer[16] = {};
    // Peek waits for the first byte of the reply and leaves it queued, so BytesAvailable must be
    // true and the read loop must still get the whole reply.
    ASSERT_EQ(transport.Peek(buffer, 1), 1);
    EXPECT_EQ(buffer[0], 'p');
    EXPECT_TRUE(transport.BytesAvailable());
    std::string got;
    // TCP may deliver the reply in pieces, so reads are gathered until the 7 bytes of "ping!" and
    // its line end are there.
    while (got.size() < 7) {
        int n = transport.Read(buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, "ping!\r\n");
    EXPECT_FALSE(transport.BytesAvailable());
    transport.Close();
    EXPECT_EQ(transport.Error(), kTransportClosed);
    // A read on a shut down socket may give 0 or a negative count, so both pass.
    EXPECT_LE(transport.Read(buffer, 1), 0);
}

TEST(TCPTransport, CloseFromAnotherThreadEndsABlockedRead) {
    LoopbackServer server([](PeerSocket& peer) { peer.WaitForPeerClose(); });
    TCPTransport transport("127.0.0.1", server.Port());
    ASSERT_EQ(transport.Error(), kTransportOk);
    // Starts at a value the final check rejects, so the test passes only if Read stored its own
    // result.
    int result = 1;
    Qub::Thread reader([&] {
        char c;
        result = transport.Read(&c, 1);
    });
    // Gives the reader time to block in Read. If it starts later than that, it meets a socket
    // already shut down and still gets no data, so the outcome doesn't depend on timing.
    Qub::Time::Delay(50);
    transport.Close();
    reader.Join();
    EXPECT_LE(result, 0);
}

TEST(TCPTransport, SecondConnectionGoesToTheSameHost) {
    LoopbackServer server([](PeerSocket& peer) { peer.Send("hi"); });
    LoopbackServer other([](PeerSocket& peer) { peer.Send("second"); });
    TCPTransport transport("127.0.0.1", server.Port());
    std::unique_ptr<NetTransport> second(transport.OpenSecondConnection(other.Port()));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Error(), kTransportOk);
    EXPECT_EQ(second->Host(), "127.0.0.1");
    char buffer[6];
    // Any positive count will do, since "second" may arrive in pieces.
    EXPECT_GT(second->Read(buffer, sizeof buffer), 0);
}

// A proxy that reads the tunnel request, sends the reply, then what the
// tunnelled connection would carry.
TEST(ConnectSocket, TunnelNeedsStatus200AndLeavesNoReplyBehind) {
    // The accepted replies cover a status with and without a reason text and bare LF line ends.
    // The status 2000 must fail because 200 has to be followed by a space or by the end of the
    // line. DATA directly after the header shows that the tunnel reader takes no byte too many.
    struct Case {
        std::string reply;
        bool connects;
        std::string leftOver;
    } cases[] = {
        {"HTTP/1.0 200 Connection established\r\n\r\nDATA", true, "DATA"},
        {"HTTP/1.0 200 OK\r\nProxy-Agent: x\r\n\r\nDATA", true, "DATA"},
        {"HTTP/1.1 200\n\nDATA", true, "DATA"},
        {"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", false, ""},
        {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", false, ""},
        {"HTTP/1.0 2000 OK\r\n\r\n", false, ""},
        {"HTTP/1.0 200 OK\r\n", false, ""},  // the proxy closes before the header ends
    };
    for (const Case& c : cases) {
        // Declared before the proxy, which writes to it by reference. It can be compared once
        // ConnectSocket returns, because the proxy stores the request before sending the reply
        // that the call waits for.
        std::string request;
        LoopbackServer proxy([&](PeerSocket& peer) {
            peer.ReadUntil("\r\n\r\n", request);
            peer.Send(c.reply);
        });
        int32_t error = -1;
        Qub::Socket::Handle socket = ConnectSocket("127.0.0.1", proxy.Port(), 443, "target.example", error);
        EXPECT_EQ(request, "CONNECT target.example:443 HTTP/1.0 \r\n\r\n");
        if (!c.connects) {
            EXPECT_EQ(socket, Qub::Socket::kInvalid) << c.reply;
            EXPECT_EQ(error, kTransportProxyFailed) << c.reply;
            continue;
        }
        ASSERT_NE(socket, Qub::Socket::kInvalid) << c.reply;
        EXPECT_EQ(error, kTransportOk);
        std::string rest;
        char buffer[32];
        // Reads until the proxy closes, so extra reply bytes would show up as well as missing
        // data.
        for (int n; (n = Qub::Socket::Receive(socket, buffer, sizeof buffer, false)) > 0;) rest.append(buffer, n);
        EXPECT_EQ(rest, c.leftOver) << c.reply;
        Qub::Socket::Close(socket);
    }
}

// The 10000 bytes hold no line end, so the reader gives up after 8192 of them. The proxy keeps the
// connection open, which leaves that limit as the reason for the refusal and not an end of stream.
TEST(ConnectSocket, EndlessProxyReplyIsRefused) {
    LoopbackServer proxy([](PeerSocket& peer) {
        std::string request;
        peer.ReadUntil("\r\n\r\n", request);
        peer.Send(std::string(10000, 'x'));
        peer.WaitForPeerClose();
    });
    int32_t error = -1;
    EXPECT_EQ(ConnectSocket("127.0.0.1", proxy.Port(), 80, "h", error), Qub::Socket::kInvalid);
    EXPECT_EQ(error, kTransportProxyFailed);
}

}  // namespace
