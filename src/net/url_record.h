// UrlRecord: a URL split into scheme, user, password, host, port, path and
// query, held in fixed-size fields so that records copy bytewise. Download
// tasks are keyed by records, and the download-service state and the
// download cache store their text form.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "engine/pstring.h"

struct UrlRecord {
    char scheme[32] = {};  // without "://"
    char user[64] = {};
    char password[64] = {};
    char host[128] = {};
    int32_t port = 0;      // as written; 0 when the URL gives none
    char path[256] = {};   // up to the first '?', normally starting with '/'
    char query[512] = {};  // from the '?' on, the '?' included

    bool IsEmpty() const;
};
static_assert(std::is_trivially_copyable_v<UrlRecord>);

// Fills the record from the text (which ends at its first NUL); never
// fails. A relative reference ("/new/place") leaves scheme and host empty;
// a part longer than its field is cut to it; the port's digits are taken
// without a bound (modulo 2^32).
void ParseUrl(std::string_view text, UrlRecord& out);
// ParseUrl, and true when no part had to be cut: for URLs that must name
// their resource whole (the program's own requests, a redirect's target).
bool ParseWholeUrl(std::string_view text, UrlRecord& out);
// A record a download can be made from: a host, a port that fits 16 bits,
// a scheme that is empty (http), http, https, ftp or file, and no blank or
// control character in any part, since each part goes into request and
// command lines that such a byte would end or split.
bool IsFetchableUrl(const UrlRecord& url);

// "scheme://[user[:password]@]host[:port]path[query]"; an empty scheme is
// written as "http", a port of 0 is left out.
Qub::PString UrlToString(const UrlRecord& url);
// The text form with the password left out, for log lines.
Qub::PString UrlToLogString(const UrlRecord& url);
// Path followed by query: the target of an HTTP request line.
Qub::PString UrlRequestTarget(const UrlRecord& url);

// Scheme, user and host compare ignoring ASCII case; password, path, query
// and the port number exactly (a port of 0 is not 80).
bool UrlRecordEquals(const UrlRecord& a, const UrlRecord& b);

// The record's port, else 443 for https, 21 for ftp and 80 for the rest.
int DefaultPortForScheme(const UrlRecord& url);

// Completes a record parsed from a relative reference: an empty scheme is
// taken from the base; without a host, user, password, host and port are too.
void CompleteUrlFromBase(UrlRecord& url, const UrlRecord& base);
