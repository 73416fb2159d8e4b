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

TEST(ZOBHWriteHeaderTest, CloseCompletesTheHeaderWithTheBodyLength) {
    std::string folder = (fs::temp_directory_path() / "kestro_zobh_XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    fs::path path = fs::path(folder) / "out.bin";
    {
        Qub::File file;
        ASSERT_TRUE(file.Open(path.string(), Qub::File::kCreate));
        ASSERT_TRUE(file.Write("pre", 3) == 3);  // the container starts where the file stands
        Qub::ZOBHWriteHeader container(file, Qub::FourCC('M', 'M', 'T', 'F'));
        EXPECT_TRUE(container.WriteUInt32(0x04030201));
        EXPECT_TRUE(container.WriteUInt8(9));
        EXPECT_TRUE(container.Close());
        EXPECT_TRUE(file.Write("!", 1) == 1);  // the file stands after the body
    }
    EXPECT_EQ(ReadAll(path), std::string("preZOBH\1\0\0\0MMTF\5\0\0\0\1\2\3\4\x09!", 3 + 16 + 5 + 1));
    fs::remove_all(folder);
}

TEST(ZOBHWriteHeaderTest, AFileThatTakesNothingFailsTheContainer) {
    Qub::File closed;  // writes to a file that is not open take nothing
    Qub::ZOBHWriteHeader container(closed, Qub::FourCC('M', 'M', 'T', 'F'));
    EXPECT_FALSE(container.WriteUInt32(1));
    EXPECT_FALSE(container.Close());
}

}  // namespace
