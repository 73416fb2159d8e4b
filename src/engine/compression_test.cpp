/*
 * Runs the cursors against sources and sinks chosen to force each path. A slave with tiny reads
 * and no view drives the buffered window, and a memory slave drives the direct one, so both can be
 * compared step by step. The write tests push far more than one buffer through a growing vector,
 * then overfill a ten-byte sink. The last test checks the file slave's limit on a real file.
 */
#include "engine/compression.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "engine/file.h"
#include "engine/thread.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Counting(size_t size) {
    Bytes out(size);
    // i * 7 alone would repeat every 256 bytes; the second term shifts the pattern so that a copy
    // from a wrong distance shows.
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return out;
}

// A source that hands out at most a few bytes per read and has no memory view.
class TrickleSlave : public Qub::IOSlave {
public:
    explicit TrickleSlave(const Bytes& bytes) : bytes_(bytes) {}
    size_t Read(void* buffer, size_t size) override {
        // At most five bytes per call make Fill() loop many times for one window.
        size_t n = std::min({size, size_t{5}, bytes_.size() - position_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, static_cast<uint8_t*>(buffer));
        position_ += n;
        return n;
    }
    size_t Write(const void*, size_t) override { return 0; }
    uint64_t Tell() const override { return position_; }
    bool Seek(uint64_t position) override {
        position_ = static_cast<size_t>(position);
        return position_ <= bytes_.size();
    }

private:
    const Bytes& bytes_;
    size_t position_ = 0;
};

TEST(ReadCursorTest, BufferedAndDirectWindowsSeeTheSameBytes) {
    Bytes data = Counting(10000);
    TrickleSlave trickle(data);
    Qub::MemorySlave memory(data.data(), data.size());
    Qub::ReadCursor buffered, direct;
    ASSERT_TRUE(buffered.Open(trickle, 9000, 300));
    ASSERT_TRUE(direct.Open(memory, 9000, 300));
    size_t base = 0;
    // The steps cover no move, a partial, a whole and an almost whole window. The 5000 is cut to
    // the 300 bytes available, so the base ends at 917.
    for (size_t step : {0, 17, 300, 299, 1, 5000}) {
        ASSERT_TRUE(buffered.Advance(step));
        ASSERT_TRUE(direct.Advance(step));
        base += std::min<size_t>(step, 300);
        ASSERT_EQ(buffered.Available(), direct.Available());
        ASSERT_EQ(buffered.Remaining(), 9000 - base);
        for (size_t i = 0; i < buffered.Available(); ++i) {
            ASSERT_EQ(buffered.Data()[i], data[base + i]);
            ASSERT_EQ(direct.Data()[i], data[base + i]);
        }
    }
}

TEST(ReadCursorTest, ShortSourceFails) {
    Bytes data = Counting(100);
    TrickleSlave trickle(data);
    Qub::ReadCursor cursor;
    // Open needs min(150, 200) = 150 bytes and the source has only 100.
    EXPECT_FALSE(cursor.Open(trickle, 200, 150));
}

// After the Put, 68928 bytes are in the buffer, so the long copy runs in pieces of 29376, 65536
// and 55088. The first is shorter than the distance and the others are longer, which exercises
// both the block copy and the byte loop.
TEST(WriteCursorTest, CopiesFromTheWholeHistoryAcrossBufferTurns) {
    Bytes out;
    Qub::BufferSlave sink(out);
    Qub::WriteCursor cursor(sink);
    Bytes data = Counting(200000);
    ASSERT_TRUE(cursor.Put(data.data(), data.size()));
    // The oldest byte the history holds, copied over several buffer turns.
    ASSERT_TRUE(cursor.Copy(Qub::WriteCursor::kHistory, 150000));
    // Refused although far more bytes were written, because the distance exceeds the history; the
    // Flush below still succeeds.
    EXPECT_FALSE(cursor.Copy(Qub::WriteCursor::kHistory + 1, 1));
    ASSERT_TRUE(cursor.Flush());
    ASSERT_EQ(out.size(), 350000u);
    for (size_t i = 200000; i < out.size(); ++i) ASSERT_EQ(out[i], out[i - Qub::WriteCursor::kHistory]) << i;
}

TEST(WriteCursorTest, RefusesDistancesBeyondTheOutputAndFailsWithTheSink) {
    Bytes room(10);
    Qub::MemorySlave sink(room.data(), room.size(), 0);
    Qub::WriteCursor cursor(sink);
    EXPECT_FALSE(cursor.Copy(1, 1));
    ASSERT_TRUE(cursor.PutByte('a'));
    EXPECT_FALSE(cursor.Copy(0, 3));
    EXPECT_FALSE(cursor.Copy(2, 3));
    // One byte repeated 20 times makes 21 pending bytes for a sink with room for 10.
    ASSERT_TRUE(cursor.Copy(1, 20));  // buffered; the sink refuses it on flush
    EXPECT_FALSE(cursor.Flush());
    EXPECT_TRUE(cursor.Failed());
    EXPECT_FALSE(cursor.PutByte('b'));
}

TEST(FileSlaveTest, WritesStopAtTheLimit) {
    // The process id keeps test processes running at the same time from sharing a file.
    std::string path = (std::filesystem::temp_directory_path() / ("kestro_file_slave_" + std::to_string(Qub::Thread::GetProcessId()) + ".bin")).string();
    {
        Qub::File file;
        ASSERT_TRUE(file.Open(path, Qub::File::kCreate));
        Qub::FileSlave slave(file, 6);
        EXPECT_EQ(slave.Write("abcd", 4), 4u);
        EXPECT_EQ(slave.Write("efgh", 4), 2u);
        EXPECT_EQ(slave.Write("i", 1), 0u);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 6u);
    std::filesystem::remove(path);
}

}  // namespace
