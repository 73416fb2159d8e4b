/*
 * Manages the life of one transport and moves lines and text over it. Closing, replacing and
 * deleting the transport happen under the lock, while reading and sending do not take it. Send
 * formats its text and hands it to SendBytes, which repeats partial writes until all is out.
 */
#include "net/net_connection.h"

#include <cstdarg>
#include <string>

#include "engine/qstring.h"

namespace {

// The code a download reports when its connection has no transport.
constexpr int32_t kNoTransport = 6;

}  // namespace

NetConnection::~NetConnection() {
    Qub::SingleLock hold(lock_);
    if (transport_) {
        transport_->Close();
        delete transport_;
        transport_ = nullptr;
    }
}

void NetConnection::Close() {
    Qub::SingleLock hold(lock_);
    if (transport_) transport_->Close();
}

void NetConnection::AttachTransport(NetTransport* transport) {
    Qub::SingleLock hold(lock_);
    if (transport_ != transport) delete transport_;
    transport_ = transport;
}

int32_t NetConnection::TransportError() const { return transport_ ? transport_->Error() : kNoTransport; }

bool NetConnection::ReadLine(char (&line)[kLineCapacity]) {
    size_t length = 0;
    line[0] = '\0';
    if (!transport_) return false;
    for (;;) {
        char c;
        // One byte per read, so nothing behind the line end is taken from the body that may
        // follow. At the end of the stream, an unfinished line is still returned.
        if (transport_->Read(&c, 1) != 1) break;
        if (c != '\r' && c != '\n') {
            if (length < kLineCapacity - 1) line[length++] = c;
            continue;
        }
        if (length > 0) {
            lastTerminator_ = c;
            break;
        }
        if (lastTerminator_ == 0) {
            lastTerminator_ = c;
            break;
        }
        // Clearing the memory lets a pair match just once: in CR LF CR LF the LF is skipped, and
        // the second CR then finds 0 and counts as an empty line.
        char previous = lastTerminator_;
        lastTerminator_ = 0;
        if (previous == c) break;  // CR CR or LF LF: an empty line
        // The second half of a CR LF or LF CR pair: the line starts after it.
    }
    line[length] = '\0';
    return length > 0;
}

bool NetConnection::Send(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Qub::FormatV(format, args);
    va_end(args);
    return SendBytes(text);
}

bool NetConnection::SendBytes(std::string_view bytes) {
    if (!transport_) return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
        int n = transport_->Write(bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}
