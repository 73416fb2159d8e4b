// TCP stream sockets over IPv4 and name resolution. Addresses are 32-bit
// values whose four bytes in memory are the address's bytes in wire order
// (10.1.2.3 is the bytes 10, 1, 2, 3). Sends never raise SIGPIPE: a send to a
// peer that has gone fails with -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Qub::Socket {

using Handle = int;
constexpr Handle kInvalid = -1;

// The address of the four bytes a.b.c.d.
uint32_t MakeAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
// 127.0.0.1.
uint32_t Loopback();

// The first IPv4 address the system resolver gives for the name; 0 when none.
uint32_t ResolveIPv4(const std::string& name);

// A stream socket connected to address:port, or kInvalid. The connect waits
// at most connectTimeoutMs; every later receive or send on the socket fails
// after ioTimeoutMs without progress (0: no limit).
Handle Connect(uint32_t address, uint16_t port, int connectTimeoutMs, int ioTimeoutMs);

// Receives up to size bytes (peek leaves them for the next receive): the
// count, 0 at the peer's end of stream, -1 on failure or time-out.
int Receive(Handle socket, void* buffer, size_t size, bool peek);
// Sends up to length bytes: the count sent, -1 on failure.
int Send(Handle socket, const void* data, size_t length);
// Bytes received and not read yet; -1 on failure.
int BytesAvailable(Handle socket);
// Ends both directions: calls blocked in the socket on other threads return,
// and every later one fails. The handle stays valid until Close.
void Shutdown(Handle socket);
void Close(Handle socket);

// A listening socket bound to address:port (port 0: any free port), or kInvalid.
Handle Listen(uint32_t address, uint16_t port, int backlog);
// The port a socket is bound to; 0 on failure.
uint16_t LocalPort(Handle socket);
// The next connection of a listening socket, waiting at most timeoutMs
// (-1: no limit); kInvalid on time-out or failure.
Handle Accept(Handle listener, int timeoutMs);

}  // namespace Qub::Socket
