/*
 * Checks the BMP reader against small files built in memory byte by byte. One builder writes the
 * headers, with the depth, compression, header length and extra bytes chosen by the test, and a
 * wrapper gathers the result, the bitmap and the error text of one read. Tables of cases then go
 * through the same checks, the accepted ones pixel by pixel and the refused ones for an error text
 * and an untouched bitmap.
 */
#include "engine/image_bmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first; bits above the lower 16 are dropped, which Put32 relies on for nothing, as it
// splits the value itself.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A file: 14-byte file header, an info header of infoSize bytes (40 or 124)
// ending in infoTail, extra bytes (masks, or an 8-bit image's palette), then
// the rows as given.
Bytes Bmp(int32_t w, int32_t h, uint16_t bits, uint32_t compression, const Bytes& extra, const Bytes& rows,
          uint32_t infoSize = 40, const Bytes& infoTail = {}) {
    // The order of the writes below is the file layout, so a field added or left out shifts those
    // after it.
    Bytes b = {'B', 'M'};
    // The pixel offset: 54 for a 40-byte header without extra bytes.
    uint32_t offset = 14 + infoSize + static_cast<uint32_t>(extra.size());
    Put32(b, offset + static_cast<uint32_t>(rows.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, infoSize);
    // The casts keep the bit pattern, so a height of -2 is stored as 0xFFFFFFFE and read back as
    // negative.
    Put32(b, static_cast<uint32_t>(w));
    Put32(b, static_cast<uint32_t>(h));
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, compression);
    // Three fields the reader does not look at; they bring the palette count to offset 32 of the
    // info header.
    for (int i = 0; i < 3; ++i) Put32(b, 0);
    // With no extra bytes this is 0, which the reader takes as 256 entries; the case of the cut
    // palette depends on that.
    Put32(b, bits == 8 ? static_cast<uint32_t>(extra.size() / 4) : 0);  // palette entries
    Put32(b, 0);
    b.insert(b.end(), infoTail.begin(), infoTail.end());
    // Zeros fill the header up to infoSize. The tail starts at offset 40 of the info header, just
    // where the reader looks for masks in a long header.
    b.resize(14 + infoSize, 0);
    b.insert(b.end(), extra.begin(), extra.end());
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// Sixteen bytes in the order in which the reader fills its masks: red, green, blue, alpha.
Bytes Masks(uint32_t r, uint32_t g, uint32_t bl, uint32_t a) {
    Bytes m;
    for (uint32_t v : {r, g, bl, a}) Put32(m, v);
    return m;
}

// The bitmap starts out empty, so a refused read that wrote to it would show in its data size.
struct Decoded {
    bool ok = false;
    Qub::Bitmap image;
    std::string error;
};

Decoded Read(const Bytes& bytes) {
    Decoded d;
    d.ok = Qub::ReadBmpImage(bytes.data(), bytes.size(), d.image, d.error);
    return d;
}

// The same rows are stored with positive and negative heights to show the flip: bottom-up, the
// second stored row 7, 8, 9 comes out first, as 0xFF090807. In the palette case, index 5 lies past
// the two entries and must give opaque black.
TEST(BmpImageTest, DecodesEachLayoutTopRowFirst) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t format;
        // Each value is 0xAARRGGBB, so stored bytes 1, 2, 3 in a 24-bit image read as 0xFF030201.
        std::vector<uint32_t> pixels;  // top row first; 2 x 2
    } cases[] = {
        {"24-bit bottom-up, rows padded to 4 bytes",
         Bmp(2, 2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
         Qub::Bitmap::kFormatBGRX,
         {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504}},
        {"24-bit top-down",
         Bmp(2, -2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
         Qub::Bitmap::kFormatBGRX,
         {0xFF030201, 0xFF060504, 0xFF090807, 0xFF0C0B0A}},
        {"32-bit whose fourth bytes are all 0: no alpha",
         Bmp(2, 2, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}),
         Qub::Bitmap::kFormatBGRX,
         {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504}},
        {"32-bit with fourth bytes set: alpha",
         Bmp(2, -2, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 9, 7, 8, 9, 255, 10, 11, 12, 128}),
         Qub::Bitmap::kFormatBGRA,
         {0x00030201, 0x09060504, 0xFF090807, 0x800C0B0A}},
        {"32-bit bit fields after a 40-byte header, no alpha mask",
         Bmp(2, -2, 32, 3, {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}),
         Qub::Bitmap::kFormatBGRX,
         {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C}},  // red in the low byte
        {"version-5 header with an alpha mask",
         Bmp(2, -2, 32, 3, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 124,
             Masks(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)),
         Qub::Bitmap::kFormatBGRA,
         {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D}},
        {"8-bit palette of two entries",
         Bmp(2, -2, 8, 0, {10, 20, 30, 0, 40, 50, 60, 0}, {0, 1, 0, 0, 1, 5, 0, 0}),
         Qub::Bitmap::kFormatBGRX,
         {0xFF1E140A, 0xFF3C3228, 0xFF3C3228, 0xFF000000}},
    };
    for (const Case& c : cases) {
        Decoded d = Read(c.file);
        // A failure ends the test here, before the pixels of a bitmap that was not decoded are
        // read.
        ASSERT_TRUE(d.ok) << c.name << ": " << d.error;
        EXPECT_EQ(d.image.Format(), c.format) << c.name;
        ASSERT_EQ(d.image.Width(), 2u) << c.name;
        ASSERT_EQ(d.image.Height(), 2u) << c.name;
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(d.image.Pixel(i % 2, i / 2), c.pixels[i]) << c.name << " pixel " << i;
    }
}

// The bytes 0x8F, 0xF0 form the word 0xF08F: blue 0xF, green 8, red 0, alpha 0xF. Green becomes (8
// * 255 + 7) / 15 = 136, which is 0x88.
TEST(BmpImageTest, BitFieldsScaleNarrowChannelsToFullRange) {
    // 4-bit channels: 0xF is 255, 0x8 is 136.
    Decoded d = Read(Bmp(1, 1, 32, 3, {}, {0x8F, 0xF0, 0, 0}, 124, Masks(0x0F00, 0x00F0, 0x000F, 0xF000)));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.image.Pixel(0, 0), 0xFF0088FFu);  // blue 255, green 136, red 0
}

TEST(BmpImageTest, DamagedOrHostileImagesAreRefused) {
    // Two rows of 8 bytes, 6 for the pixels and 2 of padding, so the case with 15 bytes is one
    // short.
    Bytes good = Bmp(2, 2, 24, 0, {}, Bytes(16, 1));
    Bytes badOffset = good;
    // The low half of the pixel offset becomes 0xFFFF, far past the 70 bytes of the file.
    badOffset[10] = 0xFF;
    badOffset[11] = 0xFF;
    // Most cases spoil one thing in an otherwise complete file, so that the intended check is the
    // one that refuses it. The 20000-pixel row, for one, comes with its full palette and all its
    // bytes, leaving just its width to object to. The 16384 x 16384 image claims 1 GiB of pixels
    // with 64 bytes behind it.
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"not BM", Bytes{'B', 'X'}},
        {"rows cut short", Bmp(2, 2, 24, 0, {}, Bytes(15, 1))},
        {"pixel offset past the end", badOffset},
        {"huge size, few bytes", Bmp(16384, 16384, 32, 0, {}, Bytes(64, 1))},
        {"negative width", Bmp(-2, 2, 24, 0, {}, Bytes(16, 1))},
        {"zero height", Bmp(2, 0, 24, 0, {}, Bytes(16, 1))},
        {"most negative height", Bmp(2, INT32_MIN, 24, 0, {}, Bytes(16, 1))},
        {"16-bit pixels", Bmp(2, 2, 16, 0, {}, Bytes(8, 1))},
        {"run-length compression", Bmp(2, 2, 8, 1, Bytes(1024, 0), Bytes(16, 1))},
        {"bit fields on 24-bit pixels", Bmp(2, 2, 24, 3, Bytes(12, 0xFF), Bytes(16, 1))},
        {"too wide for a bitmap", Bmp(20000, 1, 8, 0, Bytes(1024, 0), Bytes(20000, 1))},
        {"palette cut short", Bmp(4, 1, 8, 0, {}, {0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        Decoded d = Read(c.file);
        EXPECT_FALSE(d.ok) << c.name;
        EXPECT_FALSE(d.error.empty()) << c.name;
        // A refused read must leave the bitmap it was given alone.
        EXPECT_EQ(d.image.DataSize(), 0u) << c.name;
    }
}

}  // namespace
