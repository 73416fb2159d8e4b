/*
 * Checks the streams over a memory block, a file and an in-memory device that records each request
 * reaching it. The parameterised suite builds its streams through a maker for each device and runs
 * the same reading and seeking checks on all three. The plain tests then cover string layouts, the
 * read and write buffers, patching, sticky errors and clearing. Where a test looks at a file's
 * bytes, it flushes or destroys the writing stream first, because written bytes can still be held
 * in its buffer.
 */
#include "base/stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/file_stream.h"
#include "base/memory_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each value is cut to its low eight bits, so hex numbers and character literals can be mixed in
// one list.
Bytes B(std::initializer_list<int> values) {
    Bytes bytes;
    for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

Bytes FromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A temporary folder for the test's files, removed afterwards.
class TempFolder {
public:
    // Needs a running test, as the folder takes its name from it. Parameterised suite and test
    // names contain slashes, so the path can be several levels deep and needs create_directories.
    TempFolder() {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                (std::string("kestro_stream_") + info->test_suite_name() + "_" + info->name());
        // Files left by a run that ended before the destructor would otherwise be seen by this
        // one.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    // An empty name gives the folder itself with a trailing separator.
    std::string File(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream closes on return, so the bytes are in the file before the caller opens it.
void WriteWholeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A device over a vector that counts what reaches it, with an optional write
// buffer, to show what the stream's buffering does and does not send down.
class CountingStream : public TStream {
public:
    // With writeBuffer at zero UseBuffer is not called, and the stream keeps its default write
    // behaviour.
    explicit CountingStream(Bytes data, uint32_t writeBuffer = 0) : data_(std::move(data)) {
        if (writeBuffer) UseBuffer(writeBuffer);
    }
    // Held bytes must go out here: once the base destructor runs, WriteRaw no longer dispatches to
    // this class and data_ is gone.
    ~CountingStream() override { FlushWrites(); }
    bool IsOpen() const override { return true; }
    const Bytes& Data() const { return data_; }

    std::vector<size_t> reads;  // requested sizes
    std::vector<size_t> writes;
    int seeks = 0;

protected:
    void ClearRaw() override {
        data_.clear();
        pos_ = 0;
    }
    int64_t TellRaw() const override { return static_cast<int64_t>(pos_); }
    // Overwrites in place and grows the vector only when the write passes its end. After a seek
    // beyond the end, the gap is filled with zeros by resize.
    size_t WriteRaw(const void* data, size_t n) override {
        writes.push_back(n);
        if (data_.size() < pos_ + n) data_.resize(pos_ + n);
        std::memcpy(data_.data() + pos_, data, n);
        pos_ += n;
        return n;
    }
    size_t ReadRaw(void* destination, size_t n) override {
        reads.push_back(n);
        // The position is compared first because a seek may have put it past the end, where the
        // unsigned subtraction would wrap. With 100 bytes, position 96 and n of 4096, the count is
        // 4.
        size_t count = pos_ >= data_.size() ? 0 : std::min(n, data_.size() - pos_);
        // An empty vector may return a null data(), which memcpy must not be given even for zero
        // bytes.
        if (count) std::memcpy(destination, data_.data() + pos_, count);
        pos_ += count;
        return count;
    }
    // A refused seek is counted too, and leaves the position unchanged. Only targets below zero
    // are refused; one past the end is accepted.
    bool SeekRaw(int64_t offset, SeekFrom from) override {
        ++seeks;
        int64_t base = from == SeekFrom::kStart ? 0 : from == SeekFrom::kCurrent ? static_cast<int64_t>(pos_)
                                                                                 : static_cast<int64_t>(data_.size());
        if (base + offset < 0) return false;
        pos_ = static_cast<size_t>(base + offset);
        return true;
    }
    bool IsEOFRaw() override { return pos_ >= data_.size(); }

private:
    Bytes data_;
    size_t pos_ = 0;
};

// Without the i / 251 term the bytes would repeat every 256 positions, and a read from the wrong
// block could pass unnoticed. With it, byte 0 is 0 and byte 256 is 1.
Bytes Pattern(size_t n) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Each behaviour below is checked on every kind of stream: a memory block, a
// file, and the counting device with a write buffer.
struct Device {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // Makes a stream whose device holds bytes, positioned at 0; a memory
    // stream uses memory as its block.
    std::function<std::unique_ptr<TStream>(const Bytes& bytes, TempFolder& folder, Qub::DynamicBuffer& memory)> make;
};

class StreamOnEveryDevice : public testing::TestWithParam<Device> {
protected:
    // Gives each stream a block of its own, so a test may hold several streams at once. The
    // streams are locals of the test body and end before the fixture's members do.
    std::unique_ptr<TStream> Make(const Bytes& bytes) {
        memory_.push_back(std::make_unique<Qub::DynamicBuffer>());
        return GetParam().make(bytes, folder_, *memory_.back());
    }
    TempFolder folder_;
    // Held by pointer so that a block keeps its address when the vector grows; memory streams
    // refer to it and file streams take their file name from it.
    std::vector<std::unique_ptr<Qub::DynamicBuffer>> memory_;
};

std::vector<Device> Devices() {
    return {
        {"memory",
         [](const Bytes& bytes, TempFolder&, Qub::DynamicBuffer& memory) -> std::unique_ptr<TStream> {
             memory.Write(bytes.data(), bytes.size());
             memory.SetPosition(0);
             return std::make_unique<TBuffer>(memory);
         }},
        {"file",
         [](const Bytes& bytes, TempFolder& folder, Qub::DynamicBuffer& memory) -> std::unique_ptr<TStream> {
             // The blocks live until the test ends, so their addresses differ and no two streams
             // of a test share a file.
             std::string path = folder.File(std::to_string(reinterpret_cast<uintptr_t>(&memory)).c_str());
             WriteWholeFile(path, bytes);
             auto file = std::make_unique<TFile>();
             // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
             // lambda must return a stream.
             EXPECT_TRUE(file->Open(path, Qub::File::kRead));
             return file;
         }},
        {"counting",
         [](const Bytes& bytes, TempFolder&, Qub::DynamicBuffer&) -> std::unique_ptr<TStream> {
             return std::make_unique<CountingStream>(bytes, 64);
         }},
    };
}

TEST_P(StreamOnEveryDevice, LinesEndAtEachTerminatorAndPair) {
    // CR LF ends A and LF CR ends B, each pair counting as one terminator. CR CR is not a pair:
    // the first ends C and the second ends an empty line. D is ended by the end of the data.
    auto s = Make(B({0x41, 0x0D, 0x0A, 0x42, 0x0A, 0x0D, 0x43, 0x0D, 0x0D, 0x44}));
    std::vector<std::string> lines;
    Qub::String line;
    while (s->ReadLine(line)) lines.push_back(line.Std());
    EXPECT_EQ(lines, (std::vector<std::string>{"A", "B", "C", "", "D"}));
    EXPECT_TRUE(s->IsEOF());
    // The call that found no more lines returned false without setting an error.
    EXPECT_EQ(s->Error(), TStream::kNoError);
}

TEST_P(StreamOnEveryDevice, LongLinesCrossBufferRefills) {
    // The first line is longer than the 4096 bytes the stream reads ahead, and the second runs
    // from byte 5002 to 9096, so both continue across a refill.
    std::string first(5000, 'x');
    std::string second(4095, 'y');
    auto s = Make(FromText(first + "\r\n" + second + "\n"));
    Qub::String line;
    ASSERT_TRUE(s->ReadLine(line));
    EXPECT_EQ(line.Std(), first);
    ASSERT_TRUE(s->ReadLine(line));
    EXPECT_EQ(line.Std(), second);
    EXPECT_TRUE(s->IsEOF());
    // At the end of the data the call fails and also empties the string, so the previous line does
    // not linger.
    EXPECT_FALSE(s->ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
}

TEST_P(StreamOnEveryDevice, FixedSizeValuesAreLittleEndian) {
    // In order: two bytes for 0x0102, four for 0x01020304, eight for the 64-bit value, 00 00 80 3F
    // for the float 1.0, then 7 as a true bool, 0 as a false one, and 0xFF.
    auto s = Make(B({0x02, 0x01, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00,
                     0x00, 0x80, 0x3F, 0x07, 0x00, 0xFF}));
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    float f = 0;
    bool yes = false;
    bool no = true;
    uint8_t u8 = 0;
    EXPECT_TRUE(s->ReadUInt16(u16));
    EXPECT_TRUE(s->ReadUInt32(u32));
    EXPECT_TRUE(s->ReadUInt64(u64));
    EXPECT_TRUE(s->ReadFloat(f));
    EXPECT_TRUE(s->ReadBool(yes));
    EXPECT_TRUE(s->ReadBool(no));
    EXPECT_TRUE(s->ReadUInt8(u8));
    EXPECT_EQ(u16, 0x0102u);
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(f, 1.0f);
    EXPECT_TRUE(yes);
    EXPECT_FALSE(no);
    EXPECT_EQ(u8, 0xFF);
    EXPECT_EQ(s->Error(), TStream::kNoError);
}

TEST_P(StreamOnEveryDevice, ShortReadKeepsTheRestOfTheValueAndSetsTheError) {
    auto s = Make(B({0x12, 0x34}));
    // Starts with all bits set so that untouched bytes show. The two bytes present fill the low
    // half, giving 0x3412, and the high half stays 0xFFFF.
    uint32_t value = 0xFFFFFFFF;
    EXPECT_FALSE(s->ReadUInt32(value));
    EXPECT_EQ(value, 0xFFFF3412u);
    EXPECT_EQ(s->Error(), TStream::kErrorIO);
}

TEST_P(StreamOnEveryDevice, StringReading) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string text;
        bool whole;
        int64_t after;  // position after the read
    };
    // The prefix is a four-byte count of stored bytes, which may include a NUL. The text stops at
    // the first NUL, but the position still moves by the whole count: a count of 5 ends at 4 + 5 =
    // 9 although only "ab" is returned.
    const Case cases[] = {
        {"stored with NUL", B({4, 0, 0, 0, 'a', 'b', 'c', 0}), "abc", true, 8},
        {"stored without NUL", B({3, 0, 0, 0, 'a', 'b', 'c'}), "abc", true, 7},
        {"empty", B({0, 0, 0, 0, 'z'}), "", true, 4},
        {"text ends at the first NUL", B({5, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 'z'}), "ab", true, 9},
        {"runs past the end", B({10, 0, 0, 0, 'a', 'b', 'c'}), "abc", false, 7},
        {"length cut short", B({3, 0}), "", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = Make(c.bytes);
        // The old text shows that an empty or failed read replaces the string instead of leaving
        // it alone.
        Qub::String text("old");
        EXPECT_EQ(s->ReadString(text), c.whole);
        EXPECT_EQ(text.Std(), c.text);
        EXPECT_EQ(s->Tell(), c.after);
        // The first stream is already consumed, so the interned reader gets a new one over the
        // same bytes.
        auto p = Make(c.bytes);
        Qub::PString interned("old");
        EXPECT_EQ(p->ReadPString(interned), c.whole);
        EXPECT_EQ(interned, Qub::PString(c.text.c_str()));
        EXPECT_EQ(p->Error() != TStream::kNoError, !c.whole);
    }
}

TEST_P(StreamOnEveryDevice, LengthAboveTheLimitIsSkippedAndReadsEmpty) {
    // The prefix is 0x10000, one above the largest accepted length. The read returns false but
    // skips all 65536 bytes and sets no error, so the value 0x2A stored behind them is still read
    // correctly.
    Bytes bytes = B({0x00, 0x00, 0x01, 0x00});
    bytes.resize(4 + 0x10000, 'q');
    for (int v : {0x2A, 0, 0, 0}) bytes.push_back(static_cast<uint8_t>(v));
    auto s = Make(bytes);
    Qub::String text;
    EXPECT_FALSE(s->ReadString(text));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(s->Tell(), 4 + 0x10000);
    uint32_t next = 0;
    EXPECT_TRUE(s->ReadUInt32(next));
    EXPECT_EQ(next, 0x2Au);
    EXPECT_EQ(s->Error(), TStream::kNoError);
}

TEST_P(StreamOnEveryDevice, SeekAndSizeKeepTheLogicalPosition) {
    Bytes data = Pattern(10000);
    auto s = Make(data);
    uint8_t byte = 0;
    ASSERT_TRUE(s->Seek(SeekFrom::kStart, 4500));
    // Asking for the size must not disturb the position, which the Tell that follows confirms.
    EXPECT_EQ(s->Size(), 10000);
    EXPECT_EQ(s->Tell(), 4500);
    ASSERT_TRUE(s->ReadUInt8(byte));
    EXPECT_EQ(byte, data[4500]);
    // The read moved the position to 4501, so going back 101 lands on 4400.
    ASSERT_TRUE(s->Seek(SeekFrom::kCurrent, -101));
    ASSERT_TRUE(s->ReadUInt8(byte));
    EXPECT_EQ(byte, data[4400]);
    ASSERT_TRUE(s->Seek(SeekFrom::kEnd, 0));
    EXPECT_EQ(s->Tell(), 10000);
    EXPECT_TRUE(s->IsEOF());
    // A target before the start is refused and also sets the error, unlike running out of lines.
    EXPECT_FALSE(s->Seek(SeekFrom::kStart, -1));
    EXPECT_EQ(s->Error(), TStream::kErrorIO);
}

INSTANTIATE_TEST_SUITE_P(Devices, StreamOnEveryDevice, testing::ValuesIn(Devices()),
                         [](const testing::TestParamInfo<Device>& info) { return std::string(info.param.name); });

// Writing: memory streams show their bytes at once; files after Flush.

TEST(StreamWriteTest, StringLayouts) {
    struct Case {
        const char* what;
        std::function<bool(TStream&)> write;
        Bytes bytes;
    };
    // Interned strings store their NUL and count it, so "abc" has a prefix of 4; owned strings
    // store neither, so the prefix is 3. An empty string of either kind is just a zero prefix.
    // Printf writes bare text with no prefix, and writing nothing still counts as success.
    const Case cases[] = {
        {"interned with NUL", [](TStream& s) { return s.WritePString(Qub::PString("abc")); },
         B({4, 0, 0, 0, 'a', 'b', 'c', 0})},
        {"owned without NUL", [](TStream& s) { return s.WriteString(Qub::String("abc")); },
         B({3, 0, 0, 0, 'a', 'b', 'c'})},
        {"empty interned", [](TStream& s) { return s.WritePString(Qub::PString()); }, B({0, 0, 0, 0})},
        {"empty owned", [](TStream& s) { return s.WriteString(std::string_view()); }, B({0, 0, 0, 0})},
        {"printf", [](TStream& s) { return s.Printf("%d-%s", 7, "x"); }, FromText("7-x")},
        {"printf of nothing", [](TStream& s) { return s.Printf("%s", ""); }, Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Qub::DynamicBuffer memory(0, 512);
        TBuffer s(memory);
        EXPECT_TRUE(c.write(s));
        EXPECT_EQ(Bytes(memory.Data(), memory.Data() + memory.Length()), c.bytes);
    }
}

TEST(StreamWriteTest, StringsTheLengthPrefixCannotHoldFailVisiblyAndWriteNothing) {
    struct Case {
        const char* what;
        size_t length;
        bool interned;
        bool fits;
    };
    // The largest prefix is 0xFFFF. An interned string's NUL uses one of those, so its text may
    // have at most 0xFFFE characters, while owned text may have 0xFFFF.
    const Case cases[] = {
        {"owned at the limit", 0xFFFF, false, true},
        {"owned one above", 0x10000, false, false},
        {"interned at the limit", 0xFFFE, true, true},
        {"interned one above", 0xFFFF, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text(c.length, 'k');
        Qub::DynamicBuffer memory(0, 512);
        TBuffer s(memory);
        bool ok = c.interned ? s.WritePString(Qub::PString(text)) : s.WriteString(text);
        EXPECT_EQ(ok, c.fits);
        if (!c.fits) {
            EXPECT_EQ(s.Error(), TStream::kErrorValue);
            // Not even the prefix may be written, or a reader would take the bytes after it for
            // the string.
            EXPECT_EQ(memory.Length(), 0u);
            continue;
        }
        EXPECT_EQ(s.Error(), TStream::kNoError);
        s.Seek(SeekFrom::kStart, 0);
        Qub::String back;
        // One reader serves both layouts, since it ends the text at the stored NUL if there is
        // one.
        EXPECT_TRUE(s.ReadString(back));
        EXPECT_EQ(back.Std(), text);
    }
}

TEST(StreamWriteTest, InternedStringsOfEverySizeReadBack) {
    Qub::DynamicBuffer memory(0, 512);
    TBuffer s(memory);
    // The stored counts are one higher because of the NUL, from 2 up to the limit of 0xFFFF. Each
    // length gives a different fill letter, so a string read from the wrong place would not match.
    const size_t lengths[] = {1, 509, 510, 511, 4000, 0xFFFE};
    for (size_t n : lengths) ASSERT_TRUE(s.WritePString(Qub::PString(std::string(n, static_cast<char>('a' + n % 26)))));
    s.Seek(SeekFrom::kStart, 0);
    for (size_t n : lengths) {
        Qub::PString back;
        EXPECT_TRUE(s.ReadPString(back));
        EXPECT_EQ(back, Qub::PString(std::string(n, static_cast<char>('a' + n % 26))));
    }
}

TEST(StreamWriteTest, WriteAfterAPartialReadLandsAtTheLogicalPosition) {
    for (uint32_t writeBuffer : {0u, 64u}) {
        SCOPED_TRACE(writeBuffer);
        CountingStream s(Pattern(100), writeBuffer);
        uint8_t head[10];
        // Reading ahead can leave the device at its end, 100, while the stream's own position is
        // 10. The write has to land at 10 and must not be appended.
        ASSERT_EQ(s.Read(head, 10), 10u);
        ASSERT_TRUE(s.WriteUInt16(0xBBAA));
        EXPECT_EQ(s.Tell(), 12);
        uint8_t byte = 0;
        ASSERT_TRUE(s.ReadUInt8(byte));
        EXPECT_EQ(byte, Pattern(100)[12]);
        // The read above made the stream send its pending bytes down first, so they show here
        // without a Flush, even with the 64-byte buffer.
        EXPECT_EQ(s.Data()[10], 0xAA);
        EXPECT_EQ(s.Data()[11], 0xBB);
        EXPECT_EQ(s.Data().size(), 100u);
    }
}

TEST(StreamWriteTest, BytesWrittenOverBufferedDataAreNotReadBackStale) {
    Qub::DynamicBuffer memory(0, 512);
    memory.Write(Pattern(100).data(), 100);
    memory.SetPosition(0);
    TBuffer s(memory);
    uint8_t head[20];
    ASSERT_EQ(s.Read(head, 20), 20u);
    // Goes back to 16, inside bytes already buffered for reading. The write replaces bytes 16 to
    // 19, and the later read must return the new ones and not the buffered copies.
    ASSERT_TRUE(s.Seek(SeekFrom::kCurrent, -4));
    ASSERT_TRUE(s.WriteUInt32(0xDDCCBBAA));
    ASSERT_TRUE(s.Seek(SeekFrom::kStart, 16));
    uint32_t value = 0;
    ASSERT_TRUE(s.ReadUInt32(value));
    EXPECT_EQ(value, 0xDDCCBBAAu);
}

TEST(StreamBufferTest, ReadAheadAndDirectReads) {
    Bytes data = Pattern(20000);
    {
        CountingStream s(data);
        Bytes big(5000);
        // A request larger than the read-ahead goes to the device as a single read of its own
        // size.
        EXPECT_EQ(s.Read(big.data(), 5000), 5000u);
        EXPECT_EQ(s.reads, (std::vector<size_t>{5000}));
    }
    CountingStream s(data);
    Bytes chunk(4096);
    ASSERT_EQ(s.Read(chunk.data(), 10), 10u);
    EXPECT_EQ(s.reads, (std::vector<size_t>{4096}));
    // Together with the first 10 bytes this uses up exactly the 4096 buffered ones, so the device
    // is not asked again.
    ASSERT_EQ(s.Read(chunk.data(), 4086), 4086u);
    EXPECT_EQ(s.reads.size(), 1u);
    uint8_t byte = 0;
    ASSERT_TRUE(s.ReadUInt8(byte));
    // The refill keeps the last 16 bytes and asks for 4096 - 16 = 4080 new ones.
    EXPECT_EQ(s.reads, (std::vector<size_t>{4096, 4080}));
    // The 16 bytes before the refill are still buffered.
    ASSERT_TRUE(s.Seek(SeekFrom::kCurrent, -17));
    // The position was 4097, so 17 back is 4080, the first kept byte. The read takes the 16 kept
    // bytes and one from the refill, with no device seek or further read.
    Bytes back(17);
    ASSERT_EQ(s.Read(back.data(), 17), 17u);
    EXPECT_EQ(back, Bytes(data.begin() + 4080, data.begin() + 4097));
    EXPECT_EQ(s.seeks, 0);
    EXPECT_EQ(s.reads.size(), 2u);
}

TEST(StreamBufferTest, SmallWritesReachTheDeviceInBufferSizedPieces) {
    CountingStream s(Bytes(), 64);
    // Forty values of four bytes make 160: two full pieces of 64 go out, and the last 32 wait for
    // Flush. Tell counts the waiting bytes as well.
    for (uint32_t i = 0; i < 40; ++i) ASSERT_TRUE(s.WriteInt32(i));
    EXPECT_EQ(s.Tell(), 160);
    EXPECT_EQ(s.writes, (std::vector<size_t>{64, 64}));
    EXPECT_TRUE(s.Flush());
    EXPECT_EQ(s.writes, (std::vector<size_t>{64, 64, 32}));
    ASSERT_EQ(s.Data().size(), 160u);
    // The last value, 39, begins at byte 39 * 4 = 156 with its low byte.
    EXPECT_EQ(s.Data()[156], 39);
}

TEST(StreamPatchTest, PlaceholderAndPatch) {
    // Patched while still in the write buffer, and after reaching the device.
    for (size_t filler : {size_t{8}, size_t{200000}}) {
        SCOPED_TRACE(filler);
        TempFolder folder;
        std::string path = folder.File("patch.bin");
        TFile f;
        ASSERT_TRUE(f.Open(path, Qub::File::kCreate));
        // The returned offset is where the placeholder starts, and is what PatchInt32 takes later.
        EXPECT_EQ(f.WriteSizePlaceholder(), 0);
        std::string text(filler, 'p');
        ASSERT_EQ(f.Write(text.data(), text.size()), text.size());
        int64_t end = f.Tell();
        ASSERT_TRUE(f.PatchInt32(0, 5));
        // Patching returns to the end, so the byte written next follows the text and does not
        // overwrite it.
        EXPECT_EQ(f.Tell(), end);
        ASSERT_TRUE(f.WriteByte('!'));
        ASSERT_TRUE(f.Flush());
        Bytes bytes = ReadWholeFile(path);
        ASSERT_EQ(bytes.size(), 4 + filler + 1);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), B({5, 0, 0, 0}));
        EXPECT_EQ(bytes.back(), '!');
    }
    Qub::DynamicBuffer memory;
    TBuffer s(memory);
    s.WriteSizePlaceholder();
    // These bytes stay in place until a patch replaces them.
    EXPECT_EQ(Bytes(memory.Data(), memory.Data() + 4), B({0xEB, 0xCE, 0xED, 0xFE}));
}

TEST(FileStreamTest, WriteAndReadBackManyValues) {
    TempFolder folder;
    std::string path = folder.File("values.bin");
    {
        TFile out;
        ASSERT_TRUE(out.Open(path, Qub::File::kCreate));
        // Value and byte take five bytes, which does not divide 4096, and the occasional string
        // shifts them further, so buffer edges fall at varying points inside the values.
        for (uint32_t i = 0; i < 50000; ++i) {
            out.WriteInt32(i);
            out.WriteByte(static_cast<uint8_t>(i));
            if (i % 1000 == 0) out.WritePString(Qub::PString::Format("name-%u", i));
        }
        EXPECT_EQ(out.Error(), TStream::kNoError);
    }
    // The writer's scope has ended, so its buffered bytes are in the file before it is opened for
    // reading.
    TFile in;
    ASSERT_TRUE(in.Open(path, Qub::File::kRead));
    for (uint32_t i = 0; i < 50000; ++i) {
        uint32_t value = 0;
        uint8_t byte = 0;
        // Fatal checks, since after one misread each later value would fail too.
        ASSERT_TRUE(in.ReadUInt32(value));
        ASSERT_TRUE(in.ReadUInt8(byte));
        ASSERT_EQ(value, i);
        ASSERT_EQ(byte, static_cast<uint8_t>(i));
        if (i % 1000 == 0) {
            Qub::PString name;
            ASSERT_TRUE(in.ReadPString(name));
            ASSERT_EQ(name, Qub::PString::Format("name-%u", i));
        }
    }
    EXPECT_TRUE(in.IsEOF());
    EXPECT_EQ(in.Error(), TStream::kNoError);
}

TEST(FileStreamTest, ErrorsAreStickyUntilClose) {
    TFile none;
    uint32_t value = 0;
    EXPECT_FALSE(none.IsOpen());
    // A stream that was never opened reports the end of data, yet reading from it is an error.
    EXPECT_TRUE(none.IsEOF());
    EXPECT_FALSE(none.ReadUInt32(value));
    EXPECT_EQ(none.Error(), TStream::kErrorIO);
    // Close clears the error even when no file is open; the write that follows sets it again.
    none.Close();
    EXPECT_EQ(none.Error(), TStream::kNoError);
    none.WriteInt32(1);
    EXPECT_EQ(none.Error(), TStream::kErrorIO);

    // A device that refuses the bytes: the failure shows in Error() before Close.
    TFile full;
    // On Linux this device can be opened, but refuses written bytes as if the disk were full.
    ASSERT_TRUE(full.Open("/dev/full", Qub::File::kCreate));
    full.WriteInt32(7);
    EXPECT_EQ(full.Error(), TStream::kErrorIO);
    full.WriteInt32(8);
    EXPECT_EQ(full.Error(), TStream::kErrorIO);
}

TEST(FileStreamTest, ClearTruncatesTheFileOpenedThroughASubst) {
    TempFolder folder;
    std::string path = folder.File("clear.bin");
    ASSERT_TRUE(Qub::File::Subst("streamtest", folder.File(""), false));
    TFile f;
    ASSERT_TRUE(f.Open("streamtest", "clear.bin", Qub::File::kCreate));
    f.WriteString(std::string_view("first contents"));
    // Clear must both cut the file and return to its start: the next byte has to be the file's
    // entire contents.
    f.Clear();
    f.WriteByte('x');
    ASSERT_TRUE(f.Flush());
    EXPECT_EQ(ReadWholeFile(path), FromText("x"));
    Qub::File::Subst("streamtest", "", false);
}

TEST(MemoryStreamTest, ClearEmptiesTheBlockAndTheError) {
    Qub::DynamicBuffer memory;
    TBuffer s(memory);
    // One character too long for the prefix, so the write fails. The valid write after it does not
    // reset the error; Clear does.
    s.WriteString(std::string(0x10000, 'l'));
    s.WriteInt32(9);
    EXPECT_EQ(s.Error(), TStream::kErrorValue);
    s.Clear();
    EXPECT_EQ(memory.Length(), 0u);
    EXPECT_EQ(s.Error(), TStream::kNoError);
    EXPECT_EQ(s.Tell(), 0);
}

}  // namespace
