// Transports: one open byte stream to a peer, a plain TCP connection or one
// that carries an SSL session (ssl_transport.h). The protocol connections
// read and write only through NetTransport, so the same HTTP code runs over
// both. A transport is connected, directly or through an HTTP proxy's
// CONNECT tunnel, when it is constructed, and never reconnects.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/socket.h"

// Transport error codes.
enum : int32_t {
    kTransportOk = 0,
    kTransportProxyFailed = 1,    // connecting to the proxy, or reading its tunnel reply, failed
    kTransportConnectFailed = 2,  // the direct connection, or the SSL session, failed
    kTransportClosed = 5,         // closed by Close
    kTransportReadFailed = 7,     // a read failed
};

// Connections wait this long to be made, and then this long for any progress
// of a read or a write, before they fail.
constexpr int kConnectTimeoutMs = 30000;
constexpr int kIoTimeoutMs = 60000;

class NetTransport {
public:
    virtual ~NetTransport() = default;
    NetTransport(const NetTransport&) = delete;
    NetTransport& operator=(const NetTransport&) = delete;

    // Up to size bytes: the count, 0 at the peer's end of stream, negative on failure.
    virtual int Read(void* buffer, size_t size) = 0;
    // As Read, leaving the bytes for the next Read.
    virtual int Peek(void* buffer, size_t size) = 0;
    // The count sent, or negative.
    virtual int Write(const void* data, size_t length) = 0;
    // Ends the connection (error code 5): a read blocked in it on another
    // thread returns, and later reads fail.
    virtual void Close() = 0;
    // A new transport to the same peer on another port, or null; the caller owns it.
    virtual NetTransport* OpenSecondConnection(uint16_t port) = 0;
    // True when received bytes wait to be read; the base cannot tell and says true.
    virtual bool BytesAvailable() { return true; }

    int32_t Error() const { return error_; }
    Qub::Socket::Handle Socket() const { return socket_; }
    // The peer actually connected to: the proxy when one is used.
    const std::string& Host() const { return host_; }
    uint16_t Port() const { return port_; }

protected:
    NetTransport() = default;
    // Connects as ConnectSocket does and fills the fields.
    void Connect(const std::string& host, uint16_t port, const std::string& proxyHost, uint16_t proxyPort);
    // Ends both directions of the socket. The descriptor is released only by
    // the destructor: closing it while another thread reads from it could
    // hand its number to an unrelated file.
    void ShutdownSocket();
    void ReleaseSocket();

    std::atomic<int32_t> error_{kTransportOk};  // Close comes from another thread
    Qub::Socket::Handle socket_ = Qub::Socket::kInvalid;
    std::string host_;
    uint16_t port_ = 0;
};

class TCPTransport : public NetTransport {
public:
    // An empty proxy host connects directly. The outcome is in Error() and
    // Socket(); construction itself never fails.
    TCPTransport(const std::string& host, uint16_t port, const std::string& proxyHost = std::string(),
                 uint16_t proxyPort = 0);
    ~TCPTransport() override;

    int Read(void* buffer, size_t size) override;
    int Peek(void* buffer, size_t size) override;
    int Write(const void* data, size_t length) override;
    void Close() override;
    // Direct to the host field (the proxy when this one went through one).
    NetTransport* OpenSecondConnection(uint16_t port) override;
    bool BytesAvailable() override;
};

// The IPv4 address of the name, 0 when it does not resolve. A name made only
// of digits and dots is read as a dotted address, missing numbers being 0,
// and never looked up.
uint32_t NameToIPAddress(const std::string& name);
// A socket connected to host:port, or kInvalid.
Qub::Socket::Handle OpenTcpSocket(uint16_t port, const std::string& host);
// Connects directly (no proxy host) or through the proxy's CONNECT tunnel,
// whose reply is read whole and must carry the status 200. kInvalid with
// error 2 (direct) or 1 (proxy, its reply failed or refused) on failure.
Qub::Socket::Handle ConnectSocket(const std::string& proxyHost, uint16_t proxyPort, uint16_t port,
                                  const std::string& host, int32_t& error);
