// HTTPConnection: an HTTP/1.1 client on one kept-alive connection. It writes
// GET and multipart POST requests with the program's header set and the
// cookies the server set on this connection, reads the status line and the
// headers it uses, and receives a body into a file: by Content-Length, by the
// chunked transfer coding, or up to the end of the stream. Calling order for
// one exchange: SendGet or SendMultipartPost, ReadResponseHeader, then
// ReceiveToFile for the body.
#pragma once

#include <cstdint>
#include <string>

#include "config/soup.h"
#include "engine/qstring.h"
#include "net/net_connection.h"
#include "net/url_record.h"

namespace Qub {
class File;
}

// The server a connection talks to and the cookies it set on it.
struct HTTPCookieJar {
    static constexpr int kMaxCookies = 4;
    UrlRecord url;  // scheme, user, password, host and port; path and query empty
    int32_t cookieCount = 0;
    char cookieNames[kMaxCookies][32] = {};
    char cookieValues[kMaxCookies][256] = {};
};

class HTTPConnection : public NetConnection, public HTTPCookieJar {
public:
    // Result classes of a response.
    enum Status : int32_t { kSuccess = 0, kRedirect = 1, kFailed = 2, kNoResponse = 3 };
    // No body is taken beyond this, whatever the server announces.
    static constexpr int64_t kMaxBodyBytes = int64_t{1} << 30;

    // Sends nothing when the transport has an error. With a scheme the
    // request line carries "scheme://host" before the target ("https" is
    // written "http"); the target is sent as given.
    void SendGet(const char* scheme, const std::string& target);
    // A POST of the form: each container child is a file part (its "filedata"
    // bytes and "filename"), every other child a plain field with its text.
    void SendMultipartPost(const std::string& target, const SoupHandle& form);
    // True for a 2xx or 3xx status line.
    bool ReadResponseHeader();
    // The body into a new file at path; true when the whole body was stored:
    // at least one byte, or an empty body that the response announced
    // (Content-Length: 0, a 204 or 304 status, a chunked body of no chunks).
    bool ReceiveToFile(const std::string& path);
    // The chunked body into the file: its length (0 for a body of no
    // chunks), or -1 on failure, which closes the connection.
    int64_t DecodeChunked(Qub::File& file);
    // The probe before a pooled connection is reused: marks it closed when
    // the server has gone.
    void CheckAlive();

    Status status = kSuccess;
    Qub::String location;          // of the last "Location: " header
    bool closed = false;           // the server will close, or has closed; never reused
    Qub::String transferEncoding;  // of the last "Transfer-Encoding: " header
    int64_t contentLength = 0;     // of the last "Content-Length: " header, 0 when none

private:
    void SendCommonHeaders();
    void SendCookies();
    void StoreCookie(std::string_view text);
    void ParseHeaderLine(std::string_view line);

    bool hasContentLength_ = false;
    bool bodyless_ = false;  // a 204 or 304 response has no body
};
