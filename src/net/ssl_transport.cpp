/*
 * Runs a TLS client session over the socket that NetTransport::Connect has opened. The constructor
 * connects, then StartSession takes the shared context, attaches the socket, sets the name or
 * address the certificate must carry and performs the handshake. After that, data passes from Read
 * and Write through OpenSSL to BioRead and BioWrite, which call the engine's socket functions. A
 * nonzero error_ blocks further use of the session, and the destructor frees the session before it
 * releases the socket.
 */
#include "net/ssl_transport.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "base/log.h"

namespace {

std::atomic<SSLClientContext*> gSharedContext{nullptr};

bool IsDottedAddress(const std::string& host) {
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
}

// The session's bytes go through the engine's socket calls, so that a write
// to a peer that has gone fails instead of raising SIGPIPE.
Qub::Socket::Handle BioSocket(BIO* bio) {
    // The handle is stored in the data pointer's own value, so there is no allocation to free with
    // the BIO.
    return static_cast<Qub::Socket::Handle>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

// With the retry flags cleared, a failed or timed out send counts as a final error of the session
// and not as a request to call again.
int BioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    return length <= 0 ? 0 : Qub::Socket::Send(BioSocket(bio), data, static_cast<size_t>(length));
}

int BioRead(BIO* bio, char* buffer, int size) {
    BIO_clear_retry_flags(bio);
    return size <= 0 ? 0 : Qub::Socket::Receive(BioSocket(bio), buffer, static_cast<size_t>(size), false);
}

// The handshake flushes its output through this call and needs 1 as the answer; every other
// command is reported as unsupported with 0.
long BioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// The BIO stays unusable until AttachSocketToSession has stored a socket in it.
int BioCreate(BIO* bio) {
    BIO_set_init(bio, 0);
    return 1;
}

// Leaves the socket open, because it belongs to the transport or to the caller that attached it.
int BioDestroy(BIO*) { return 1; }

BIO_METHOD* SocketBioMethod() {
    // Built once, on first use, and kept for the life of the process because BIOs refer to it. If
    // creation fails, the null is kept too and each later attach fails.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kestro socket");
        if (m) {
            BIO_meth_set_write(m, BioWrite);
            BIO_meth_set_read(m, BioRead);
            BIO_meth_set_ctrl(m, BioControl);
            BIO_meth_set_create(m, BioCreate);
            BIO_meth_set_destroy(m, BioDestroy);
        }
        return m;
    }();
    return method;
}

// Turns OpenSSL's result into the transport's convention: 0 only when the peer closed the TLS
// session properly, -1 for anything else, including a connection cut without that notice.
int SessionResult(SSL* session, int n) {
    if (n > 0) return n;
    return SSL_get_error(session, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

// OpenSSL counts in int, so a larger request is cut to INT_MAX and the caller sees a short count.
int ClampedSize(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

SSLClientContext::SSLClientContext() : ctx_(SSL_CTX_new(TLS_client_method())) {
    if (!ctx_) return;
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
}

SSLClientContext::~SSLClientContext() { SSL_CTX_free(ctx_); }

bool SSLClientContext::TrustSystemAuthorities() { return ctx_ && SSL_CTX_set_default_verify_paths(ctx_) == 1; }

bool SSLClientContext::TrustCertificatesPEM(std::string_view pem) {
    if (!ctx_ || pem.empty() || pem.size() > INT_MAX) return false;
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!in) return false;
    X509_STORE* store = SSL_CTX_get_cert_store(ctx_);
    int added = 0;
    // Each pass reads one certificate until none is left. The store takes its own reference, so
    // the one read here is freed whether or not it was added.
    while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, cert) == 1) ++added;
        X509_free(cert);
    }
    ERR_clear_error();  // the end of the text reads as an error
    BIO_free(in);
    return added > 0;
}

bool AttachSocketToSession(SSL* session, Qub::Socket::Handle socket) {
    BIO_METHOD* method = SocketBioMethod();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio) return false;
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(socket)));
    BIO_set_init(bio, 1);
    // The session takes over the BIO, for reading and writing alike, and SSL_free will free it; it
    // must not be freed here.
    SSL_set_bio(session, bio, bio);
    return true;
}

void SetSharedSSLContext(SSLClientContext* context) { gSharedContext.store(context); }
SSLClientContext* SharedSSLContext() { return gSharedContext.load(); }

SSLTransport::SSLTransport(const std::string& host, uint16_t port, const std::string& proxyHost, uint16_t proxyPort) {
    Connect(host, port, proxyHost, proxyPort);
    // The session starts only on an open socket, so an error from connecting, such as the proxy's,
    // is kept.
    if (socket_ != Qub::Socket::kInvalid && !StartSession(host)) error_ = kTransportConnectFailed;
}

// A false return may leave session_ allocated. That is harmless to callers because the constructor
// then sets error_, which Read, Peek and Write check, and the destructor frees the session.
bool SSLTransport::StartSession(const std::string& host) {
    SSLClientContext* context = SharedSSLContext();
    if (!context || !context->IsValid()) return false;
    session_ = SSL_new(context->Get());
    if (!session_) return false;
    if (!AttachSocketToSession(session_, socket_)) return false;
    // An address is matched against the certificate's IP entries and a name against its DNS
    // entries. Only a name is also sent to the server in the handshake, as that extension does not
    // allow literal addresses.
    if (IsDottedAddress(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session_), host.c_str()) != 1) return false;
    } else {
        if (SSL_set1_host(session_, host.c_str()) != 1) return false;
        SSL_set_tlsext_host_name(session_, host.c_str());
    }
    if (SSL_connect(session_) == 1) return true;
    // Separates a refused certificate, which is logged with its reason, from other failures such
    // as a dropped connection.
    long verify = SSL_get_verify_result(session_);
    if (verify != X509_V_OK)
        LogLine("SSLTransport> certificate of %s refused: %s", host.c_str(), X509_verify_cert_error_string(verify));
    // The error queue belongs to the thread, and entries left in it could make SSL_get_error
    // misjudge a later call on another session.
    ERR_clear_error();
    return false;
}

SSLTransport::~SSLTransport() {
    if (session_) {
        // The closing notice may be sent only once the handshake is complete. It goes out through
        // the socket, so the socket must still be held here.
        if (SSL_is_init_finished(session_)) SSL_shutdown(session_);
        SSL_free(session_);
        ERR_clear_error();
    }
    ReleaseSocket();
}

int SSLTransport::Read(void* buffer, size_t size) {
    if (!session_ || error_ != kTransportOk) return -1;
    return SessionResult(session_, SSL_read(session_, buffer, ClampedSize(size)));
}

int SSLTransport::Peek(void* buffer, size_t size) {
    if (!session_ || error_ != kTransportOk) return -1;
    return SessionResult(session_, SSL_peek(session_, buffer, ClampedSize(size)));
}

int SSLTransport::Write(const void* data, size_t length) {
    if (!session_ || error_ != kTransportOk) return -1;
    // A write of nothing succeeds without calling SSL_write, whose 0 would be turned into a
    // failure.
    if (length == 0) return 0;
    return SessionResult(session_, SSL_write(session_, data, ClampedSize(length)));
}

// Leaves the session alone, because another thread may be inside SSL_read and a session must not
// be used by two threads at once. The error is set before the shutdown, so a reader woken by it
// finds its next call refused.
void SSLTransport::Close() {
    error_ = kTransportClosed;
    ShutdownSocket();
}

NetTransport* SSLTransport::OpenSecondConnection(uint16_t) { return nullptr; }
