// TBuffer: a stream over a Qub::DynamicBuffer that the caller owns and that
// outlives the stream. Writes go straight into the buffer, so its data and
// length can be read directly at any time.
#pragma once

#include "base/stream.h"
#include "engine/dynamic_buffer.h"

class TBuffer : public TStream {
public:
    explicit TBuffer(Qub::DynamicBuffer& buffer) : buffer_(buffer) {}

    bool IsOpen() const override { return true; }
    Qub::DynamicBuffer& Buffer() { return buffer_; }

protected:
    void ClearRaw() override { buffer_.Clear(); }
    int64_t TellRaw() const override { return static_cast<int64_t>(buffer_.Position()); }
    size_t WriteRaw(const void* data, size_t n) override { return buffer_.Write(data, n); }
    size_t ReadRaw(void* destination, size_t n) override { return buffer_.Read(destination, n); }
    // A target before the start fails and leaves the position alone; one past
    // the end is allowed (reads give nothing there, a write fills the gap with zeros).
    bool SeekRaw(int64_t offset, SeekFrom from) override;
    bool IsEOFRaw() override { return buffer_.Position() >= buffer_.Length(); }
    int64_t SizeRaw() override { return static_cast<int64_t>(buffer_.Length()); }

private:
    Qub::DynamicBuffer& buffer_;
};
