/*
 * Small writes gather in a buffer that goes out first when a large one bypasses it, keeping byte
 * order; one failure sticks in ok_.
 */
#include "config/byte_sink.h"

bool BufferedSink::Write(const void* data, size_t size) {
    if (buffer_.size() + size > kBlock) {
        Flush();
        if (size >= kBlock) {
            ok_ = target_.Write(data, size) && ok_;
            return ok_;
        }
    }
    buffer_.append(static_cast<const char*>(data), size);
    return ok_;
}

bool BufferedSink::Flush() {
    if (!buffer_.empty()) {
        ok_ = target_.Write(buffer_.data(), buffer_.size()) && ok_;
        buffer_.clear();
    }
    return ok_;
}
