/*
 * Splits URL text into the fixed-size fields of a UrlRecord, and tests, compares, completes and
 * prints such records. UrlParser moves through the text from left to right with two offsets: p_
 * finds the next delimiter, s_ marks where the current part began, and a part is copied out once
 * its end is known. A part that is too long is cut and parsing goes on, while whole_ remembers the
 * cut for ParseWholeUrl's result. Both printed forms come from FormatUrl and differ only in the
 * password.
 */
#include "net/url_record.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/qstring.h"

namespace {

constexpr int32_t kMaxPort = 65535;

bool EqualIgnoreCase(const char* a, const char* b) { return Qub::String(a).EqualsIgnoreCase(b); }

// Copies text into a field, cut to the field's capacity less one; false when it was cut.
template <size_t N>
bool CopyField(char (&field)[N], std::string_view text) {
    // One byte is kept for the NUL, so a 40-character scheme is cut to 31.
    size_t n = std::min(text.size(), N - 1);
    text.copy(field, n);
    field[n] = '\0';
    return n == text.size();
}

class UrlParser {
public:
    UrlParser(std::string_view text, UrlRecord& out) : text_(text), out_(out) {}

    // True when every part fitted its field.
    bool Parse() {
        AdvanceTo(":@/");
        // A ':' ends a scheme only when two slashes follow. In "host:21/dir" they do not, so both
        // offsets stay and "host" is left for the steps below.
        if (At(':') && text_.substr(p_ + 1, 2) == "//") {
            whole_ &= CopyField(out_.scheme, Taken());
            p_ += 3;
            s_ = p_;
            AdvanceTo(":@/");
        }
        // The look ahead for '@' tells a user from a host: "u:pw@h" has one before the first '/',
        // so "u" is the user, while "host:80/p@x" has not and "host" stays the host.
        if ((At(':') || At('@')) && HasAtSignBeforeSlash()) {
            bool atColon = At(':');
            whole_ &= CopyField(out_.user, Taken());
            s_ = ++p_;
            AdvanceTo(":@/");
            // A second part that does not end at '@' is the host, not a password: "u:p:q@h" gives
            // user "u", host "p", no port digits and the path "q@h".
            if (atColon && At('@')) {
                whole_ &= CopyField(out_.password, Taken());
                s_ = ++p_;
                AdvanceTo(":/");
            }
        }
        whole_ &= CopyField(out_.host, Taken());
        if (At(':')) ReadPort();
        std::string_view rest = text_.substr(p_);
        size_t question = rest.find('?');
        whole_ &= CopyField(out_.path, rest.substr(0, question));
        if (question != std::string_view::npos) whole_ &= CopyField(out_.query, rest.substr(question));
        return whole_;
    }

private:
    bool At(char c) const { return p_ < text_.size() && text_[p_] == c; }
    std::string_view Taken() const { return text_.substr(s_, p_ - s_); }
    void AdvanceTo(const char* delimiters) {
        size_t found = text_.find_first_of(delimiters, p_);
        p_ = found == std::string_view::npos ? text_.size() : found;
    }
    // An '@' from the current position on, before the first '/'.
    bool HasAtSignBeforeSlash() const {
        size_t found = text_.find_first_of("@/", p_);
        return found != std::string_view::npos && text_[found] == '@';
    }
    // Digits after the ':'; none leave the port 0. Unsigned arithmetic, so
    // that a long run of digits wraps instead of overflowing.
    void ReadPort() {
        ++p_;
        uint32_t port = 0;
        while (p_ < text_.size() && text_[p_] >= '0' && text_[p_] <= '9')
            port = port * 10 + static_cast<uint32_t>(text_[p_++] - '0');
        // 4294967376 has wrapped to 80 here, and 4294967295 becomes -1, which IsFetchableUrl
        // refuses.
        out_.port = static_cast<int32_t>(port);
    }

    std::string_view text_;
    UrlRecord& out_;
    size_t p_ = 0;  // position
    size_t s_ = 0;  // start of the part being read
    bool whole_ = true;
};

Qub::PString FormatUrl(const UrlRecord& url, bool withPassword) {
    std::string text = url.scheme[0] ? url.scheme : "http";
    text += "://";
    if (url.user[0]) {
        text += url.user;
        if (withPassword && url.password[0]) {
            text += ':';
            text += url.password;
        }
        text += '@';
    }
    text += url.host;
    // As an unsigned number: a port whose digits wrapped below 0 reads back as itself.
    if (url.port != 0) text += Qub::Format(":%u", static_cast<uint32_t>(url.port));
    text += url.path;
    text += url.query;
    return Qub::PString(text);
}

bool HasControlOrBlank(std::string_view text) {
    // The cast keeps bytes from 0x80 up, such as those of UTF-8, from counting as control
    // characters where char is signed.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return true;
    return false;
}

bool IsKnownScheme(const char* scheme) {
    for (const char* known : {"", "http", "https", "ftp", "file"})
        if (EqualIgnoreCase(scheme, known)) return true;
    return false;
}

}  // namespace

bool UrlRecord::IsEmpty() const {
    return !scheme[0] && !user[0] && !password[0] && !host[0] && port == 0 && !path[0] && !query[0];
}

void ParseUrl(std::string_view text, UrlRecord& out) { ParseWholeUrl(text, out); }

bool ParseWholeUrl(std::string_view text, UrlRecord& out) {
    // Clears what an earlier use left, since the parser does not write parts the text lacks. The
    // text must therefore not point into out.
    out = UrlRecord();
    return UrlParser(text.substr(0, text.find('\0')), out).Parse();
}

bool IsFetchableUrl(const UrlRecord& url) {
    if (!url.host[0] || url.port < 0 || url.port > kMaxPort || !IsKnownScheme(url.scheme)) return false;
    for (const char* part : {url.scheme, url.user, url.password, url.host, url.path, url.query})
        if (HasControlOrBlank(part)) return false;
    return true;
}

Qub::PString UrlToString(const UrlRecord& url) { return FormatUrl(url, true); }

Qub::PString UrlToLogString(const UrlRecord& url) { return FormatUrl(url, false); }

Qub::PString UrlRequestTarget(const UrlRecord& url) { return Qub::PString(std::string(url.path) + url.query); }

bool UrlRecordEquals(const UrlRecord& a, const UrlRecord& b) {
    return EqualIgnoreCase(a.scheme, b.scheme) && EqualIgnoreCase(a.user, b.user) && EqualIgnoreCase(a.host, b.host) &&
           std::strcmp(a.password, b.password) == 0 && std::strcmp(a.path, b.path) == 0 &&
           std::strcmp(a.query, b.query) == 0 && a.port == b.port;
}

int DefaultPortForScheme(const UrlRecord& url) {
    if (url.port != 0) return url.port;
    if (EqualIgnoreCase(url.scheme, "https")) return 443;
    if (EqualIgnoreCase(url.scheme, "ftp")) return 21;
    return 80;
}

void CompleteUrlFromBase(UrlRecord& url, const UrlRecord& base) {
    if (!url.scheme[0]) std::memcpy(url.scheme, base.scheme, sizeof url.scheme);
    // A record with its own host keeps its own user, password and port even when they are empty,
    // so the base's credentials are not carried to another host.
    if (url.host[0]) return;
    std::memcpy(url.user, base.user, sizeof url.user);
    std::memcpy(url.password, base.password, sizeof url.password);
    std::memcpy(url.host, base.host, sizeof url.host);
    url.port = base.port;
}
