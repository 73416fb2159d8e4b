// NetConnection: the common base of the HTTP and FTP clients. It owns one
// transport, reads CR/LF-terminated lines, sends printf-formatted text and
// makes closing the transport from another thread (a cancel) safe.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/thread.h"
#include "net/net_transport.h"

class NetConnection {
public:
    // Lines longer than this less one are cut; the rest of such a line is dropped.
    static constexpr size_t kLineCapacity = 512;

    NetConnection() = default;
    virtual ~NetConnection();
    NetConnection(const NetConnection&) = delete;
    NetConnection& operator=(const NetConnection&) = delete;

    // Closes the transport under the lock; the transport object stays. May be
    // called from another thread than the one using the connection.
    virtual void Close();

    // Takes ownership of the transport, replacing (and deleting) any earlier one.
    void AttachTransport(NetTransport* transport);
    NetTransport* Transport() const { return transport_; }
    // The transport's error code; 6 when there is no transport.
    int32_t TransportError() const;

    // One line without its terminator into line (NUL-terminated, at most
    // kLineCapacity - 1 characters); true when it is not empty. CR, LF,
    // CR LF and LF CR each end one line.
    bool ReadLine(char (&line)[kLineCapacity]);
    // Formats the text and sends all of it; true when every byte went out.
    bool Send(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool SendBytes(std::string_view bytes);

    // Body bytes received for the current response (FTP: of the local file).
    int64_t received = 0;
    // The size the peer announced for the last response; 0 when none.
    int32_t responseLength = 0;

protected:
    NetTransport* transport_ = nullptr;
    Qub::CriticalSection lock_;  // held while the transport is closed or replaced
    char lastTerminator_ = 0;    // the CR or LF that ended the previous line
};
