/*
 * Checks the size arithmetic and the exact bytes of a saved texture body. FakeTexture supplies
 * small DXT1 images from a map that a test can alter, and the fixture saves it to a file in a
 * temporary folder and reads the bytes back.
 */
#include "engine/texture_resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace {

namespace fs = std::filesystem;

TEST(TextureResourceTest, ImageSizesAndMipChains) {
    struct Case {
        int32_t format;
        uint32_t width, height;
        uint64_t bytes;
    } sizes[] = {
        {Qub::kDFormatARGB8, 3, 2, 24}, {Qub::kDFormatXRGB8, 1, 1, 4}, {Qub::kDFormatDXT1, 8, 4, 16},
        {Qub::kDFormatDXT1, 2, 1, 8},   {Qub::kDFormatDXT3, 5, 4, 32}, {Qub::kDFormatDXT5, 1, 1, 16},
        {7, 4, 4, 0},
    };
    // Small images still fill a whole block, so 2x1 in DXT1 takes 8 bytes, and the unknown format
    // 7 gives 0.
    for (const Case& c : sizes) EXPECT_EQ(Qub::ImageByteSize(c.format, c.width, c.height), c.bytes) << c.format;
    EXPECT_EQ(Qub::MipChainLength(1, 1), 1u);
    EXPECT_EQ(Qub::MipChainLength(512, 128), 10u);
    EXPECT_EQ(Qub::MipChainLength(6, 8), 4u);
    EXPECT_EQ(Qub::MipChainLength(0, 0), 0u);
}

// A texture whose images are given by the test.
class FakeTexture : public Qub::TextureResource {
public:
    // A 4x2 size with the default mip filter makes a chain of three levels: 4x2, 2x1 and 1x1. Each
    // fits one DXT1 block of 8 bytes.
    FakeTexture() : Qub::TextureResource(Qub::PString("fake"), nullptr) {
        size_ = Size{4, 2};
        depth_ = 1;
        settings_.wrapS = Qub::kWrapClamp;
        settings_.alphaKind = Qub::kAlphaOneBit;
    }
    int32_t GetStoredFormatId() override { return Qub::kDFormatDXT1; }
    std::unique_ptr<Qub::Bitmap> GetMip(uint32_t level, uint32_t) override {
        auto it = images.find(level);
        if (it == images.end()) return nullptr;
        auto b = std::make_unique<Qub::Bitmap>();
        b->Init(it->second.first, it->second.second, Qub::Bitmap::kFormatData, 8);
        // The first byte tells the levels apart, so images written in the wrong order would show
        // in the file.
        b->Data()[0] = static_cast<uint8_t>(0xA0 + level);
        return b;
    }
    int Load() override { return Qub::kResourceOk; }
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> images{{0, {4, 2}}, {1, {2, 1}}, {2, {1, 1}}};
};

class TextureBodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so folder_ holds the real path
        // afterwards.
        folder_ = (fs::temp_directory_path() / "kestro_body_XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder_.data()), nullptr);
    }
    void TearDown() override { fs::remove_all(folder_); }
    bool Save(FakeTexture* texture, std::string& bytes, std::string& error) {
        std::string path = folder_ + "/t.texture";
        bool ok;
        {
            // The inner scope destroys the container and then the file before the bytes are read
            // back, so nothing is still pending in either.
            Qub::File file;
            EXPECT_TRUE(file.Open(path, Qub::File::kCreate));
            Qub::ZOBHWriteHeader container(file, Qub::kTextureContainerType);
            ok = texture->SaveLockedInternal(container, error);
        }
        std::ifstream in(path, std::ios::binary);
        bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return ok;
    }
    std::string folder_;
};

TEST_F(TextureBodyTest, BodyHoldsTheHeaderSettingsAndEveryLevel) {
    auto* texture = new FakeTexture;
    std::string bytes, error;
    ASSERT_TRUE(Save(texture, bytes, error)) << error;
    // The container (size 84: the type and the chunk) holds one "TXTR" chunk
    // of length 72 (its version and body).
    std::string expected("ZOBH\x54\0\0\0MMTFTXTR\x48\0\0\0\1\0\0\0", 24);
    // The length of 72 is 4 for the version, 20 for these five numbers, 12 for the settings and 3
    // * (4 + 8) for the levels; the type and the chunk's own 8-byte header bring it to 84.
    // Explicit lengths keep the zero bytes in the strings.
    expected += std::string("\x0A\0\0\0\4\0\0\0\2\0\0\0\1\0\0\0\3\0\0\0", 20);
    expected += std::string("\2\0\1\2\2\2\2\1\1\0\0\0", 12);  // one-bit alpha, clamp S, repeat T, filters, anisotropy, auto mips
    for (int level = 0; level < 3; ++level) {
        expected += std::string("\x08\0\0\0", 4);
        expected += std::string(1, static_cast<char>(0xA0 + level)) + std::string(7, '\0');
    }
    EXPECT_EQ(bytes, expected);
    texture->ReleaseReference();
}

TEST_F(TextureBodyTest, AMissingOrMisfitLevelFailsTheSave) {
    auto* texture = new FakeTexture;
    std::string bytes, error;
    texture->images.erase(2);
    EXPECT_FALSE(Save(texture, bytes, error));
    EXPECT_EQ(error, "image 2 of slice 0 is missing or does not match its level");
    // A 2x2 image is also one block of 8 bytes, so the byte count matches and only the comparison
    // of width and height can refuse it.
    texture->images[2] = {2, 2};
    EXPECT_FALSE(Save(texture, bytes, error));
    texture->ReleaseReference();
}

}  // namespace
