// TLS helpers of the network tests (header only): a certificate authority
// made by the test with OpenSSL, a server certificate it signs, and a TLS
// server on 127.0.0.1 run by threads of the test process.
#pragma once

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <string>

#include "net/net_test_support.h"
#include "net/ssl_transport.h"

namespace nettest {

// The deleters let unique_ptr give OpenSSL objects back through the library's own calls. These
// objects are reference counted, so each call drops one reference, and an object that a context or
// session also holds lives on.
struct PKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct CtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};

// A test authority and one server certificate it signs, whose subject
// alternative names are altNames ("IP:127.0.0.1", "DNS:other.example").
class TestCertificates {
public:
    // The authority comes first because its certificate and key sign the server's. The server
    // context is then loaded with the signed certificate and its matching key, ready for any
    // number of sessions.
    explicit TestCertificates(const std::string& altNames) {
        caKey_.reset(EVP_EC_gen("P-256"));
        // A null issuer makes the certificate name itself as issuer, and passing caKey_ as both
        // subject and signing key makes it self-signed, which is what a root needs.
        ca_ = MakeCertificate("Kestro Test Authority", caKey_.get(), nullptr, caKey_.get(), true, "");
        serverKey_.reset(EVP_EC_gen("P-256"));
        server_ = MakeCertificate("127.0.0.1", serverKey_.get(), ca_.get(), caKey_.get(), false, altNames);
        serverContext_.reset(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_use_certificate(serverContext_.get(), server_.get());
        SSL_CTX_use_PrivateKey(serverContext_.get(), serverKey_.get());
    }

    std::string AuthorityPem() const {
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, ca_.get());
        char* data = nullptr;
        // The pointer refers to the BIO's own buffer, so the text must be copied into the string
        // before BIO_free.
        long n = BIO_get_mem_data(out, &data);
        std::string pem(data, static_cast<size_t>(n));
        BIO_free(out);
        return pem;
    }
    // The pointer is borrowed: a TlsServer keeps it for later sessions, so the certificates must
    // outlive the server.
    SSL_CTX* ServerContext() const { return serverContext_.get(); }

private:
    static void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        // X509_add_ext appends a copy (-1 means at the end), so the extension made here still has
        // to be freed.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    static std::unique_ptr<X509, X509Free> MakeCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer,
                                                           EVP_PKEY* issuerKey, bool authority,
                                                           const std::string& altNames) {
        // Gives every certificate of the process its own serial number: the first TestCertificates
        // takes 1 for its authority and 2 for its server, the next 3 and 4.
        static long serial = 1;
        std::unique_ptr<X509, X509Free> cert(X509_new());
        // The field counts from zero, so 2 means X.509 version 3, the version that may carry
        // extensions.
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
        // Valid from an hour ago until a day from now, so small clock differences don't make a new
        // certificate look not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
        X509_set_pubkey(cert.get(), key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
        // For the authority the signer is the certificate itself, so its subject name must already
        // be filled in when it is copied as issuer name.
        X509* signer = issuer ? issuer : cert.get();
        X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
        if (authority) {
            AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
            AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
            // The identifier is a hash of the public key, so the key must have been set before
            // this.
            AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
        } else {
            AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
            AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
            AddExtension(cert.get(), signer, NID_subject_alt_name, altNames);
        }
        // Signing comes last: the signature covers all the fields and extensions above, and a
        // later change would invalidate it.
        X509_sign(cert.get(), issuerKey, EVP_sha256());
        return cert;
    }

    std::unique_ptr<EVP_PKEY, PKeyFree> caKey_, serverKey_;
    std::unique_ptr<X509, X509Free> ca_, server_;
    std::unique_ptr<SSL_CTX, CtxFree> serverContext_;
};

// One TLS session of a TlsServer.
class TlsPeer {
public:
    // The session is borrowed from TlsServer::Serve, which frees it once the handler returns, so a
    // handler must not keep the peer.
    explicit TlsPeer(SSL* ssl) : ssl_(ssl) {}
    bool Send(const std::string& bytes) {
        return bytes.empty() ||
               SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    }
    // The request's header block, line ends before it skipped.
    bool ReadRequestHeader(std::string& header) {
        header.clear();
        char c;
        // The size test comes first because size() - 4 would wrap round on a shorter header.
        // Reading single bytes leaves whatever follows the empty line in the session for the next
        // read.
        while (header.size() < 4 || header.compare(header.size() - 4, 4, "\r\n\r\n")) {
            if (SSL_read(ssl_, &c, 1) != 1) return false;
            if (header.empty() && (c == '\r' || c == '\n')) continue;
            header += c;
        }
        return true;
    }

private:
    SSL* ssl_;
};

// Accepts TLS connections with the certificates' server context and runs the
// handler for each session that completes its handshake.
class TlsServer {
public:
    using Handler = std::function<void(TlsPeer&)>;
    TlsServer(const TestCertificates& certificates, Handler handler)
        : context_(certificates.ServerContext()),
          handler_(std::move(handler)),
          server_([this](PeerSocket& peer) { Serve(peer); }) {}

    uint16_t Port() const { return server_.Port(); }
    int Accepted() const { return server_.Accepted(); }

private:
    // The handler runs only after a completed handshake. SSL_shutdown then tells the client that
    // the stream ended on purpose, which SSLTransport reports as 0 instead of -1. SSL_free accepts
    // the null of a failed SSL_new and leaves the socket open, since the session never owns it.
    void Serve(PeerSocket& peer) {
        SSL* ssl = SSL_new(context_);
        if (ssl && AttachSocketToSession(ssl, peer.Handle()) && SSL_accept(ssl) == 1) {
            TlsPeer tls(ssl);
            handler_(tls);
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }

    SSL_CTX* context_;
    Handler handler_;
    // Declared last so that context_ and handler_ are set before the server can call Serve, and
    // are still there while it is being destroyed.
    LoopbackServer server_;
};

}  // namespace nettest
