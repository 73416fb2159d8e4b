/*
 * Tests the TLS client transport against servers in the same process, whose certificates come from
 * authorities made on the spot. Each test sets up certificates and a server, publishes a client
 * context as the shared one and then constructs a transport, which performs the handshake at once.
 * The outcome is read from the error code and, on success, from an echoed request. The last test
 * runs the same exchange through a relaying proxy.
 */
#include "net/ssl_transport.h"

#include <gtest/gtest.h>

#include <string>

#include "net/net_test_tls.h"

namespace {

using nettest::TestCertificates;
using nettest::TlsPeer;
using nettest::TlsServer;

// Answers a request header with "echo:" and the header.
void Echo(TlsPeer& peer) {
    std::string header;
    if (peer.ReadRequestHeader(header)) peer.Send("echo:" + header);
}

class SSLTransportTest : public ::testing::Test {
protected:
    // The contexts are locals of the test bodies, so the shared pointer must be cleared before the
    // next test could use a destroyed one.
    void TearDown() override { SetSharedSSLContext(nullptr); }

    // Sends an 18 byte request and reads until the 5 bytes of "echo:" and the request are back, 23
    // in all, so it need not wait for the server to close. A failed write gives an empty string.
    std::string Exchange(SSLTransport& transport) {
        std::string request = "GET / HTTP/1.1\r\n\r\n";
        if (transport.Write(request.data(), request.size()) != static_cast<int>(request.size())) return "";
        std::string reply;
        char buffer[64];
        for (int n; reply.size() < 5 + request.size() && (n = transport.Read(buffer, sizeof buffer)) > 0;)
            reply.append(buffer, static_cast<size_t>(n));
        return reply;
    }
};

TEST_F(SSLTransportTest, VerificationDecidesTheHandshake) {
    TestCertificates forAddress("IP:127.0.0.1");
    TestCertificates forOtherName("DNS:other.example");
    TlsServer good(forAddress, Echo);
    TlsServer wrongName(forOtherName, Echo);

    SSLClientContext trustsNothing;
    SSLClientContext trustsTest;
    // Both authorities are trusted here, so the refusal of the second server can only come from
    // the name in its certificate.
    ASSERT_TRUE(trustsTest.TrustCertificatesPEM(forAddress.AuthorityPem()));
    ASSERT_TRUE(trustsTest.TrustCertificatesPEM(forOtherName.AuthorityPem()));
    EXPECT_FALSE(trustsTest.TrustCertificatesPEM("not a certificate"));

    struct Case {
        SSLClientContext* context;
        uint16_t port;
        int32_t error;
    } cases[] = {
        {&trustsNothing, good.Port(), kTransportConnectFailed},    // an untrusted authority
        {&trustsTest, wrongName.Port(), kTransportConnectFailed},  // the certificate names another host
        {&trustsTest, good.Port(), kTransportOk},
    };
    for (const Case& c : cases) {
        // A transport picks up the shared context while it is being constructed, so the context
        // must be set first.
        SetSharedSSLContext(c.context);
        SSLTransport transport("127.0.0.1", c.port);
        EXPECT_EQ(transport.Error(), c.error) << c.port;
        if (c.error == kTransportOk) {
            EXPECT_EQ(Exchange(transport), "echo:GET / HTTP/1.1\r\n\r\n");
        } else {
            char c1;
            // The failed handshake left an error code, so both calls return -1 without touching
            // the session.
            EXPECT_EQ(transport.Read(&c1, 1), -1);
            EXPECT_EQ(transport.Write("x", 1), -1);
        }
    }
}

TEST_F(SSLTransportTest, WithoutASharedContextEveryTransportFails) {
    TestCertificates certificates("IP:127.0.0.1");
    TlsServer server(certificates, Echo);
    SSLTransport transport("127.0.0.1", server.Port());
    EXPECT_EQ(transport.Error(), kTransportConnectFailed);
    // The TCP connection itself succeeded; only the session could not be started.
    EXPECT_NE(transport.Socket(), Qub::Socket::kInvalid);  // open until the transport goes
    char c;
    EXPECT_EQ(transport.Read(&c, 1), -1);
    EXPECT_EQ(transport.Peek(&c, 1), -1);
    EXPECT_EQ(transport.OpenSecondConnection(21), nullptr);
    EXPECT_TRUE(transport.BytesAvailable());  // an SSL transport cannot tell
}

TEST_F(SSLTransportTest, ThroughAProxyTunnel) {
    TestCertificates certificates("IP:127.0.0.1");
    TlsServer server(certificates, Echo);
    // A proxy that answers the CONNECT and then relays bytes both ways.
    nettest::LoopbackServer proxy([&](nettest::PeerSocket& peer) {
        std::string request;
        if (!peer.ReadUntil("\r\n\r\n", request)) return;
        Qub::Socket::Handle target = Qub::Socket::Connect(Qub::Socket::Loopback(), server.Port(), 2000, 0);
        peer.Send("HTTP/1.0 200 OK\r\n\r\n");
        // Each direction blocks in its own Receive, so a thread carries client bytes to the server
        // while the handler carries the server's bytes back.
        Qub::Thread up([&] {
            char b[512];
            for (int n; (n = Qub::Socket::Receive(peer.Handle(), b, sizeof b, false)) > 0;)
                Qub::Socket::Send(target, b, n);
            // Passes the client's end of stream on to the server, which lets the other loop
            // finish.
            Qub::Socket::Shutdown(target);
        });
        char b[512];
        for (int n; (n = Qub::Socket::Receive(target, b, sizeof b, false)) > 0;) peer.Send(std::string(b, n));
        // If the server ends first, this wakes the thread from its Receive; without it, Join could
        // wait for as long as the client stays connected. The target is closed only after Join
        // because the thread still uses it.
        peer.Shutdown();
        up.Join();
        Qub::Socket::Close(target);
    });
    SSLClientContext context;
    ASSERT_TRUE(context.TrustCertificatesPEM(certificates.AuthorityPem()));
    SetSharedSSLContext(&context);
    // Declared last and so destroyed first, which closes the client's side and lets the relay and
    // the server run out.
    SSLTransport transport("127.0.0.1", server.Port(), "127.0.0.1", proxy.Port());
    ASSERT_EQ(transport.Error(), kTransportOk);
    EXPECT_EQ(transport.Host(), "127.0.0.1");
    // Host() is the same for proxy and target here, so the port is what shows that the transport
    // records the proxy as its peer.
    EXPECT_EQ(transport.Port(), proxy.Port());
    EXPECT_EQ(Exchange(transport), "echo:GET / HTTP/1.1\r\n\r\n");
}

}  // namespace
