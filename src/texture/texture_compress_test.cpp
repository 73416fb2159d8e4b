/*
 * Runs the real compressor on small generated images and checks which inputs are refused, how many
 * levels come out and how large they are, how alpha is treated, and that results repeat across
 * threads. Each test fills a Qub::Bitmap, passes it to TextureCompress::Compress with a fresh
 * target and reads the encoded levels back from that target. Compress may change its source in
 * place, so a source needed again is copied first.
 */
#include "texture/texture_compress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Noise that depends only on position and seed, so equal arguments give equal images; the products
// wrap at 32 bits.
std::unique_ptr<Qub::Bitmap> Image(uint32_t w, uint32_t h, int32_t format, uint32_t seed) {
    auto b = std::make_unique<Qub::Bitmap>();
    b->Init(w, h, format);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) b->SetPixel(x, y, (x * 2654435761u) ^ (y * 40503u) ^ seed);
    return b;
}

// Copies the encoded levels out, so they can be compared with == and outlive the TextureCompress
// they came from.
std::vector<std::string> Bytes(const TextureCompress& t) {
    std::vector<std::string> images;
    for (size_t i = 0; i < t.ImageCount(); ++i)
        images.emplace_back(reinterpret_cast<const char*>(t.Image(i)->Data()), t.Image(i)->DataSize());
    return images;
}

// The first source is refused for holding encoded data although format 10 is valid; the loop has
// good pixels but format ids outside the supported set.
TEST(TextureCompressTest, UnknownFormatsAndEncodedSourcesAreRefused) {
    Qub::Bitmap data;
    ASSERT_TRUE(data.Init(4, 4, Qub::Bitmap::kFormatData, 16));
    EXPECT_FALSE(TextureCompress::Compress(data, *std::make_unique<TextureCompress>(), 10, false, false, false, false, false));
    for (int32_t format : {0, 2, 4, 9, 13}) {
        auto image = Image(4, 4, Qub::Bitmap::kFormatBGRA, 1);
        TextureCompress target;
        EXPECT_FALSE(TextureCompress::Compress(*image, target, format, false, false, false, false, false)) << format;
        EXPECT_EQ(target.ImageCount(), 0u);
    }
}

// Uncompressed levels take 4 bytes a pixel: 8 x 4 is 128, then 32, 8 and 4. DXT1 takes 8 bytes per
// 4 x 4 block, so 8 x 4 needs two blocks, and each smaller level still fills a whole one. DXT3 and
// DXT5 blocks take 16.
TEST(TextureCompressTest, EachFormatGivesOneImageOrTheWholeChain) {
    struct Case {
        int32_t format;
        bool mipmaps;
        std::vector<size_t> bytes;  // per level
    } cases[] = {
        {1, false, {128}},
        {3, true, {128, 32, 8, 4}},
        {10, true, {16, 8, 8, 8}},
        {11, false, {32}},
        {12, true, {32, 16, 16, 16}},
    };
    for (const Case& c : cases) {
        auto image = Image(8, 4, Qub::Bitmap::kFormatBGRA, 7);
        TextureCompress target;
        ASSERT_TRUE(TextureCompress::Compress(*image, target, c.format, true, true, false, c.mipmaps, false)) << c.format;
        ASSERT_EQ(target.ImageCount(), c.bytes.size()) << c.format;
        for (size_t level = 0; level < c.bytes.size(); ++level) {
            const Qub::Bitmap* out = target.Image(level);
            EXPECT_EQ(out->Format(), Qub::Bitmap::kFormatData);
            EXPECT_EQ(out->Width(), std::max(8u >> level, 1u)) << c.format;
            EXPECT_EQ(out->Height(), std::max(4u >> level, 1u)) << c.format;
            EXPECT_EQ(out->DataSize(), c.bytes[level]) << c.format << " level " << level;
        }
    }
}

TEST(TextureCompressTest, OpaqueSourcesAreSentWithFullAlphaExceptBlankPixels) {
    struct Case {
        int32_t pixelFormat;
        int32_t format;
        uint32_t expected[3];
    } cases[] = {
        {Qub::Bitmap::kFormatBGRX, 1, {0xFF102030, 0, 0xFF000000}},
        {Qub::Bitmap::kFormatBGRA, 3, {0xFF102030, 0, 0xFF000000}},
        {Qub::Bitmap::kFormatBGRA, 1, {0x00102030, 0, 0x01000000}},  // alpha kept
    };
    for (const Case& c : cases) {
        // Built anew for each case, because Compress writes the 255 alpha into the source. A pixel
        // counts as blank only when all four bytes are 0, so 0x01000000 becomes 0xFF000000.
        Qub::Bitmap image;
        ASSERT_TRUE(image.Init(3, 1, c.pixelFormat));
        image.SetPixel(0, 0, 0x00102030);
        image.SetPixel(1, 0, 0);
        image.SetPixel(2, 0, 0x01000000);
        TextureCompress target;
        ASSERT_TRUE(TextureCompress::Compress(image, target, c.format, false, false, false, false, false));
        ASSERT_EQ(target.ImageCount(), 1u);
        for (uint32_t x = 0; x < 3; ++x) {
            uint32_t stored;
            std::memcpy(&stored, target.Image(0)->Data() + x * 4, 4);
            EXPECT_EQ(stored, c.expected[x]) << c.format << " pixel " << x;
        }
    }
}

// A DXT1 block is in its three-colour-and-transparent mode when its first
// colour is not above its second; index 3 then marks transparent pixels.
TEST(TextureCompressTest, TheAlphaFlagChoosesDxt1WithOneBitAlpha) {
    // The left half is fully transparent and the right half has two opaque colours, so the block
    // needs two distinct end colours as well as transparency.
    Qub::Bitmap base;
    ASSERT_TRUE(base.Init(4, 4, Qub::Bitmap::kFormatBGRA));
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) base.SetPixel(x, y, x < 2 ? 0x00000000u : (y < 2 ? 0xFFFF0000u : 0xFF0000FFu));
    for (bool alpha : {true, false}) {
        Qub::Bitmap image = base;
        TextureCompress target;
        ASSERT_TRUE(TextureCompress::Compress(image, target, 10, alpha, false, false, false, false));
        ASSERT_EQ(target.ImageCount(), 1u);
        const uint8_t* block = target.Image(0)->Data();
        uint16_t colour0 = static_cast<uint16_t>(block[0] | block[1] << 8);
        uint16_t colour1 = static_cast<uint16_t>(block[2] | block[3] << 8);
        uint32_t indices = block[4] | block[5] << 8 | block[6] << 16 | uint32_t{block[7]} << 24;
        bool transparentIndex = false;
        // Each pixel has a two-bit index, the first in the lowest bits. Without alpha, index 3 is
        // an ordinary blended colour, so only the colour order is checked then.
        for (int i = 0; i < 16; ++i) transparentIndex |= ((indices >> (2 * i)) & 3) == 3;
        if (alpha) {
            EXPECT_LE(colour0, colour1);
            EXPECT_TRUE(transparentIndex);
        } else {
            EXPECT_GT(colour0, colour1);
        }
    }
}

TEST(TextureCompressTest, GpuRequestsAndParallelCompressionsGiveTheSameImages) {
    auto reference = Image(16, 16, Qub::Bitmap::kFormatBGRA, 99);
    TextureCompress alone;
    Qub::Bitmap copy = *reference;
    ASSERT_TRUE(TextureCompress::Compress(copy, alone, 12, true, true, false, true, false));
    std::vector<std::string> expected = Bytes(alone);

    constexpr int kThreads = 4;
    std::vector<std::vector<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread compresses its own copy and writes only its own element of results, which
        // was sized beforehand, so no lock is needed. A failed compression leaves that element
        // empty, which cannot equal the five levels of a 16 x 16 image.
        threads.emplace_back([&, i] {
            Qub::Bitmap mine = *reference;
            TextureCompress target;
            if (TextureCompress::Compress(mine, target, 12, true, true, false, true, true)) results[i] = Bytes(target);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(results[i], expected) << "thread " << i;
}

}  // namespace
