/*
 * Runs the TGA reader over files built byte by byte in memory. Header writes the fixed 18 bytes,
 * Cat appends colour map and pixel bytes, and Read decodes the result and keeps verdict, bitmap
 * and message together. One table pairs 2 x 2 files with the pixels they must give; the other
 * holds files that must be refused with a message and an empty bitmap. Pixels compare as
 * 0xAARRGGBB, so file bytes 1, 2, 3 (blue, green, red) read back as 0xFF030201.
 */
#include "engine/image_tga.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An 18-byte header; the colour map fields are zero unless given.
Bytes Header(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor, uint8_t mapType = 0,
             uint16_t mapLength = 0, uint8_t mapBits = 0) {
    // Two-byte fields go low byte first: a width of 20000 (0x4E20) is stored as 0x20, 0x4E. The
    // leading 0 is the length of the image id, so appended data starts straight with the colour
    // map or the pixels.
    return {0, mapType, type, 0, 0, uint8_t(mapLength), uint8_t(mapLength >> 8), mapBits, 0, 0, 0, 0,
            uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), depth, descriptor};
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Decoded {
    bool ok = false;
    Qub::Bitmap image;
    std::string error;
};

// Starts from a new Bitmap on each call, so a refused file can be checked for an image that stayed
// empty.
Decoded Read(const Bytes& bytes) {
    Decoded d;
    d.ok = Qub::ReadTgaImage(bytes.data(), bytes.size(), d.image, d.error);
    return d;
}

TEST(TgaImageTest, DecodesEachLayoutTopRowFirst) {
    struct Case {
        const char* name;
        // In the descriptor, the last Header argument here, 0x20 means top row first, 0x10 right
        // to left, and the low four bits count the alpha bits: 0x38 is both orders with 8 alpha
        // bits. In a run-length packet the high bit marks a run and the other seven hold the count
        // less one, so 0x82 repeats one value three times and 0x00 brings one raw pixel.
        Bytes file;
        int32_t format;
        std::vector<uint32_t> pixels;  // top row first, left to right; 2 x 2
    } cases[] = {
        {"24-bit, bottom row first",
         Cat(Header(2, 2, 2, 24, 0), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         Qub::Bitmap::kFormatBGRX,
         {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504}},
        {"32-bit, top row first",
         Cat(Header(2, 2, 2, 32, 0x28), {1, 2, 3, 0, 4, 5, 6, 255, 7, 8, 9, 128, 10, 11, 12, 1}),
         Qub::Bitmap::kFormatBGRA,
         {0x00030201, 0xFF060504, 0x80090807, 0x010C0B0A}},
        {"32-bit, right to left",
         Cat(Header(2, 2, 2, 32, 0x38), {1, 0, 0, 9, 2, 0, 0, 9, 3, 0, 0, 9, 4, 0, 0, 9}),
         Qub::Bitmap::kFormatBGRA,
         {0x09000002, 0x09000001, 0x09000004, 0x09000003}},
        {"16-bit with one-bit alpha",
         Cat(Header(2, 2, 2, 16, 0x21), {0x1F, 0x80, 0xE0, 0x03, 0x00, 0x7C, 0xFF, 0xFF}),
         Qub::Bitmap::kFormatBGRA,
         {0xFF0000FF, 0x0000FF00, 0x00FF0000, 0xFFFFFFFF}},
        {"8-bit grey",
         Cat(Header(3, 2, 2, 8, 0x20), {0, 64, 128, 255}),
         Qub::Bitmap::kFormatBGRX,
         {0xFF000000, 0xFF404040, 0xFF808080, 0xFFFFFFFF}},
        {"run-length 24-bit: one run and one raw packet",
         Cat(Header(10, 2, 2, 24, 0x20), {0x82, 1, 2, 3, 0x00, 9, 8, 7}),
         Qub::Bitmap::kFormatBGRX,
         {0xFF030201, 0xFF030201, 0xFF030201, 0xFF070809}},
        {"run-length grey with alpha, a packet across rows",
         Cat(Header(11, 2, 2, 16, 0x20), {0x83, 50, 200}),
         Qub::Bitmap::kFormatBGRA,
         {0xC8323232, 0xC8323232, 0xC8323232, 0xC8323232}},
        {"colour-mapped with a 24-bit map",
         Cat(Header(1, 2, 2, 8, 0x20, 1, 2, 24), {1, 2, 3, 4, 5, 6, 0, 1, 1, 7}),
         Qub::Bitmap::kFormatBGRX,
         {0xFF030201, 0xFF060504, 0xFF060504, 0xFF000000}},  // index 7 is past the map: black
        {"run-length colour-mapped with a 32-bit map",
         Cat(Header(9, 2, 2, 8, 0x20, 1, 1, 32), {1, 2, 3, 4, 0x83, 0}),
         Qub::Bitmap::kFormatBGRA,
         {0x04030201, 0x04030201, 0x04030201, 0x04030201}},
    };
    for (const Case& c : cases) {
        Decoded d = Read(c.file);
        // Asserts rather than expects, because the pixel loop below would otherwise read from an
        // image that was not decoded.
        ASSERT_TRUE(d.ok) << c.name << ": " << d.error;
        EXPECT_EQ(d.image.Format(), c.format) << c.name;
        ASSERT_EQ(d.image.Width(), 2u) << c.name;
        ASSERT_EQ(d.image.Height(), 2u) << c.name;
        // Index i walks the rows in order: i = 2 is column 0 of row 1.
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(d.image.Pixel(i % 2, i / 2), c.pixels[i]) << c.name << " pixel " << i;
    }
}

TEST(TgaImageTest, DamagedOrHostileImagesAreRefused) {
    struct Case {
        const char* name;
        // Each file should fail for the reason its name gives. The 20000-pixel grey row, for
        // instance, brings all its bytes, so only the size limit can refuse it, while 65535 x
        // 65535 at 32 bits claims about 17 GB and has four bytes.
        Bytes file;
    } cases[] = {
        {"short header", Bytes(17, 0)},
        {"image id past the end", Bytes{200, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3}},
        {"pixels cut short", Cat(Header(2, 2, 2, 24, 0), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
        {"huge size, few bytes", Cat(Header(2, 65535, 65535, 32, 0), {1, 2, 3, 4})},
        {"huge run-length size, few bytes", Cat(Header(10, 65535, 65535, 32, 0), {0xFF, 1, 2, 3, 4})},
        {"run-length packet past the image end", Cat(Header(10, 2, 1, 24, 0), {0x82, 1, 2, 3})},
        {"run-length data cut in a value", Cat(Header(10, 2, 1, 24, 0), {0x81, 1, 2})},
        {"run-length raw packet cut short", Cat(Header(10, 2, 1, 24, 0), {0x01, 1, 2, 3, 4})},
        {"run-length data ends early", Cat(Header(10, 4, 1, 24, 0), {0x81, 1, 2, 3})},
        {"zero width", Header(2, 0, 2, 24, 0)},
        {"unknown type", Cat(Header(4, 1, 1, 24, 0), {1, 2, 3})},
        {"unsupported depth", Cat(Header(2, 1, 1, 8, 0), {1})},
        {"colour map cut short", Cat(Header(1, 1, 1, 8, 0, 1, 4, 24), {1, 2, 3})},
        {"colour-mapped without a map", Cat(Header(1, 1, 1, 8, 0), {0})},
        {"too large for a bitmap", Cat(Header(3, 20000, 1, 8, 0), Bytes(20000, 7))},
    };
    for (const Case& c : cases) {
        Decoded d = Read(c.file);
        // Expectations do not stop the loop, so one run reports every case that misbehaves.
        EXPECT_FALSE(d.ok) << c.name;
        EXPECT_FALSE(d.error.empty()) << c.name;
        EXPECT_EQ(d.image.DataSize(), 0u) << c.name;
    }
}

}  // namespace
