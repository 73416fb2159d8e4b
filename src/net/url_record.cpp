#include "net/url_record.h"

#include <cstring>
#include <string>

#include "engine/qstring.h"

namespace {

constexpr int32_t kMaxPort = 65535;

bool EqualIgnoreCase(const char* a, const char* b) { return Qub::String(a).EqualsIgnoreCase(b); }

// Copies text into a field; false when it does not fit with its NUL.
template <size_t N>
bool CopyField(char (&field)[N], std::string_view text) {
    if (text.size() >= N) return false;
    text.copy(field, text.size());
    field[text.size()] = '\0';
    return true;
}

class UrlParser {
public:
    UrlParser(std::string_view text, UrlRecord& out) : text_(text), out_(out) {}

    bool Parse() {
        AdvanceTo(":@/");
        if (At(':') && text_.substr(p_ + 1, 2) == "//") {
            if (!CopyField(out_.scheme, Taken())) return false;
            p_ += 3;
            s_ = p_;
            AdvanceTo(":@/");
        }
        if ((At(':') || At('@')) && HasAtSignBeforeSlash()) {
            bool atColon = At(':');
            if (!CopyField(out_.user, Taken())) return false;
            s_ = ++p_;
            AdvanceTo(":@/");
            if (atColon && At('@')) {
                if (!CopyField(out_.password, Taken())) return false;
                s_ = ++p_;
                AdvanceTo(":/");
            }
        }
        if (!CopyField(out_.host, Taken())) return false;
        if (At(':') && !ReadPort()) return false;
        std::string_view rest = text_.substr(p_);
        size_t question = rest.find('?');
        if (!CopyField(out_.path, rest.substr(0, question))) return false;
        return question == std::string_view::npos || CopyField(out_.query, rest.substr(question));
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
    // Digits after the ':'; none leave the port 0.
    bool ReadPort() {
        ++p_;
        int32_t port = 0;
        while (p_ < text_.size() && text_[p_] >= '0' && text_[p_] <= '9') {
            port = port * 10 + (text_[p_] - '0');
            if (port > kMaxPort) return false;
            ++p_;
        }
        out_.port = port;
        return true;
    }

    std::string_view text_;
    UrlRecord& out_;
    size_t p_ = 0;  // position
    size_t s_ = 0;  // start of the part being read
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
    if (url.port != 0) text += Qub::Format(":%d", url.port);
    text += url.path;
    text += url.query;
    return Qub::PString(text);
}

bool SameParts(const UrlRecord& a, const UrlRecord& b) {
    return std::strcmp(a.scheme, b.scheme) == 0 && std::strcmp(a.user, b.user) == 0 &&
           std::strcmp(a.password, b.password) == 0 && std::strcmp(a.host, b.host) == 0 && a.port == b.port &&
           std::strcmp(a.path, b.path) == 0 && std::strcmp(a.query, b.query) == 0;
}

// True when the record's text form reads back to the record itself (an
// empty scheme reads back as "http"). It does not for texts such as
// "host:x", whose path would join the host once the record is written out.
bool SurvivesItsTextForm(const UrlRecord& url) {
    UrlRecord expected = url;
    if (!expected.scheme[0]) CopyField(expected.scheme, "http");
    UrlRecord again;
    std::string text = FormatUrl(url, true).c_str();
    return UrlParser(text, again).Parse() && SameParts(again, expected);
}

// URLs go into request and command lines: a blank or a line break would end
// their line early and let the text add lines of its own.
bool HasControlOrBlank(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

bool UrlRecord::IsEmpty() const {
    return !scheme[0] && !user[0] && !password[0] && !host[0] && port == 0 && !path[0] && !query[0];
}

bool ParseUrl(std::string_view text, UrlRecord& out) {
    out = UrlRecord();
    text = text.substr(0, text.find('\0'));
    if (!HasControlOrBlank(text) && UrlParser(text, out).Parse() && SurvivesItsTextForm(out)) return true;
    out = UrlRecord();
    return false;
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
    if (url.host[0]) return;
    std::memcpy(url.user, base.user, sizeof url.user);
    std::memcpy(url.password, base.password, sizeof url.password);
    std::memcpy(url.host, base.host, sizeof url.host);
    url.port = base.port;
}
