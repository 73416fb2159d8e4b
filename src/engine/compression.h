// The engine's compression base: byte sources and sinks ("I/O slaves"), the
// cursors a coder reads and writes them through, and the coder interface with
// its memory-block operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Qub {

class File;

// A byte source or sink with a position. Reads and writes return the number
// of bytes moved; a short count means the end, a full sink or an error.
class IOSlave {
public:
    virtual ~IOSlave() = default;
    virtual size_t Read(void* buffer, size_t size) = 0;
    virtual size_t Write(const void* buffer, size_t size) = 0;
    virtual uint64_t Tell() const = 0;
    virtual bool Seek(uint64_t position) = 0;
    // The bytes from the current position to the end when the slave holds
    // them in memory (their count in *available), else null.
    virtual const uint8_t* View(size_t* available) const;
};

// A caller's buffer: reads stop at its size, writes at its capacity.
class MemorySlave : public IOSlave {
public:
    // A read-only slave over size bytes.
    MemorySlave(const void* data, size_t size);
    // A writable slave over capacity bytes, none of them holding data yet.
    MemorySlave(void* data, size_t capacity, size_t size);
    size_t Read(void* buffer, size_t size) override;
    size_t Write(const void* buffer, size_t size) override;
    uint64_t Tell() const override { return position_; }
    bool Seek(uint64_t position) override;
    const uint8_t* View(size_t* available) const override;
    // Bytes of data held: the highest position written, or the size given.
    size_t Size() const { return size_; }

private:
    const uint8_t* read_;
    uint8_t* write_;
    size_t capacity_;
    size_t size_;
    size_t position_ = 0;
};

// A growing byte vector owned by the caller; writes past the end extend it.
class BufferSlave : public IOSlave {
public:
    explicit BufferSlave(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    size_t Read(void* buffer, size_t size) override;
    size_t Write(const void* buffer, size_t size) override;
    uint64_t Tell() const override { return position_; }
    bool Seek(uint64_t position) override;
    const uint8_t* View(size_t* available) const override;

private:
    std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
};

// An open file; writes beyond limit bytes from where the slave started are refused.
class FileSlave : public IOSlave {
public:
    explicit FileSlave(File& file, uint64_t limit = UINT64_MAX);
    size_t Read(void* buffer, size_t size) override;
    size_t Write(const void* buffer, size_t size) override;
    uint64_t Tell() const override;
    bool Seek(uint64_t position) override;

private:
    File& file_;
    uint64_t start_;
    uint64_t limit_;
};

// A window of bytes over the next `length` bytes of a source, kept in memory
// so a coder can look back and ahead. Memory-held sources are not copied.
class ReadCursor {
public:
    // Reads up to window bytes; false when the source gives fewer than
    // min(window, length) bytes.
    bool Open(IOSlave& source, uint64_t length, size_t window);
    // The bytes from the window base; Available() of them are valid.
    const uint8_t* Data() const { return data_; }
    size_t Available() const { return available_; }
    // Bytes of the length not yet behind the window base.
    uint64_t Remaining() const { return remaining_; }
    // Moves the window base forward by count (at most Available()) and
    // refills; false when the source runs short.
    bool Advance(size_t count);

private:
    bool Fill();

    IOSlave* source_ = nullptr;
    std::vector<uint8_t> buffer_;
    const uint8_t* data_ = nullptr;
    size_t available_ = 0;
    size_t window_ = 0;
    uint64_t remaining_ = 0;  // from the window base
    bool direct_ = false;
};

// Buffered output to a sink that remembers the last kHistory bytes written,
// so matches can be copied from them. A failed write makes every later
// operation fail.
class WriteCursor {
public:
    static constexpr size_t kHistory = 32768;

    explicit WriteCursor(IOSlave& destination);
    ~WriteCursor() = default;
    WriteCursor(const WriteCursor&) = delete;
    WriteCursor& operator=(const WriteCursor&) = delete;

    bool PutByte(uint8_t byte) {
        if (failed_ || (pos_ == buffer_.size() && !Drain())) return false;
        buffer_[pos_++] = byte;
        ++total_;
        return true;
    }
    bool Put(const void* bytes, size_t size);
    // Copies length bytes from distance bytes back (1 = the last byte
    // written); the copy may overlap what it writes. False when distance is
    // 0, beyond the bytes written or beyond the history.
    bool Copy(uint32_t distance, uint32_t length);
    // Writes what is buffered; false when the sink took less.
    bool Flush();
    uint64_t Total() const { return total_; }
    bool Failed() const { return failed_; }

private:
    bool Drain();

    IOSlave& destination_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0;       // bytes held in buffer_
    size_t flushed_ = 0;   // of them, already written to the sink
    uint64_t total_ = 0;
    bool failed_ = false;
};

// A coder of byte streams. A stream operation reads from the source's
// current position and writes at the destination's.
class Compress {
public:
    virtual ~Compress() = default;
    // Compresses length bytes; level selects the coder's trade-off.
    virtual bool CompressStream(IOSlave& destination, IOSlave& source, uint32_t length, int32_t level) = 0;
    // Expands a stream of compressedLength bytes.
    virtual bool ExpandStream(IOSlave& destination, IOSlave& source, uint32_t compressedLength) = 0;
    virtual void Init() {}
    // Frees the work buffers of a stream operation.
    virtual void ReleaseBuffers() {}

    // Compresses size bytes into at most capacity bytes; the compressed size,
    // or 0 on failure.
    uint32_t CompressBlock(void* destination, uint32_t capacity, const void* source, uint32_t size, int32_t level);
    // Expands size bytes into at most capacity bytes; the expanded size, or
    // -1 on failure (damaged data or not enough room).
    int64_t ExpandBlock(void* destination, uint32_t capacity, const void* source, uint32_t size);
};

}  // namespace Qub
