/*
 * Runs the socket functions against real connections on the loopback address. The fixture listens
 * on a port the system picks, reads the port back, connects to it and accepts, so each of its
 * tests starts with both ends open. The tests cover peeking, end of stream, shutdown from another
 * thread, time-outs and refused connections.
 */
#include "engine/socket.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/qtime.h"
#include "engine/thread.h"

namespace {

using namespace Qub::Socket;

// A listener on 127.0.0.1 and one connection to it, both ends at hand.
class SocketPair : public ::testing::Test {
protected:
    void SetUp() override {
        listener_ = Listen(Loopback(), 0, 4);
        ASSERT_NE(listener_, kInvalid);
        port_ = LocalPort(listener_);
        ASSERT_NE(port_, 0);
        // Connecting before accepting works on one thread because the system completes the
        // connection in the listener's queue.
        client_ = Connect(Loopback(), port_, 2000, 2000);
        ASSERT_NE(client_, kInvalid);
        server_ = Accept(listener_, 2000);
        ASSERT_NE(server_, kInvalid);
    }
    void TearDown() override {
        // Handles that SetUp never reached are still kInvalid, which Close ignores.
        Close(client_);
        Close(server_);
        Close(listener_);
    }

    Handle listener_ = kInvalid, client_ = kInvalid, server_ = kInvalid;
    uint16_t port_ = 0;
};

TEST(Socket, AddressesAreInWireOrder) {
    uint32_t address = MakeAddress(10, 1, 2, 3);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[3], 3);
    EXPECT_EQ(ResolveIPv4("127.0.0.1"), Loopback());
    EXPECT_EQ(ResolveIPv4("no-such-host.invalid"), 0u);
}

TEST_F(SocketPair, PeekLeavesBytesForTheNextReceive) {
    ASSERT_EQ(Send(client_, "hello", 5), 5);
    char buffer[8] = {};
    // The bytes may arrive a moment after the send returns.
    for (int i = 0; i < 100 && BytesAvailable(server_) < 5; ++i) Qub::Time::Delay(5);
    EXPECT_EQ(BytesAvailable(server_), 5);
    EXPECT_EQ(Receive(server_, buffer, 2, true), 2);
    EXPECT_EQ(std::string(buffer, 2), "he");
    // Asks for 8 and gets all 5 bytes, which shows that the peek of 2 consumed nothing.
    EXPECT_EQ(Receive(server_, buffer, 8, false), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(BytesAvailable(server_), 0);
}

TEST_F(SocketPair, EndOfStreamAndSendToAGonePeer) {
    Close(server_);
    // Keeps TearDown from closing the same descriptor number twice.
    server_ = kInvalid;
    char c;
    EXPECT_EQ(Receive(client_, &c, 1, false), 0);
    // A send to a peer that has gone fails instead of ending the process.
    int result = 0;
    // The first sends may still succeed, since the peer's reset takes a moment to come back.
    for (int i = 0; i < 50 && result >= 0; ++i) result = Send(client_, "x", 1);
    EXPECT_EQ(result, -1);
}

TEST_F(SocketPair, ShutdownWakesABlockedReceive) {
    // Neither 0 nor -1, so a result that was never set cannot pass for either.
    int result = 1;
    Qub::Thread reader([&] {
        char c;
        result = Receive(client_, &c, 1, false);
    });
    // Gives the reader time to block in Receive before the shutdown.
    Qub::Time::Delay(50);
    Shutdown(client_);
    reader.Join();
    EXPECT_EQ(result, 0);
}

TEST_F(SocketPair, ReceiveTimesOutWithoutProgress) {
    // Nobody accepts this connection or sends on it, so the receive can end only by its own limit
    // of 100 ms.
    Handle slow = Connect(Loopback(), port_, 2000, 100);
    ASSERT_NE(slow, kInvalid);
    uint64_t start = Qub::Time::Ms();
    char c;
    EXPECT_EQ(Receive(slow, &c, 1, false), -1);
    // The bound lies under the fixture's 2000 ms, so a limit of that length would fail here.
    EXPECT_LT(Qub::Time::Ms() - start, 1500u);
    Close(slow);
}

TEST(Socket, RefusedConnectAndAcceptTimeOut) {
    Handle listener = Listen(Loopback(), 0, 1);
    ASSERT_NE(listener, kInvalid);
    // Must be read before Close, after which the handle no longer names a socket.
    uint16_t port = LocalPort(listener);
    EXPECT_EQ(Accept(listener, 10), kInvalid);
    Close(listener);
    // Nothing listens on the port any more.
    EXPECT_EQ(Connect(Loopback(), port, 2000, 0), kInvalid);
}

}  // namespace
