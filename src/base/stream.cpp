/*
 * Buffers reads and, after UseBuffer, writes in one block between the callers and the device's Raw
 * methods. The block holds either read-ahead or pending writes, so a read flushes first and a
 * write first gives unread bytes back. With read-ahead the device stands past the logical
 * position, with pending writes before it, and Tell corrects for both. Strings, lines and patched
 * sizes are built on Read, Write and Seek, and failures collect in the sticky error code.
 */
#include "base/stream.h"

#include <algorithm>
#include <cstdarg>
#include <string>

TStream::~TStream() = default;

void TStream::UseBuffer(uint32_t size) {
    FlushWrites();
    DropReadAhead();
    // At least 64 bytes, so that a refill has room for new data after the 16 bytes it keeps.
    size = std::max<uint32_t>(size, 4 * kKeepBack);
    block_.reset(new uint8_t[size]);
    base_ = pos_ = end_ = writePos_ = block_.get();
    size_ = size;
    bufferWrites_ = true;
    UpdateWriteRoom();
}

void TStream::FlushWrites() {
    uint32_t count = Pending();
    if (count == 0) return;
    // Reset before the device call: after a short write the rest is dropped and kErrorIO recorded,
    // and a later flush does not send the same bytes again.
    writePos_ = base_;
    unflushed_ = true;
    if (WriteRaw(base_, count) != count) SetError(kErrorIO);
    UpdateWriteRoom();
}

void TStream::Clear() {
    writePos_ = base_;
    unflushed_ = false;
    EmptyBuffer();
    ClearError();
    ClearRaw();
}

int64_t TStream::Size() {
    FlushWrites();
    return SizeRaw();
}

int64_t TStream::SizeRaw() {
    // Coming back to the same device position keeps the read-ahead valid.
    int64_t here = TellRaw();
    if (!SeekRaw(0, SeekFrom::kEnd)) {
        SetError(kErrorIO);
        return 0;
    }
    int64_t size = TellRaw();
    if (!SeekRaw(here, SeekFrom::kStart)) SetError(kErrorIO);
    return size;
}

bool TStream::IsEOF() {
    if (pos_ != end_) return false;
    FlushWrites();
    return IsEOFRaw();
}

size_t TStream::ReadRefill(void* destination, size_t n) {
    FlushWrites();
    auto* out = static_cast<uint8_t*>(destination);
    size_t requested = n;
    size_t delivered = Unread();
    if (delivered != 0) {
        TakeBuffered(out, delivered);
        out += delivered;
        n -= delivered;
    }
    // With the 4,096-byte block, 4,080 or more bytes still wanted go straight to the caller's
    // memory. Anything less fits behind the kept bytes, so one refill is enough.
    if (n >= size_ - kKeepBack) {
        delivered += ReadRaw(out, n);
        EmptyBuffer();
    } else {
        // Keep the bytes just before the new data, for a short step back.
        uint32_t keep = std::min(kKeepBack, static_cast<uint32_t>(pos_ - base_));
        // For example, with 4,096 bytes used up, the last 16 move to the front and up to 4,080 new
        // ones follow. The regions may overlap, hence memmove.
        std::memmove(base_, pos_ - keep, keep);
        size_t got = ReadRaw(base_ + keep, size_ - keep);
        size_t take = std::min(n, got);
        std::memcpy(out, base_ + keep, take);
        pos_ = base_ + keep + take;
        end_ = base_ + keep + got;
        // Leaves no room for writes, so the next Write takes the slow path and gives the
        // read-ahead back first.
        writeLimit_ = writePos_;
        delivered += take;
    }
    if (delivered < requested) SetError(kErrorIO);
    return delivered;
}

bool TStream::SeekDevice(int64_t offset, SeekFrom from) {
    if (SeekRaw(offset, from)) return true;
    SetError(kErrorIO);
    return false;
}

void TStream::DropReadAhead() {
    // The device is ahead by the unread count: with 4,096 bytes buffered and 100 used, it goes
    // back 3,996.
    if (pos_ != end_) SeekDevice(-static_cast<int64_t>(Unread()), SeekFrom::kCurrent);
    EmptyBuffer();
}

size_t TStream::WriteSlow(const void* data, size_t n) {
    if (n == 0) return 0;
    DropReadAhead();
    if (bufferWrites_) {
        // Pending bytes go out first to keep the order. A piece as large as the block or larger
        // never fits behind them, so it reaches the direct write below with nothing pending.
        if (n > static_cast<size_t>(writeLimit_ - writePos_)) FlushWrites();
        if (n < size_) {
            std::memcpy(writePos_, data, n);
            writePos_ += n;
            return n;
        }
    }
    unflushed_ = true;
    size_t written = WriteRaw(data, n);
    if (written != n) SetError(kErrorIO);
    return written;
}

bool TStream::Seek(SeekFrom from, int64_t offset) {
    if (from == SeekFrom::kEnd) {
        FlushWrites();
        EmptyBuffer();
        return SeekDevice(offset, SeekFrom::kEnd);
    }
    int64_t delta = from == SeekFrom::kCurrent ? offset : offset - Tell();
    // With 4,096 bytes buffered and pos_ at 100, any delta from -100 to 3,996 stays in memory. The
    // end itself is allowed and leaves nothing unread.
    if (Pending() == 0 && (pos_ - base_) + delta >= 0 && delta <= end_ - pos_) {
        pos_ += delta;
        return true;
    }
    // Computed before the buffer is emptied, because Tell depends on the unread and pending bytes.
    int64_t target = Tell() + delta;
    FlushWrites();
    EmptyBuffer();
    return SeekDevice(target, SeekFrom::kStart);
}

bool TStream::ReadBool(bool& value) {
    uint8_t byte = 0;
    if (!ReadFixed(&byte, 1)) return false;
    value = byte != 0;
    return true;
}

bool TStream::ReadLine(Qub::String& out) {
    std::string& line = out.Std();
    line.clear();
    if (IsEOF()) return false;
    uint8_t terminator = 0;
    for (;;) {
        // Reading one byte refills the buffer, and the bytes behind it are then scanned in place.
        if (pos_ == end_) {
            if (IsEOF()) return true;
            uint8_t c = 0;
            if (Read(&c, 1) != 1) return true;
            if (c == '\r' || c == '\n') {
                terminator = c;
                break;
            }
            line.push_back(static_cast<char>(c));
            continue;
        }
        const uint8_t* start = pos_;
        const uint8_t* p = start;
        while (p != end_ && *p != '\r' && *p != '\n') ++p;
        line.append(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
        if (p == end_) {
            pos_ = end_;
            continue;
        }
        terminator = *p;
        pos_ = const_cast<uint8_t*>(p) + 1;
        break;
    }
    // Asked before reading on, so that a terminator at the very end of the stream does not record
    // kErrorIO.
    if (IsEOF()) return true;
    uint8_t next = 0;
    if (Read(&next, 1) != 1) return true;
    // CR LF is one line end, but LF LF is two, and the second LF is put back to give an empty
    // line.
    bool pairs = (next == '\r' || next == '\n') && next != terminator;
    if (!pairs) Seek(SeekFrom::kCurrent, -1);
    return true;
}

int64_t TStream::WriteSizePlaceholder() {
    int64_t position = Tell();
    WriteUInt32(kSizePlaceholder);
    return position;
}

bool TStream::PatchInt32(int64_t position, uint32_t value) {
    int64_t here = Tell();
    // With the position at 1,000 and 300 bytes pending, the pending part starts at 700, so values
    // at 700 to 996 are patched in memory. Others, even one partly inside, go through the device.
    int64_t pendingStart = here - Pending();
    if (Pending() != 0 && position >= pendingStart && position + 4 <= here) {
        std::memcpy(base_ + (position - pendingStart), &value, 4);
        return true;
    }
    bool ok = Seek(SeekFrom::kStart, position) && WriteUInt32(value);
    // The seek back comes first in the expression, so it is tried even when the patch failed.
    return Seek(SeekFrom::kStart, here) && ok;
}

bool TStream::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Qub::FormatV(format, args);
    va_end(args);
    return text.empty() || Write(text.data(), text.size()) == text.size();
}

bool TStream::WriteCounted(const char* text, size_t n) {
    // Checked before the length is written, so a text that is too long leaves no bytes in the
    // stream.
    if (n > kMaxStringBytes) {
        SetError(kErrorValue);
        return false;
    }
    if (!WriteUInt32(static_cast<uint32_t>(n))) return false;
    return n == 0 || Write(text, n) == n;
}

bool TStream::WritePString(const Qub::PString& text) {
    if (text.IsEmpty()) return WriteUInt32(0);
    return WriteCounted(text.c_str(), text.Size() + 1);
}

bool TStream::WriteString(std::string_view text) { return WriteCounted(text.data(), text.size()); }

bool TStream::ReadString(Qub::String& out) {
    std::string& text = out.Std();
    text.clear();
    uint32_t n = 0;
    if (!ReadUInt32(n)) return false;
    if (n == 0) return true;
    if (n > kMaxStringBytes) {
        Seek(SeekFrom::kCurrent, n);
        return false;
    }
    text.resize(n);
    size_t got = Read(text.data(), n);
    text.resize(got);
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return got == n;
}

bool TStream::ReadPString(Qub::PString& out) {
    out = Qub::PString();
    uint32_t n = 0;
    if (!ReadUInt32(n)) return false;
    if (n == 0) return true;
    if (n > kMaxStringBytes) {
        Seek(SeekFrom::kCurrent, n);
        return false;
    }
    // Most names fit the stack buffer and cost no allocation.
    char small[511];
    std::unique_ptr<char[]> large;
    char* text = small;
    if (n > sizeof small) {
        large.reset(new char[n]);
        text = large.get();
    }
    size_t got = Read(text, n);
    // The search for the NUL stops at got, since a text stored by WriteString has none.
    out = Qub::PString(std::string_view(text, strnlen(text, got)));
    return got == n;
}

bool TStream::Flush() {
    FlushWrites();
    if (unflushed_) {
        // Cleared before the call, so a failed device flush is recorded once and not repeated by
        // each later Error().
        unflushed_ = false;
        if (!FlushRaw()) SetError(kErrorIO);
    }
    return error_ == kNoError;
}

int32_t TStream::Error() {
    if (Pending() != 0 || unflushed_) Flush();
    return error_;
}
