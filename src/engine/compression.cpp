/*
 * Moves bytes between a coder and its storage. A coder reads through a ReadCursor, which shows a
 * sliding window of the source, and writes through a WriteCursor, which buffers output and keeps
 * enough of it for back-references. Both reach memory, vectors or files through the same slave
 * interface. The block operations wrap two memory buffers in slaves and run the stream operations
 * on them.
 */
#include "engine/compression.h"

#include <algorithm>
#include <cstring>

#include "engine/file.h"

namespace Qub {

const uint8_t* IOSlave::View(size_t* available) const {
    *available = 0;
    return nullptr;
}

MemorySlave::MemorySlave(const void* data, size_t size)
    : read_(static_cast<const uint8_t*>(data)), write_(nullptr), capacity_(size), size_(size) {}

MemorySlave::MemorySlave(void* data, size_t capacity, size_t size)
    : read_(static_cast<const uint8_t*>(data)),
      write_(static_cast<uint8_t*>(data)),
      capacity_(capacity),
      size_(std::min(size, capacity)) {}

size_t MemorySlave::Read(void* buffer, size_t size) {
    // Seek allows positions up to the capacity, which can lie beyond the data, so the subtraction
    // needs this check.
    size_t n = position_ < size_ ? std::min(size, size_ - position_) : 0;
    if (n) std::memcpy(buffer, read_ + position_, n);
    position_ += n;
    return n;
}

size_t MemorySlave::Write(const void* buffer, size_t size) {
    // Slaves made by the read-only constructor have no write pointer and take nothing.
    if (!write_) return 0;
    size_t n = position_ < capacity_ ? std::min(size, capacity_ - position_) : 0;
    if (n) std::memcpy(write_ + position_, buffer, n);
    position_ += n;
    // Writing over earlier data leaves the size alone; only a position past the old end raises it.
    size_ = std::max(size_, position_);
    return n;
}

bool MemorySlave::Seek(uint64_t position) {
    if (position > capacity_) return false;
    position_ = static_cast<size_t>(position);
    return true;
}

const uint8_t* MemorySlave::View(size_t* available) const {
    *available = position_ < size_ ? size_ - position_ : 0;
    return read_ + std::min(position_, size_);
}

size_t BufferSlave::Read(void* buffer, size_t size) {
    size_t n = position_ < bytes_.size() ? std::min(size, bytes_.size() - position_) : 0;
    if (n) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

size_t BufferSlave::Write(const void* buffer, size_t size) {
    // Growing may move the vector's storage, so a pointer from an earlier View() must not be used
    // after this.
    if (position_ + size > bytes_.size()) bytes_.resize(position_ + size);
    if (size) std::memcpy(bytes_.data() + position_, buffer, size);
    position_ += size;
    return size;
}

bool BufferSlave::Seek(uint64_t position) {
    if (position > bytes_.size()) return false;
    position_ = static_cast<size_t>(position);
    return true;
}

const uint8_t* BufferSlave::View(size_t* available) const {
    *available = bytes_.size() - position_;
    return bytes_.data() + position_;
}

// file_ is declared before start_, so it is already bound when Tell() uses it here.
FileSlave::FileSlave(File& file, uint64_t limit) : file_(file), start_(Tell()), limit_(limit) {}

size_t FileSlave::Read(void* buffer, size_t size) { return file_.Read(buffer, size); }

size_t FileSlave::Write(const void* buffer, size_t size) {
    // The limit applies to the distance from start_, not to a sum of writes. With a limit of 6,
    // two writes of 4 bytes move 4 and then 2.
    uint64_t used = Tell() - start_;
    if (used >= limit_) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, limit_ - used));
    return file_.Write(buffer, n);
}

uint64_t FileSlave::Tell() const {
    int64_t position = file_.Tell();
    return position < 0 ? 0 : static_cast<uint64_t>(position);
}

bool FileSlave::Seek(uint64_t position) { return file_.Seek(static_cast<int64_t>(position), File::kSet); }

bool ReadCursor::Open(IOSlave& source, uint64_t length, size_t window) {
    source_ = &source;
    window_ = window;
    remaining_ = length;
    size_t viewed = 0;
    const uint8_t* view = source.View(&viewed);
    // A view shorter than length takes the buffered path, where Fill() reports the shortage once
    // the window cannot be filled.
    direct_ = view && viewed >= length;
    if (direct_) {
        // The whole input is in memory already: the window is a view of it.
        data_ = view;
        available_ = static_cast<size_t>(std::min<uint64_t>(window_, remaining_));
        // The source is moved past the whole input at once, while a buffered cursor moves it only
        // as far as it has read. The viewed memory must stay in place as long as the cursor is
        // used.
        return source.Seek(source.Tell() + length);
    }
    buffer_.assign(static_cast<size_t>(std::min<uint64_t>(window_, length)), 0);
    data_ = buffer_.data();
    available_ = 0;
    return Fill();
}

bool ReadCursor::Fill() {
    // remaining_ still counts the bytes in the window, so this is the full window size, and it
    // never exceeds the buffer allotted in Open().
    size_t want = static_cast<size_t>(std::min<uint64_t>(window_, remaining_));
    // A source may return fewer bytes than asked without being at its end; only a read of 0 stops
    // the loop early.
    while (available_ < want) {
        size_t n = source_->Read(buffer_.data() + available_, want - available_);
        if (n == 0) return false;
        available_ += n;
    }
    return true;
}

bool ReadCursor::Advance(size_t count) {
    count = std::min(count, available_);
    remaining_ -= count;
    if (direct_) {
        data_ += count;
        available_ = static_cast<size_t>(std::min<uint64_t>(window_, remaining_));
        return true;
    }
    // The unread tail goes to the front and Fill() tops it up. With a window of 300 and a count of
    // 17, 283 bytes move and 17 are read.
    std::memmove(buffer_.data(), buffer_.data() + count, available_ - count);
    available_ -= count;
    return Fill();
}

// Three histories long: after a turn, one third holds old output and two thirds, 65536 bytes, are
// free.
WriteCursor::WriteCursor(IOSlave& destination) : destination_(destination), buffer_(kHistory * 3) {}

bool WriteCursor::Drain() {
    if (failed_) return false;
    // Bytes before flushed_ stay in the buffer only as history and must not be written twice.
    size_t pending = pos_ - flushed_;
    if (pending && destination_.Write(buffer_.data() + flushed_, pending) != pending) {
        failed_ = true;
        return false;
    }
    flushed_ = pos_;
    if (pos_ == buffer_.size()) {
        // Keep the history at the front; the rest of the buffer is free again.
        std::memmove(buffer_.data(), buffer_.data() + pos_ - kHistory, kHistory);
        pos_ = flushed_ = kHistory;
    }
    return true;
}

bool WriteCursor::Put(const void* bytes, size_t size) {
    if (failed_) return false;
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        // A full buffer is drained only when another byte is needed, so a sink error can surface
        // later than the write that caused it.
        if (pos_ == buffer_.size() && !Drain()) return false;
        size_t n = std::min(size, buffer_.size() - pos_);
        std::memcpy(buffer_.data() + pos_, from, n);
        pos_ += n;
        total_ += n;
        from += n;
        size -= n;
    }
    return !failed_;
}

bool WriteCursor::Copy(uint32_t distance, uint32_t length) {
    // Until the first turn the buffer holds all output, and afterwards at least kHistory bytes, so
    // these checks keep the source inside it. A refused distance does not set failed_.
    if (failed_ || distance == 0 || distance > total_ || distance > kHistory) return false;
    while (length > 0) {
        if (pos_ == buffer_.size() && !Drain()) return false;
        size_t n = std::min<size_t>(length, buffer_.size() - pos_);
        uint8_t* to = buffer_.data() + pos_;
        // Computed anew for each piece because Drain() may have moved the history; the distance
        // stays valid since pos_ moved with it.
        const uint8_t* from = to - distance;
        if (distance >= n) {
            std::memcpy(to, from, n);
        } else {
            // Overlapping: each byte may be one this copy has just written.
            for (size_t i = 0; i < n; ++i) to[i] = from[i];
        }
        pos_ += n;
        total_ += n;
        length -= static_cast<uint32_t>(n);
    }
    return true;
}

// The destructor writes nothing, so output still buffered is lost unless this is called last.
bool WriteCursor::Flush() { return Drain(); }

uint32_t Compress::CompressBlock(void* destination, uint32_t capacity, const void* source, uint32_t size,
                                 int32_t level) {
    MemorySlave to(destination, capacity, 0);
    MemorySlave from(source, size);
    if (!CompressStream(to, from, size, level)) return 0;
    return static_cast<uint32_t>(to.Tell());
}

int64_t Compress::ExpandBlock(void* destination, uint32_t capacity, const void* source, uint32_t size) {
    MemorySlave to(destination, capacity, 0);
    MemorySlave from(source, size);
    // An expanded size of 0 is a valid result, so failure needs a value outside the unsigned
    // range.
    if (!ExpandStream(to, from, size)) return -1;
    return static_cast<int64_t>(to.Size());
}

}  // namespace Qub
