/*
 * Checks the URL functions mainly with tables of text and expected result, naming the row in each
 * failure message. Parsed makes a record from text, and PartsOf turns its char arrays into a Parts
 * value that can be compared and printed as a whole. The expected lengths follow from the field
 * sizes in UrlRecord, so resizing a field there means changing the rows about cutting too.
 */
#include "net/url_record.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

UrlRecord Parsed(std::string_view text) {
    UrlRecord url;
    url.port = 7;  // ParseUrl sets every field
    ParseUrl(text, url);
    return url;
}

struct Parts {
    std::string scheme, user, password, host;
    int32_t port;
    std::string path, query;
    bool operator==(const Parts&) const = default;
};

// googletest finds this through argument-dependent lookup, so a failed comparison shows the parts
// divided by '|' instead of raw bytes.
void PrintTo(const Parts& p, std::ostream* out) {
    *out << p.scheme << "|" << p.user << "|" << p.password << "|" << p.host << "|" << p.port << "|" << p.path << "|"
         << p.query;
}

Parts PartsOf(const UrlRecord& url) {
    return {url.scheme, url.user, url.password, url.host, url.port, url.path, url.query};
}

TEST(UrlRecord, ParsesEveryForm) {
    struct Case {
        const char* text;
        Parts parts;
        const char* printed;
    } cases[] = {
        {"http://user@host:8080/a/b?x=1",
         {"http", "user", "", "host", 8080, "/a/b", "?x=1"},
         "http://user@host:8080/a/b?x=1"},
        {"host:21/dir", {"", "", "", "host", 21, "/dir", ""}, "http://host:21/dir"},
        {"user@host", {"", "user", "", "host", 0, "", ""}, "http://user@host"},
        {"https://host", {"https", "", "", "host", 0, "", ""}, "https://host"},
        {"https://host:80/p@x", {"https", "", "", "host", 80, "/p@x", ""}, "https://host:80/p@x"},
        {"host:80x/y", {"", "", "", "host", 80, "x/y", ""}, "http://host:80x/y"},
        {"/new/place", {"", "", "", "", 0, "/new/place", ""}, "http:///new/place"},
        {"ftp://u:pw@h:2121/f?a=%20", {"ftp", "u", "pw", "h", 2121, "/f", "?a=%20"}, "ftp://u:pw@h:2121/f?a=%20"},
        {"ftp://u@h/f", {"ftp", "u", "", "h", 0, "/f", ""}, "ftp://u@h/f"},
        {"host/list.gz", {"", "", "", "host", 0, "/list.gz", ""}, "http://host/list.gz"},
        {"http://h/a?b?c", {"http", "", "", "h", 0, "/a", "?b?c"}, "http://h/a?b?c"},
        {"http://h?q", {"http", "", "", "h?q", 0, "", ""}, "http://h?q"},  // '?' is no host delimiter
        {"h:/x", {"", "", "", "h", 0, "/x", ""}, "http://h/x"},            // ':' without digits
        {"http://h:0/x", {"http", "", "", "h", 0, "/x", ""}, "http://h/x"},
        {"http://h:65535/", {"http", "", "", "h", 65535, "/", ""}, "http://h:65535/"},
        {"", {"", "", "", "", 0, "", ""}, "http://"},
    };
    for (const Case& c : cases) {
        UrlRecord url = Parsed(c.text);
        EXPECT_EQ(PartsOf(url), c.parts) << c.text;
        EXPECT_STREQ(UrlToString(url).c_str(), c.printed) << c.text;
    }
}

// The last check passes a length of 13, so the text really holds "/b" behind the NUL; a plain
// literal would end before it and prove nothing.
TEST(UrlRecord, EmptyTextIsTheEmptyRecord) {
    UrlRecord url = Parsed("");
    EXPECT_TRUE(url.IsEmpty());
    EXPECT_TRUE(Parsed(Qub::PString().View()).IsEmpty());
    EXPECT_FALSE(Parsed("h").IsEmpty());
    // The text ends at its first NUL.
    EXPECT_STREQ(Parsed(std::string("http://h/a\0/b", 13)).path, "/a");
}

// A field holds its size less one: 31 characters of scheme, 127 of host, 63 of user or password,
// 255 of path and 511 of query, the leading '/' and '?' counted in. A cut does not disturb the
// next part: after 200 letters of host the path is still "/x". For the port, 4294967376 less 2^32
// leaves 80. Blanks and line breaks are kept, as refusing them is left to IsFetchableUrl.
TEST(UrlRecord, CutsWhatDoesNotFitAndNeverFails) {
    const std::string s40(40, 's'), h200(200, 'h'), u70(70, 'u'), p70(70, 'p'), path300(300, 'a'), q600(600, 'q');
    struct Case {
        std::string text;
        Parts parts;
    } cases[] = {
        {s40 + "://h", {s40.substr(0, 31), "", "", "h", 0, "", ""}},
        {"http://" + h200 + "/x", {"http", "", "", h200.substr(0, 127), 0, "/x", ""}},
        {"http://" + u70 + ":" + p70 + "@h", {"http", u70.substr(0, 63), p70.substr(0, 63), "h", 0, "", ""}},
        {"http://h/" + path300, {"http", "", "", "h", 0, ("/" + path300).substr(0, 255), ""}},
        {"http://h/p?" + q600, {"http", "", "", "h", 0, "/p", ("?" + q600).substr(0, 511)}},
        // The port's digits have no bound; they wrap in 32 bits.
        {"http://h:65536/x", {"http", "", "", "h", 65536, "/x", ""}},
        {"http://h:4294967376/x", {"http", "", "", "h", 80, "/x", ""}},
        {"http://h:4294967295/x", {"http", "", "", "h", -1, "/x", ""}},
        {"h:x", {"", "", "", "h", 0, "x", ""}},
        {"u:p:q@h", {"", "u", "", "p", 0, "q@h", ""}},
        {"http://h/a b\r\nX: 1", {"http", "", "", "h", 0, "/a b\r\nX: 1", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(PartsOf(Parsed(c.text)), c.parts) << c.text;
    // A port that wrapped below 0 is written so that it reads back as itself.
    EXPECT_STREQ(UrlToString(Parsed("http://h:4294967295/x")).c_str(), "http://h:4294967295/x");
}

// Ports 65535 and 65536 stand on either side of the limit. A line break is refused in the user
// just as in the path, so the check has to cover every text field.
TEST(UrlRecord, WhatADownloadCanBeMadeFrom) {
    struct Case {
        std::string text;
        bool fetchable;
    } cases[] = {
        {"http://h/x", true},
        {"HTTPS://h:65535/x?q=1", true},
        {"ftp://u:p@h/f", true},
        {"file://kestro/cache/a.jpg", true},
        {"h/list.gz", true},  // no scheme is http
        {"/no/host", false},
        {"", false},
        {"http://h:65536/x", false},
        {"gopher://h/x", false},
        {"http://h/a b", false},
        {"http://h/a\r\nX-Injected: 1", false},
        {"ftp://u\r\ndele x@h/f", false},
        {"http://h/a\tb", false},
        {"http://h/a\x7f", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsFetchableUrl(Parsed(c.text)), c.fetchable) << c.text;
}

// The false rows are one character too long: 128 against 127 for the host, '?' plus 511 against
// 511 for the query, and '/' plus 255 against 255 for the path.
TEST(UrlRecord, WholeOnlyWhenNothingWasCut) {
    struct Case {
        std::string text;
        bool whole;
    } cases[] = {
        {"https://h/p?SearchCriteria=1:2", true},
        {"/relative", true},
        {"http://h:99999999999/x", true},  // the port has no field to fit
        {"https://" + std::string(128, 'h') + "/p", false},
        {"https://h/p?" + std::string(511, 'q'), false},
        {"http://h/" + std::string(255, 'p'), false},
    };
    for (const Case& c : cases) {
        UrlRecord whole, cut;
        EXPECT_EQ(ParseWholeUrl(c.text, whole), c.whole) << c.text;
        ParseUrl(c.text, cut);
        // A false result still fills the record, with the same cut parts that ParseUrl gives.
        EXPECT_EQ(PartsOf(whole), PartsOf(cut)) << c.text;
    }
}

TEST(UrlRecord, LogFormLeavesOutThePassword) {
    UrlRecord url = Parsed("ftp://u:secret@h/f");
    EXPECT_STREQ(UrlToLogString(url).c_str(), "ftp://u@h/f");
    EXPECT_STREQ(UrlToString(url).c_str(), "ftp://u:secret@h/f");
}

// Escapes such as %41 pass through undecoded, and a URL without a path gives an empty target, not
// "/".
TEST(UrlRecord, RequestTarget) {
    EXPECT_STREQ(UrlRequestTarget(Parsed("http://h/a/b?x=%41")).c_str(), "/a/b?x=%41");
    EXPECT_STREQ(UrlRequestTarget(Parsed("http://h")).c_str(), "");
}

TEST(UrlRecord, Equality) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"HTTP://Host/p", "http://host/p", true},  {"http://U@h/p", "http://u@h/p", true},
        {"http://h/P", "http://h/p", false},       {"http://h/p?X", "http://h/p?x", false},
        {"http://u:A@h/", "http://u:a@h/", false}, {"http://h/", "http://h:80/", false},  // a port of 0 is not 80
        {"http://h:80/", "http://h:80/", true},    {"h/", "http://h/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlRecordEquals(Parsed(c.a), Parsed(c.b)), c.equal) << c.a << " " << c.b;
}

// Schemes without a case of their own, such as file or the empty one, get 80.
TEST(UrlRecord, DefaultPort) {
    struct Case {
        const char* text;
        int port;
    } cases[] = {
        {"HTTPS://h", 443}, {"https://h", 443},  {"Ftp://h", 21},    {"file://h", 80},
        {"h", 80},          {"http://h:81", 81}, {"ftp://h:81", 81}, {"https://h:81", 81},
    };
    for (const Case& c : cases) EXPECT_EQ(DefaultPortForScheme(Parsed(c.text)), c.port) << c.text;
}

// "/new/place" has no host and takes https, h and port 444 from the base. "other/x" parses as host
// "other" with path "/x", so 444 is not carried over.
TEST(UrlRecord, CompleteFromBase) {
    struct Case {
        const char* relative;
        const char* base;
        const char* completed;
    } cases[] = {
        {"/new/place", "https://h:444/old", "https://h:444/new/place"},
        {"/new?q=1", "ftp://u:p@h/old", "ftp://u:p@h/new?q=1"},
        {"other/x", "https://h:444/old", "https://other/x"},  // own host: only the scheme is taken
        {"http://other/x", "https://h/old", "http://other/x"},
    };
    for (const Case& c : cases) {
        UrlRecord url = Parsed(c.relative);
        CompleteUrlFromBase(url, Parsed(c.base));
        EXPECT_STREQ(UrlToString(url).c_str(), c.completed) << c.relative;
    }
}

}  // namespace
