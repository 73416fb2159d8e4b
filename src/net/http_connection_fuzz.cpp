// Any bytes as an HTTP response, delivered in reads of a size the first byte
// picks: the header reader and the body readers never overrun a field or
// take more than a body may hold, and end on every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/file.h"
#include "net/http_connection.h"
#include "net/net_test_support.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

template <size_t N>
void CheckTerminated(const char (&field)[N]) {
    Check(std::memchr(field, '\0', N) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t maxRead = data[0] % 16 + 1;
    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

    HTTPConnection connection;
    connection.AttachTransport(new nettest::ScriptedTransport(input, maxRead));
    bool answered = connection.ReadResponseHeader();
    Check(answered ==
          (connection.status == HTTPConnection::kSuccess || connection.status == HTTPConnection::kRedirect));
    Check(connection.cookieCount >= 0 && connection.cookieCount <= HTTPCookieJar::kMaxCookies);
    for (int i = 0; i < HTTPCookieJar::kMaxCookies; ++i) {
        CheckTerminated(connection.cookieNames[i]);
        CheckTerminated(connection.cookieValues[i]);
    }
    Check(connection.location.Length() < NetConnection::kLineCapacity);
    if (answered) {
        connection.ReceiveToFile("/dev/null");
        Check(connection.received >= 0 && connection.received <= static_cast<int64_t>(input.size()));
    }

    // The same bytes as a chunked body straight away.
    HTTPConnection chunked;
    chunked.AttachTransport(new nettest::ScriptedTransport(input, maxRead));
    Qub::File sink;
    if (sink.Open("/dev/null", Qub::File::kCreate)) {
        int64_t total = chunked.DecodeChunked(sink);
        Check(total >= -1 && total <= static_cast<int64_t>(input.size()));
        Check(total >= 0 || chunked.closed);
    }
    return 0;
}
