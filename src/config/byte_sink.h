// Where the tree writers put their bytes: a stream, or a string in memory.
// Writes are gathered into large blocks before they reach the target.
#pragma once

#include <cstddef>
#include <string>

#include "base/stream.h"

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // False when the target took fewer bytes than given.
    virtual bool Write(const void* data, size_t size) = 0;
};

class StringSink : public ByteSink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    bool Write(const void* data, size_t size) override {
        out_.append(static_cast<const char*>(data), size);
        return true;
    }

private:
    std::string& out_;
};

// Writes at a stream's position.
class TStreamSink : public ByteSink {
public:
    explicit TStreamSink(TStream& stream) : stream_(stream) {}
    bool Write(const void* data, size_t size) override { return stream_.Write(data, size) == size; }

private:
    TStream& stream_;
};

// Gathers small writes into blocks of 64 KB for a slower target.
class BufferedSink : public ByteSink {
public:
    explicit BufferedSink(ByteSink& target) : target_(target) { buffer_.reserve(kBlock); }
    ~BufferedSink() override { Flush(); }
    bool Write(const void* data, size_t size) override;
    // False when any write so far failed.
    bool Flush();

private:
    static constexpr size_t kBlock = 65536;
    ByteSink& target_;
    std::string buffer_;
    bool ok_ = true;
};
