#include "net/net_transport.h"

#include <new>

#include "base/file_utils.h"
#include "base/log.h"
#include "engine/qstring.h"

namespace {

// A proxy that sends more than this without ending its reply's header is
// not a proxy we can talk to.
constexpr int kMaxTunnelReplyBytes = 8192;

bool IsDottedAddress(const std::string& name) {
    for (char c : name)
        if ((c < '0' || c > '9') && c != '.') return false;
    return true;
}

// Four decimal numbers separated by dots, as "%d.%d.%d.%d" reads them;
// missing ones are 0, and each number keeps its low byte.
uint32_t ParseDottedAddress(const std::string& name) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    size_t p = 0;
    for (int i = 0; i < 4; ++i) {
        if (p >= name.size() || name[p] < '0' || name[p] > '9') break;
        uint32_t value = 0;
        while (p < name.size() && name[p] >= '0' && name[p] <= '9') value = value * 10 + (name[p++] - '0');
        bytes[i] = static_cast<uint8_t>(value);
        if (p >= name.size() || name[p] != '.') break;
        ++p;
    }
    return Qub::Socket::MakeAddress(bytes[0], bytes[1], bytes[2], bytes[3]);
}

// The tunnel stands only when the proxy answered 200; any other answer (407,
// 502 ...) is the proxy's own text, which must not reach the protocol meant
// for the peer.
bool IsTunnelEstablished(std::string_view statusLine) {
    return MatchPattern("HTTP/?.? 200 ", statusLine, true) || MatchPattern("HTTP/?.? 200", statusLine, false);
}

// Reads the tunnel reply one byte at a time up to the empty line that ends
// its header (lines end with CR LF or LF), so that nothing of it is left for
// the tunnelled protocol; true when the status line said 200.
bool ReadTunnelReply(Qub::Socket::Handle socket) {
    std::string line, statusLine;
    bool atStatusLine = true;
    for (int total = 0; total < kMaxTunnelReplyBytes; ++total) {
        char c;
        if (Qub::Socket::Receive(socket, &c, 1, false) != 1) return false;
        if (c == '\r') continue;
        if (c != '\n') {
            line += c;
            continue;
        }
        if (atStatusLine) {
            statusLine = line;
            atStatusLine = false;
        } else if (line.empty()) {
            return IsTunnelEstablished(statusLine);
        }
        line.clear();
    }
    return false;
}

}  // namespace

uint32_t NameToIPAddress(const std::string& name) {
    if (IsDottedAddress(name)) {
        LogLine("NameToIPAddress> we're connecting with an ip address");
        return ParseDottedAddress(name);
    }
    return Qub::Socket::ResolveIPv4(name);
}

Qub::Socket::Handle OpenTcpSocket(uint16_t port, const std::string& host) {
    uint32_t address = NameToIPAddress(host);
    if (address == 0) return Qub::Socket::kInvalid;
    return Qub::Socket::Connect(address, port, kConnectTimeoutMs, kIoTimeoutMs);
}

Qub::Socket::Handle ConnectSocket(const std::string& proxyHost, uint16_t proxyPort, uint16_t port,
                                  const std::string& host, int32_t& error) {
    error = kTransportOk;
    if (proxyHost.empty()) {
        Qub::Socket::Handle socket = OpenTcpSocket(port, host);
        if (socket == Qub::Socket::kInvalid) error = kTransportConnectFailed;
        return socket;
    }
    Qub::Socket::Handle socket = OpenTcpSocket(proxyPort, proxyHost);
    if (socket == Qub::Socket::kInvalid) {
        error = kTransportProxyFailed;
        return Qub::Socket::kInvalid;
    }
    std::string request = Qub::Format("CONNECT %s:%d HTTP/1.0 \r\n\r\n", host.c_str(), port);
    if (Qub::Socket::Send(socket, request.data(), request.size()) != static_cast<int>(request.size()) ||
        !ReadTunnelReply(socket)) {
        Qub::Socket::Close(socket);
        error = kTransportProxyFailed;
        return Qub::Socket::kInvalid;
    }
    return socket;
}

void NetTransport::Connect(const std::string& host, uint16_t port, const std::string& proxyHost, uint16_t proxyPort) {
    host_ = proxyHost.empty() ? host : proxyHost;
    port_ = proxyPort != 0 ? proxyPort : port;
    int32_t error = kTransportOk;
    socket_ = ConnectSocket(proxyHost, proxyPort, port, host, error);
    error_ = error;
}

void NetTransport::ShutdownSocket() { Qub::Socket::Shutdown(socket_); }

void NetTransport::ReleaseSocket() {
    Qub::Socket::Close(socket_);
    socket_ = Qub::Socket::kInvalid;
}

TCPTransport::TCPTransport(const std::string& host, uint16_t port, const std::string& proxyHost, uint16_t proxyPort) {
    Connect(host, port, proxyHost, proxyPort);
}

TCPTransport::~TCPTransport() { ReleaseSocket(); }

int TCPTransport::Read(void* buffer, size_t size) {
    if (socket_ == Qub::Socket::kInvalid) return -1;
    int n = Qub::Socket::Receive(socket_, buffer, size, false);
    int32_t ok = kTransportOk;
    if (n < 0) error_.compare_exchange_strong(ok, kTransportReadFailed);
    return n;
}

int TCPTransport::Peek(void* buffer, size_t size) {
    if (socket_ == Qub::Socket::kInvalid) return -1;
    return Qub::Socket::Receive(socket_, buffer, size, true);
}

int TCPTransport::Write(const void* data, size_t length) {
    if (socket_ == Qub::Socket::kInvalid) return -1;
    return Qub::Socket::Send(socket_, data, length);
}

void TCPTransport::Close() {
    ShutdownSocket();
    error_ = kTransportClosed;
}

NetTransport* TCPTransport::OpenSecondConnection(uint16_t port) { return new (std::nothrow) TCPTransport(host_, port); }

bool TCPTransport::BytesAvailable() {
    return socket_ != Qub::Socket::kInvalid && Qub::Socket::BytesAvailable(socket_) > 0;
}
