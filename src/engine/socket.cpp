/*
 * Wraps the system's IPv4 TCP calls so that callers see plain results: a handle or kInvalid, a
 * count or -1, a port or 0. Connecting and accepting put their time limit on a poll, while later
 * receives and sends rely on time-outs set on the socket itself. Calls interrupted by a signal are
 * repeated in the wait, receive, send and accept loops. A handle that is returned belongs to the
 * caller, who must Close it; on failure the functions close what they opened.
 */
#include "engine/socket.h"

#include <cerrno>
#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace Qub::Socket {

namespace {

// Only the port is converted to network order. The address already has its bytes in wire order,
// and converting it too would reverse them on a little-endian machine.
sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    return sa;
}

// Splits the limit into seconds and microseconds: 2500 ms becomes 2 s and 500000 us. A zero
// timeval means no limit to the system, which is why Connect skips the call for 0.
void SetIoTimeout(Handle socket, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Waits for a socket event; false on time-out or failure.
bool WaitFor(Handle socket, short events, int timeoutMs) {
    pollfd p{socket, events, 0};
    for (;;) {
        int n = ::poll(&p, 1, timeoutMs);
        // poll also reports errors and hang-ups here, so true means that something happened, not
        // that the next call will succeed.
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// Makes the socket non-blocking for the connect, so that poll can bound the wait, then puts the
// old flags back. On failure the flags stay changed, as Connect closes the socket anyway.
bool ConnectWithin(Handle socket, const sockaddr_in& sa, int timeoutMs) {
    int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) return false;
    int rc = ::connect(socket, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (rc != 0) {
        if (errno != EINPROGRESS || !WaitFor(socket, POLLOUT, timeoutMs)) return false;
        // Writable means the attempt is over, not that it worked: a refused connection gets here
        // too, and SO_ERROR tells the two apart.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
    }
    // Back in blocking mode, receives and sends wait again, and the socket's time-outs apply to
    // them.
    return ::fcntl(socket, F_SETFL, flags) == 0;
}

}  // namespace

uint32_t MakeAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t address;
    std::memcpy(&address, bytes, 4);
    return address;
}

uint32_t Loopback() { return MakeAddress(127, 0, 0, 1); }

uint32_t ResolveIPv4(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the resolver may list each address several times, once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
    uint32_t address = 0;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    ::freeaddrinfo(found);
    return address;
}

Handle Connect(uint32_t address, uint16_t port, int connectTimeoutMs, int ioTimeoutMs) {
    Handle s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) return kInvalid;
    sockaddr_in sa = SocketAddress(address, port);
    if (!ConnectWithin(s, sa, connectTimeoutMs)) {
        ::close(s);
        return kInvalid;
    }
    if (ioTimeoutMs > 0) SetIoTimeout(s, ioTimeoutMs);
    return s;
}

// A time-out set by SetIoTimeout arrives as an error other than EINTR, so it ends the loop with
// -1.
int Receive(Handle socket, void* buffer, size_t size, bool peek) {
    for (;;) {
        ssize_t n = ::recv(socket, buffer, size, peek ? MSG_PEEK : 0);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return -1;
    }
}

// The count can be below length, in which case the caller has to send the rest.
int Send(Handle socket, const void* data, size_t length) {
    for (;;) {
        ssize_t n = ::send(socket, data, length, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return -1;
    }
}

int BytesAvailable(Handle socket) {
    int count = 0;
    return ::ioctl(socket, FIONREAD, &count) == 0 ? count : -1;
}

// The descriptor is kept, so its number cannot be reused while another thread is still blocked in
// a call on it.
void Shutdown(Handle socket) {
    if (socket != kInvalid) ::shutdown(socket, SHUT_RDWR);
}

// Accepting kInvalid lets cleanup code close handles that were never opened.
void Close(Handle socket) {
    if (socket != kInvalid) ::close(socket);
}

Handle Listen(uint32_t address, uint16_t port, int backlog) {
    Handle s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) return kInvalid;
    // Set before bind, where it takes effect: it allows a port whose old connections are still in
    // TIME_WAIT.
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa = SocketAddress(address, port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, backlog) != 0) {
        ::close(s);
        return kInvalid;
    }
    return s;
}

uint16_t LocalPort(Handle socket) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &length) != 0) return 0;
    return ntohs(sa.sin_port);
}

Handle Accept(Handle listener, int timeoutMs) {
    if (!WaitFor(listener, POLLIN, timeoutMs)) return kInvalid;
    for (;;) {
        Handle s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (s >= 0 || errno != EINTR) return s < 0 ? kInvalid : s;
    }
}

}  // namespace Qub::Socket
