/*
 * Checks the container format from both sides: the bytes the writer puts in a file, and what the
 * readers accept from memory. The fixture gives the writer tests a temporary folder; one of them
 * writes nested chunks, compares the file with bytes spelled out by hand, then walks the headers
 * of that same file with the readers. The remaining tests feed short byte strings to the readers
 * to pin down where they stop and what they leave in their outputs when the input is damaged.
 */
#include "engine/chunk_container.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ZOBHTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = (fs::temp_directory_path() / "kestro_zobh_XXXXXX").string();
        // mkdtemp replaces the six X characters inside folder_ itself, so Path() and TearDown()
        // see the real folder name only after this call.
        ASSERT_NE(::mkdtemp(folder_.data()), nullptr);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string Path() const { return folder_ + "/out.bin"; }
    std::string folder_;
};

TEST_F(ZOBHTest, SizesAndChunkLengthsCountWhatFollowsTheirField) {
    {
        Qub::File file;
        ASSERT_TRUE(file.Open(Path(), Qub::File::kCreate));
        ASSERT_TRUE(file.Write("pre", 3) == 3);  // the container starts where the file stands
        Qub::ZOBHWriteHeader container(file, Qub::FourCC('M', 'M', 'T', 'F'));
        EXPECT_TRUE(container.BeginChunk(Qub::FourCC('O', 'U', 'T', 'R'), 7));
        // The outer chunk is still open here, so this one nests in it and its bytes count towards
        // the outer length as well.
        EXPECT_TRUE(container.BeginChunk(Qub::FourCC('I', 'N', 'N', 'R'), 8));
        EXPECT_TRUE(container.WriteUInt8(9));
        EXPECT_TRUE(container.EndChunk());
        EXPECT_TRUE(container.WritePaddedString("ab"));
        EXPECT_TRUE(container.Close());  // ends the outer chunk too
        EXPECT_TRUE(file.Write("!", 1) == 1);  // the file stands after the container
    }
    // The explicit lengths keep the NUL bytes inside the literals. The container size 0x25 is 37:
    // 4 for the type, 12 for the outer chunk's header, 13 for the inner chunk and 8 for the
    // string. The outer length 0x19 is 25: 4 for the version, then 13 and 8.
    std::string expected("preZOBH\x25\0\0\0MMTF", 15);
    expected += std::string("OUTR\x19\0\0\0\7\0\0\0", 12);
    expected += std::string("INNR\5\0\0\0\x08\0\0\0\x09", 13);
    // The count 3 includes the terminating NUL; one more zero fills the text up to four bytes.
    expected += std::string("\3\0\0\0ab\0\0", 8);
    expected += "!";
    EXPECT_EQ(ReadAll(Path()), expected);

    std::string bytes = ReadAll(Path());
    Qub::ByteReader in(bytes.data(), bytes.size());
    ASSERT_TRUE(in.Skip(3));
    uint32_t type = 0;
    size_t end = 0;
    ASSERT_TRUE(Qub::ReadContainerHeader(in, type, end));
    EXPECT_EQ(type, Qub::FourCC('M', 'M', 'T', 'F'));
    // The size field ends at offset 11, and 11 + 37 = 48 is the offset of the "!".
    EXPECT_EQ(end, bytes.size() - 1);
    Qub::ChunkHeader outer, inner;
    ASSERT_TRUE(Qub::ReadChunkHeader(in, outer));
    EXPECT_EQ(outer.version, 7u);
    EXPECT_EQ(outer.End(), end);
    ASSERT_TRUE(Qub::ReadChunkHeader(in, inner));
    EXPECT_EQ(inner.tag, Qub::FourCC('I', 'N', 'N', 'R'));
    EXPECT_EQ(inner.End(), in.Tell() + 1);
}

TEST_F(ZOBHTest, AFileThatTakesNothingFailsTheContainer) {
    Qub::File closed;  // writes to a file that is not open take nothing
    Qub::ZOBHWriteHeader container(closed, Qub::FourCC('M', 'M', 'T', 'F'));
    EXPECT_FALSE(container.WriteUInt32(1));
    EXPECT_FALSE(container.BeginChunk(1, 1));
    EXPECT_FALSE(container.Close());
}

TEST(ZOBHReadTest, AHeaderWithoutTheMagicOrCutShortIsRefused) {
    // The first header is complete but has a wrong fourth letter; the second has the right magic
    // and ends two bytes into the type.
    for (std::string bytes : {std::string("ZOBX\4\0\0\0IDXM", 12), std::string("ZOBH\4\0\0\0ID", 10)}) {
        Qub::ByteReader in(bytes.data(), bytes.size());
        uint32_t type;
        size_t end;
        EXPECT_FALSE(Qub::ReadContainerHeader(in, type, end)) << bytes;
    }
}

TEST(PaddedStringTest, FormsAndTheirReading) {
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"", std::string("\0\0\0\0", 4)},
        {"abc", std::string("\4\0\0\0abc\0", 8)},
        {"abcd", std::string("\5\0\0\0abcd\0\0\0\0", 12)},
    };
    for (const Case& c : cases) {
        std::string written;
        Qub::MeshFileSupport::AppendPaddedString(written, c.text);
        EXPECT_EQ(written, c.bytes) << c.text;
        EXPECT_EQ(Qub::MeshFileSupport::PaddedStringSize(c.text.size()), c.bytes.size());
        // The extra bytes show that the reader stops after the padding instead of at the end of
        // the data.
        std::string data = c.bytes + "tail";
        Qub::ByteReader in(data.data(), data.size());
        Qub::PString read("x");
        EXPECT_TRUE(Qub::MeshFileSupport::ReadPaddedString(in, read));
        EXPECT_EQ(read.View(), c.text);
        EXPECT_EQ(in.Tell(), c.bytes.size());
    }
}

TEST(PaddedStringTest, ACountPastTheDataReadsNothing) {
    // n larger than the bytes left, and text whose padding is missing.
    for (std::string bytes : {std::string("\x40\0\0\0abc", 7), std::string("\5\0\0\0abcd\0", 9)}) {
        Qub::ByteReader in(bytes.data(), bytes.size());
        // Starting with a text makes the IsEmpty() check below prove that a failed read clears it.
        Qub::PString read("x");
        EXPECT_FALSE(Qub::MeshFileSupport::ReadPaddedString(in, read));
        EXPECT_TRUE(read.IsEmpty());
        EXPECT_EQ(in.Tell(), 4u);
        EXPECT_TRUE(in.Failed());
    }
}

TEST(ByteReaderTest, AReadPastTheEndReadsNothingAndKeepsThePosition) {
    const uint8_t bytes[] = {1, 0, 0, 0, 2, 0};
    Qub::ByteReader in(bytes, sizeof bytes);
    uint32_t value = 9;
    EXPECT_TRUE(in.ReadU32(value));
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(in.ReadU32(value));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(in.Tell(), 4u);
    uint16_t small = 0;
    // Two bytes are left at position 4, enough for this read, so only the earlier failure can
    // refuse it.
    EXPECT_FALSE(in.ReadU16(small));  // a failed reader stays failed
    EXPECT_TRUE(in.Failed());
    float floats[4];
    Qub::ByteReader many(bytes, sizeof bytes);
    // Four bytes times this count does not fit in size_t, so the size check must not rely on that
    // product.
    EXPECT_FALSE(many.ReadF32s(floats, SIZE_MAX / 2));  // a count that overflows is refused
    EXPECT_EQ(many.Tell(), 0u);
}

}  // namespace
