// Any bytes as a download-service state section: the reader never reads out
// of bounds or allocates what a count claims, and a section it accepts
// writes back to bytes that read back to the same token, time and number of
// URLs. The URLs themselves need not come back to the letter: the text form
// cannot tell every record apart (a record whose port is 0 and whose path
// does not begin with "/" joins the path to its host).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/memory_stream.h"
#include "net/fetchery.h"

namespace {

bool ReadState(const std::string& bytes) {
    Qub::DynamicBuffer buffer;
    buffer.Write(bytes.data(), bytes.size());
    buffer.SetPosition(0);
    TBuffer stream(buffer);
    return PymFetchery::Read(stream);
}

std::string WriteState() {
    Qub::DynamicBuffer buffer;
    TBuffer stream(buffer);
    PymFetchery::Write(stream);
    if (stream.HasError()) std::abort();
    return std::string(buffer.View());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ReadState(std::string(reinterpret_cast<const char*>(data), size))) return 0;
    const std::string token(PymFetchery::LastReceivedFile().View());
    const uint64_t time = PymFetchery::LastSearchTime();
    const size_t count = PymFetchery::QueuedUrls().Count();
    const std::string written = WriteState();
    if (!ReadState(written) || PymFetchery::LastReceivedFile().View() != token ||
        PymFetchery::LastSearchTime() != time || PymFetchery::QueuedUrls().Count() != count)
        std::abort();
    return 0;
}
