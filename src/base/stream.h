// TStream: the program's byte stream over a device (a file, a memory block, a
// wrapping stream). Every binary layout is little-endian; floats are IEEE 754
// single precision as in memory.
//
// Contract:
// - Reads go through a 4,096-byte read-ahead held in the object (a subclass
//   may give a larger block, TFile does); requests of the block size less 16
//   or more go straight to the device. After a refill the 16 bytes before the
//   new data stay buffered, so a short step back costs no device call.
// - Tell() is the logical position: what the next read or write touches.
// - Every write first gives the read-ahead back (the device is put back at the
//   logical position), so a write after a partial read lands at Tell().
// - A subclass may have writes collected too (TFile does); pending bytes
//   reach the device on Flush(), Error(), a seek, a read, Size() or Close.
// - The error flag is sticky until Clear() (or TFile::Close/Open): a read that
//   delivers fewer bytes than asked, a device write that writes fewer, a failed
//   seek or a device call without a device sets kErrorIO; a value the format
//   cannot hold (a string of 65,535 bytes or more, see below) sets kErrorValue
//   and is not written at all. Error() flushes pending writes first, so a
//   writer that checks it at the end learns of every failure.
// - Strings: u32 n, then n bytes. WritePString stores the text and its NUL
//   (n = length + 1), WriteString the text alone (n = length); n = 0 is the
//   empty string; n never exceeds 0xFFFF. Either reader accepts both forms and
//   keeps the text up to the first NUL. A stored n above 0xFFFF is skipped
//   over and reads as the empty string (the reader returns false).
// One thread uses a stream at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/pstring.h"
#include "engine/qstring.h"

static_assert(std::endian::native == std::endian::little,
              "stream layouts are little-endian and are copied as they are in memory");

enum class SeekFrom : int { kStart = 0, kCurrent = 1, kEnd = 2 };

class TStream {
public:
    enum ErrorCode : int32_t {
        kNoError = 0,
        kErrorIO = 1,
        kErrorWrapper = 2,  // for wrapping streams: read on a writing stream, or the reverse
        kErrorValue = 3,
    };
    static constexpr uint32_t kBufferSize = 4096;
    static constexpr uint32_t kKeepBack = 16;
    static constexpr uint32_t kMaxStringBytes = 0xFFFF;
    static constexpr uint32_t kSizePlaceholder = 0xFEEDCEEB;

    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream();

    virtual bool IsOpen() const = 0;
    // Makes the stream empty (a file is truncated, a memory block emptied);
    // pending writes are dropped and the error flag is cleared.
    void Clear();
    int64_t Tell() const { return TellRaw() - (end_ - pos_) + (writePos_ - base_); }
    // The device's size; the logical position is left where it was.
    int64_t Size();
    // True when no byte is left to read at the logical position.
    bool IsEOF();

    // Reads up to n bytes; gives the count (fewer sets kErrorIO).
    size_t Read(void* destination, size_t n) {
        if (n <= static_cast<size_t>(end_ - pos_)) {
            TakeBuffered(destination, n);
            return n;
        }
        return ReadRefill(destination, n);
    }
    // Fixed-size reads: true when every byte was there. On a short read the
    // bytes that came are stored in the low-order end and the rest of the value
    // is left as it was.
    bool ReadUInt8(uint8_t& value) { return ReadFixed(&value, 1); }
    bool ReadUInt16(uint16_t& value) { return ReadFixed(&value, 2); }
    bool ReadUInt32(uint32_t& value) { return ReadFixed(&value, 4); }
    bool ReadInt32(int32_t& value) { return ReadFixed(&value, 4); }
    bool ReadUInt64(uint64_t& value) { return ReadFixed(&value, 8); }
    bool ReadFloat(float& value) { return ReadFixed(&value, 4); }
    // One byte; true when it is not 0.
    bool ReadBool(bool& value);

    // Writes n bytes at the logical position; gives the count accepted.
    size_t Write(const void* data, size_t n) {
        if (n - 1 < static_cast<size_t>(writeLimit_ - writePos_)) {  // n of 0 takes the slow path
            std::memcpy(writePos_, data, n);
            writePos_ += n;
            return n;
        }
        return WriteSlow(data, n);
    }
    bool WriteByte(uint8_t value) { return Write(&value, 1) == 1; }
    bool WriteBool(bool value) { return WriteByte(value ? 1 : 0); }
    bool WriteUInt16(uint16_t value) { return Write(&value, 2) == 2; }
    bool WriteInt32(uint32_t value) { return Write(&value, 4) == 4; }
    bool WriteUInt32(uint32_t value) { return Write(&value, 4) == 4; }
    bool WriteUInt64(uint64_t value) { return Write(&value, 8) == 8; }
    bool WriteFloat(float value) { return Write(&value, 4) == 4; }

    // Moves the logical position. A target within the buffered bytes moves
    // only inside the buffer; a seek from the end takes the offset as the
    // device does (0 is the end).
    bool Seek(SeekFrom from, int64_t offset);

    // One line without its terminator: CR, LF, CR LF and LF CR each end a
    // line; the end of the stream ends the last one. False (and out empty)
    // when the stream was already at its end.
    bool ReadLine(Qub::String& out);

    // Writes the placeholder 0xFEEDCEEB for a length known only later and
    // gives its position, for PatchInt32.
    int64_t WriteSizePlaceholder();
    // Stores value at position and comes back to the logical position.
    bool PatchInt32(int64_t position, uint32_t value);

    // printf-style text without a terminating NUL.
    bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool WritePString(const Qub::PString& text);
    bool WriteString(std::string_view text);
    bool WriteString(const Qub::String& text) { return WriteString(text.View()); }
    bool WriteString(const std::string& text) { return WriteString(std::string_view(text)); }
    bool WriteString(const char* text) { return WriteString(std::string_view(text ? text : "")); }
    // True when a stored string was read whole.
    bool ReadPString(Qub::PString& out);
    bool ReadString(Qub::String& out);

    // Hands pending writes to the device and flushes it; true when no error
    // is recorded.
    bool Flush();
    // The sticky error code, after pending writes were flushed.
    int32_t Error();
    bool HasError() { return Error() != kNoError; }
    // Gives the read-ahead back to the device and empties the buffer, so that
    // the device stands at the logical position.
    void DropReadAhead();

protected:
    TStream() = default;

    // The device, without any buffering of this class. Positions are the device's own.
    virtual void ClearRaw() = 0;
    virtual int64_t TellRaw() const = 0;
    virtual size_t WriteRaw(const void* data, size_t n) = 0;
    virtual size_t ReadRaw(void* destination, size_t n) = 0;
    virtual bool SeekRaw(int64_t offset, SeekFrom from) = 0;
    // True when the device has no byte left at its position.
    virtual bool IsEOFRaw() = 0;
    virtual bool FlushRaw() { return true; }
    // The default seeks to the end and back.
    virtual int64_t SizeRaw();

    void SetError(int32_t code) {
        if (error_ == kNoError) error_ = code;
    }
    void ClearError() { error_ = kNoError; }
    // Replaces the 4,096-byte read-ahead by a block of size bytes (at least
    // 64) that also collects writes. A subclass that uses one calls
    // FlushWrites() when its device goes away.
    void UseBuffer(uint32_t size);
    // Hands pending writes to the device.
    void FlushWrites();
    // Forgets the buffered bytes (the device has moved on its own).
    void EmptyBuffer() {
        pos_ = end_ = base_;
        UpdateWriteRoom();
    }

private:
    uint32_t Unread() const { return static_cast<uint32_t>(end_ - pos_); }
    uint32_t Pending() const { return static_cast<uint32_t>(writePos_ - base_); }
    void TakeBuffered(void* destination, size_t n) {
        std::memcpy(destination, pos_, n);
        pos_ += n;
    }
    bool ReadFixed(void* value, size_t n) {
        if (n <= static_cast<size_t>(end_ - pos_)) {
            TakeBuffered(value, n);
            return true;
        }
        return ReadRefill(value, n) == n;
    }
    // Writes may be collected only while no read-ahead is held.
    void UpdateWriteRoom() {
        writeLimit_ = (bufferWrites_ && pos_ == base_ && end_ == base_) ? base_ + size_ : writePos_;
    }
    size_t ReadRefill(void* destination, size_t n);
    size_t WriteSlow(const void* data, size_t n);
    bool SeekDevice(int64_t offset, SeekFrom from);
    bool WriteCounted(const char* text, size_t n);

    // Read-ahead: [base_, end_) holds the device's bytes just before its
    // position, pos_ is the next unread one. Pending writes: [base_, writePos_),
    // only while no read-ahead is held; writeLimit_ ends the room for more.
    uint8_t* base_ = inline_;
    uint32_t size_ = kBufferSize;
    uint8_t* pos_ = inline_;
    uint8_t* end_ = inline_;
    uint8_t* writePos_ = inline_;
    uint8_t* writeLimit_ = inline_;
    bool bufferWrites_ = false;
    bool unflushed_ = false;  // the device took writes since its last flush
    int32_t error_ = kNoError;
    std::unique_ptr<uint8_t[]> block_;
    uint8_t inline_[kBufferSize];
};
