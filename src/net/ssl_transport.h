// SSLTransport: a TCP connection carrying a TLS client session, made from the
// one process-wide client context. The peer's certificate must chain to a
// trusted authority and name the host asked for (or carry its address when
// the host is a dotted address); otherwise the handshake fails. Without a
// shared context every SSL transport fails with error 2.
#pragma once

#include <string>
#include <string_view>

#include "net/net_transport.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

// The TLS client settings that sessions are made from: TLS 1.2 or later,
// peer verification on. It trusts nothing until told to.
class SSLClientContext {
public:
    SSLClientContext();
    ~SSLClientContext();
    SSLClientContext(const SSLClientContext&) = delete;
    SSLClientContext& operator=(const SSLClientContext&) = delete;

    bool IsValid() const { return ctx_ != nullptr; }
    // Trusts the system's certificate authorities.
    bool TrustSystemAuthorities();
    // Trusts every certificate of the PEM text; false when none could be read.
    bool TrustCertificatesPEM(std::string_view pem);

    SSL_CTX* Get() const { return ctx_; }

private:
    SSL_CTX* ctx_;
};

// The context SSL transports use; null (the default) for none. The context
// must outlive every transport made while it is set.
void SetSharedSSLContext(SSLClientContext* context);
SSLClientContext* SharedSSLContext();

// Makes the session send and receive through the socket with the engine's
// calls (a write to a peer that has gone fails instead of raising SIGPIPE).
// The socket stays the caller's to close.
bool AttachSocketToSession(SSL* session, Qub::Socket::Handle socket);

class SSLTransport : public NetTransport {
public:
    // Connects as TCPTransport does, then runs the TLS handshake for host.
    SSLTransport(const std::string& host, uint16_t port, const std::string& proxyHost = std::string(),
                 uint16_t proxyPort = 0);
    ~SSLTransport() override;

    int Read(void* buffer, size_t size) override;
    int Peek(void* buffer, size_t size) override;
    int Write(const void* data, size_t length) override;
    void Close() override;
    // Always null.
    NetTransport* OpenSecondConnection(uint16_t port) override;

private:
    bool StartSession(const std::string& host);

    SSL* session_ = nullptr;
};
