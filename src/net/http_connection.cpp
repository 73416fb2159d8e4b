/*
 * Writes HTTP requests, reads the response header line by line and stores the body in a file.
 * ReadResponseHeader clears the last response's fields and lets ParseHeaderLine fill them;
 * ReceiveToFile then chooses from them how the body ends: by chunks, by a length, or with the
 * stream. Cookies and the closed mark outlast a response, and later requests send the cookies
 * back. When reading a body fails part way, closed is set, because the position in the stream is
 * lost and the connection cannot carry another response.
 */
#include "net/http_connection.h"

#include <algorithm>
#include <cstring>

#include "base/file_utils.h"
#include "base/log.h"
#include "engine/file.h"

namespace {

// Nothing in this program sets the application's build number.
constexpr int kApplicationBuildNumber = 0;
constexpr const char kBoundary[] = "1E3N2D4";
constexpr size_t kBodyBlock = 512;
constexpr size_t kChunkBlock = 1024;
// A response whose header runs longer than this many lines is refused.
constexpr int kMaxHeaderLines = 256;

// Text that does not fit is cut to N - 1 characters, and the field is terminated in either case: a
// 40-character cookie name leaves 31 in its field of 32.
template <size_t N>
void CopyCut(char (&field)[N], std::string_view text) {
    size_t n = std::min(text.size(), N - 1);
    text.copy(field, n);
    field[n] = '\0';
}

bool Matches(std::string_view line, std::string_view pattern) { return MatchPattern(pattern, line, true); }

// Names inside a part's header are quoted: quotes and line breaks would end it early.
std::string QuotedSafe(std::string_view text) {
    std::string safe(text);
    for (char& c : safe)
        if (c == '"' || c == '\r' || c == '\n') c = '_';
    return safe;
}

int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The chunked transfer coding, decoded block by block straight into a file.
class ChunkedDecoder {
public:
    static constexpr int64_t kFailed = -1;
    ChunkedDecoder(NetTransport& transport, Qub::File& file) : transport_(transport), file_(file) {}

    // The body's length (0 for an empty one), kFailed on failure; what was
    // written stays in the file.
    int64_t Run() {
        // A body of "5\r\nhello\r\n0\r\n\r\n" goes through kSize, kSizeEnd, kData, kDataEnd, back
        // to kSize, kSizeEnd with size 0, kTrailer and kTrailerEnd, and returns 5.
        enum { kSize, kExtension, kSizeEnd, kData, kDataEnd, kTrailer, kTrailerEnd } state = kSize;
        int64_t size = 0;
        int trailerLength = 0;
        for (;;) {
            uint8_t c;
            switch (state) {
                case kSize:
                    if (!Peek(c)) return kFailed;
                    if (int d = HexDigit(c); d >= 0) {
                        size = size * 16 + d;
                        // Checked at every digit, so size stays small enough for the next
                        // multiplication, and total_ can never pass kMaxBodyBytes.
                        if (size > HTTPConnection::kMaxBodyBytes - total_) return kFailed;
                        ++pos_;
                    } else if (c == ' ') {
                        ++pos_;
                    } else if (c == ';') {
                        ++pos_;
                        state = kExtension;
                    } else if (c == '\r' || c == '\n') {
                        sawEnd_ = false;
                        state = kSizeEnd;
                    } else {
                        return kFailed;
                    }
                    break;
                // Extensions are skipped unread: "5;a=b" is a chunk of 5 bytes.
                case kExtension:
                    if (!Peek(c)) return kFailed;
                    if (c == '\r' || c == '\n') {
                        sawEnd_ = false;
                        state = kSizeEnd;
                    } else {
                        ++pos_;
                    }
                    break;
                case kSizeEnd:
                    if (!LineEnd(false)) return kFailed;
                    state = size == 0 ? kTrailer : kData;
                    break;
                case kData: {
                    if (!Peek(c)) return kFailed;
                    // Peek has made sure that a byte is waiting and size is above 0 here, so n is
                    // at least 1 and the loop moves on; a chunk longer than the block takes
                    // several rounds.
                    size_t n = static_cast<size_t>(std::min<int64_t>(size, end_ - pos_));
                    if (file_.Write(block_ + pos_, n) != n) return kFailed;
                    pos_ += n;
                    total_ += static_cast<int64_t>(n);
                    size -= static_cast<int64_t>(n);
                    if (size == 0) {
                        sawEnd_ = false;
                        state = kDataEnd;
                    }
                    break;
                }
                case kDataEnd:
                    if (!LineEnd(false)) return kFailed;
                    size = 0;
                    state = kSize;
                    break;
                case kTrailer:
                    if (!Peek(c)) return kFailed;
                    if (c == '\r' || c == '\n') {
                        sawEnd_ = false;
                        state = kTrailerEnd;
                    } else {
                        ++pos_;
                        // Counts the characters of the current trailer line; a line of none is the
                        // blank one that ends the body.
                        ++trailerLength;
                    }
                    break;
                case kTrailerEnd:
                    if (!LineEnd(trailerLength == 0)) return kFailed;
                    if (trailerLength == 0) return total_;
                    trailerLength = 0;
                    state = kTrailer;
                    break;
            }
        }
    }

private:
    // The byte at the position, reading the next block when this one is used up.
    bool Peek(uint8_t& c) {
        // A block may end anywhere, even between CR and LF, since each state asks here for its
        // next byte. The end of the stream and a read error both count as failure.
        if (pos_ == end_) {
            int n = transport_.Read(block_, kChunkBlock);
            if (n <= 0) return false;
            pos_ = 0;
            end_ = static_cast<size_t>(n);
        }
        c = block_[pos_];
        return true;
    }

    // Takes a line end: CR or LF, then a CR, or an LF after a CR. The last
    // line end of the body, when it is a lone LF, is not looked past: the
    // server sends nothing more until the next request.
    bool LineEnd(bool last) {
        uint8_t first;
        if (!Peek(first) || (first != '\r' && first != '\n')) return false;
        ++pos_;
        sawEnd_ = true;
        if (last && first == '\n') return true;
        uint8_t c;
        if (!Peek(c)) return false;
        // After an LF a second LF is left alone, as it is a line end of its own: in "0\n\n" it is
        // the blank line that ends the body.
        if (c == '\r' || (c == '\n' && first != '\n')) ++pos_;
        return true;
    }

    // Both belong to the caller and must outlive the decoder; Run neither flushes nor closes the
    // file.
    NetTransport& transport_;
    Qub::File& file_;
    uint8_t block_[kChunkBlock];
    // The unread bytes are block_[pos_] up to block_[end_ - 1]; equal positions, as at the start,
    // make Peek read.
    size_t pos_ = 0;
    size_t end_ = 0;
    int64_t total_ = 0;
    bool sawEnd_ = false;
};

}  // namespace

void HTTPConnection::SendCommonHeaders() {
    const char* name = GetApplicationName().c_str();
    Send("User-Agent: %s/%d (VNQ) %s/%d\r\n", name, kApplicationBuildNumber, name, kApplicationBuildNumber);
    Send("Host: %s\r\n", url.host);
}

void HTTPConnection::SendCookies() {
    if (cookieCount < 1) return;
    std::string header = "Cookie: ";
    for (int i = 0; i < cookieCount; ++i) {
        if (i > 0) header += ';';
        header += cookieNames[i];
        header += '=';
        header += cookieValues[i];
    }
    header += "\r\n";
    SendBytes(header);
}

void HTTPConnection::SendGet(const char* scheme, const std::string& target) {
    if (!transport_ || transport_->Error() != kTransportOk) return;
    if (scheme) {
        const char* written = Qub::String(scheme).EqualsIgnoreCase("https") ? "http" : scheme;
        Send("GET %s://%s%s HTTP/1.1\r\n", written, url.host, target.c_str());
    } else {
        Send("GET %s HTTP/1.1\r\n", target.c_str());
    }
    SendCommonHeaders();
    Send("Proxy-Connection: Keep-Alive\r\n");
    Send("Connection: Keep-Alive\r\n");
    SendCookies();
    Send("\r\n");
    received = 0;
    contentLength = 0;
}

void HTTPConnection::SendMultipartPost(const std::string& target, const SoupHandle& form) {
    Send("POST %s HTTP/1.1\r\n", target.c_str());
    SendCommonHeaders();
    Send("Connection: Close\r\n");
    Send("Content-type: multipart/form-data, boundary=%s\r\n", kBoundary);
    SendCookies();

    // The body is built in memory first because its length has to be sent ahead of it.
    std::string body;
    uint32_t count = form.GetTagCount();
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString name = form.GetTagName(i);
        std::string safeName = QuotedSafe(name.View());
        body += Qub::Format("--%s\r\n", kBoundary);
        SoupHandle part = form.GetContainerAt(i);
        if (part.IsValid()) {
            RefMP<ZRCRawDataCore> data = part.GetData(Qub::PString("filedata"));
            // A part without data is still sent, as an empty file with length 0.
            uint32_t size = data ? data->Size() : 0;
            body += Qub::Format("content-disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n", safeName.c_str(),
                                QuotedSafe(part.GetString(Qub::PString("filename")).View()).c_str());
            body += "Content-type: application/binary\r\n";
            body += "Content-Transfer-Encoding: binary\r\n";
            body += Qub::Format("Content-Length: %u\r\n\r\n", size);
            // Appended with its length, so zero bytes in the file go through.
            if (size) body.append(reinterpret_cast<const char*>(data->Data()), size);
            body += "\r\n";
        } else {
            body += Qub::Format("content-disposition: form-data; name=\"%s\"\r\n\r\n", safeName.c_str());
            body += form.GetString(name).View();
            body += "\r\n";
        }
    }
    body += Qub::Format("--%s--\r\n", kBoundary);
    // Counts everything from the first boundary to the closing one with its line end, but not the
    // blank line sent next.
    Send("Content-length: %zu\r\n", body.size());
    Send("\r\n");
    SendBytes(body);
    received = 0;
    contentLength = 0;
}

// "id=7; path=/" stores the name id with the value 7; attributes after the value's ';' are
// dropped. Without '=' the whole text becomes the name and the value is empty.
void HTTPConnection::StoreCookie(std::string_view text) {
    size_t equals = text.find('=');
    std::string_view name = text.substr(0, equals);
    std::string_view value;
    if (equals != std::string_view::npos) {
        value = text.substr(equals + 1);
        value = value.substr(0, value.find(';'));
    }
    // Cut before the search, so that a long name is compared in the form in which it was stored
    // and finds its slot again.
    char cutName[sizeof cookieNames[0]];
    CopyCut(cutName, name);
    int slot = -1;
    for (int i = 0; i < cookieCount; ++i)
        if (Qub::String(cookieNames[i]).EqualsIgnoreCase(cutName)) slot = i;
    if (slot < 0) {
        // A full jar refuses new names but still updates those it has.
        if (cookieCount >= kMaxCookies) return;
        slot = cookieCount++;
    }
    CopyCut(cookieNames[slot], cutName);
    CopyCut(cookieValues[slot], value);
}

void HTTPConnection::ParseHeaderLine(std::string_view line) {
    if (Matches(line, "HTTP/?.? 2?? ")) {
        status = kSuccess;
        bodyless_ = line.substr(9, 3) == "204";
    } else if (Matches(line, "HTTP/?.? 3?? ")) {
        status = kRedirect;
        bodyless_ = line.substr(9, 3) == "304";
    } else if (Matches(line, "HTTP/?.? 4?? ") || Matches(line, "HTTP/?.? 5?? ")) {
        status = kFailed;
    } else if (Matches(line, "Set-Cookie: ")) {
        StoreCookie(line.substr(12));
    } else if (Matches(line, "Location: ")) {
        location = Qub::String(line.substr(10));
    } else if (Matches(line, "Transfer-Encoding: ")) {
        transferEncoding = Qub::String(line.substr(19));
    } else if (Matches(line, "Content-Length: ")) {
        int64_t length = 0;
        for (size_t i = 16; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            length = length * 10 + (line[i] - '0');
            // Once past the limit the value is held at one above it: further digits neither
            // overflow it nor bring it back into range.
            if (length > kMaxBodyBytes) length = kMaxBodyBytes + 1;  // refused when the body is read
        }
        contentLength = length;
        hasContentLength_ = true;
        responseLength = static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
    } else if (Matches(line, "Proxy-Connection: close") || Matches(line, "Connection: close")) {
        closed = true;
    }
}

bool HTTPConnection::ReadResponseHeader() {
    // The connection is reused, so nothing of the previous response may show through, least of all
    // a length that would be applied to this body.
    location = Qub::String();
    transferEncoding = Qub::String();
    contentLength = 0;
    responseLength = 0;
    hasContentLength_ = false;
    bodyless_ = false;
    status = kFailed;
    char line[kLineCapacity];
    if (!ReadLine(line)) {
        status = kNoResponse;
        return false;
    }
    int lines = 0;
    do {
        if (++lines > kMaxHeaderLines) {
            status = kFailed;
            closed = true;
            return false;
        }
        ParseHeaderLine(line);
    } while (ReadLine(line));
    if (lastTerminator_ == '\r') {
        char c;
        // The header ended at a CR; its LF would otherwise become the first byte of the body. Peek
        // leaves any other byte in place.
        if (transport_->Peek(&c, 1) == 1 && c == '\n') transport_->Read(&c, 1);
    }
    return status == kSuccess || status == kRedirect;
}

bool HTTPConnection::ReceiveToFile(const std::string& path) {
    if (!transport_ || transport_->Error() != kTransportOk) return false;
    Qub::File file;
    if (!file.Open(path, Qub::File::kCreate)) return false;
    bool complete = true;
    // An empty body counts when the response says so: by its length, its
    // status or its chunks; one cut off by the end of the stream does not.
    bool announced = true;
    char block[kBodyBlock];
    received = 0;
    // Chunks take precedence over a length when the response gives both.
    if (transferEncoding.EqualsIgnoreCase("chunked")) {
        int64_t total = DecodeChunked(file);
        complete = total >= 0;
        received = std::max<int64_t>(total, 0);
    } else if (hasContentLength_ || bodyless_) {
        // A 304 may carry the length of a body that it does not send, so the length is ignored
        // here.
        int64_t length = bodyless_ ? 0 : contentLength;
        complete = length <= kMaxBodyBytes;
        while (complete && received < length) {
            // Limited to what remains, so that no byte after this body is taken from a connection
            // that stays open.
            size_t want = static_cast<size_t>(std::min<int64_t>(length - received, kBodyBlock));
            int n = transport_->Read(block, want);
            complete = n > 0 && file.Write(block, static_cast<size_t>(n)) == static_cast<size_t>(n);
            if (complete) received += n;
        }
    } else {
        for (;;) {
            int n = transport_->Read(block, kBodyBlock);
            if (n <= 0) break;
            // Tested ahead of the write, so the file never holds more than the limit.
            if (received + n > kMaxBodyBytes || file.Write(block, static_cast<size_t>(n)) != static_cast<size_t>(n)) {
                complete = false;
                break;
            }
            received += n;
        }
        closed = true;  // the body ended with the stream
        announced = false;
    }
    complete = file.Flush() && complete;
    file.Close();
    if (!complete) {
        closed = true;  // the rest of the body would be read as the next response
        return false;
    }
    return received > 0 || announced;
}

int64_t HTTPConnection::DecodeChunked(Qub::File& file) {
    int64_t total = transport_ ? ChunkedDecoder(*transport_, file).Run() : ChunkedDecoder::kFailed;
    if (total < 0) closed = true;
    return total;
}

void HTTPConnection::CheckAlive() {
    if (closed) return;
    // A write to a peer that has already closed can still succeed, and its refusal comes back only
    // afterwards; the second write is the one that can show it. A blank line ahead of a request is
    // something HTTP lets a server skip.
    Send("\r\n");
    if (!Send("\r\n")) closed = true;
}
