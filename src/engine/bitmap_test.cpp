/*
 * Checks which sizes and formats Init accepts, the averages Scale computes when shrinking and
 * enlarging, and the null it returns for encoded data or a refused size. Expected pixels are
 * worked out by hand from small images.
 */
#include "engine/bitmap.h"

#include <gtest/gtest.h>

namespace {

TEST(BitmapTest, InitRefusesEmptyAndOversizedImages) {
    // bytes is the expected DataSize(): 4 x 2 pixels of 4 bytes give 32, encoded data keeps the
    // size asked for, and a refused Init leaves 0.
    struct Case {
        uint32_t width, height;
        int32_t format;
        size_t dataSize;
        bool ok;
        size_t bytes;
    } cases[] = {
        {4, 2, Qub::Bitmap::kFormatBGRA, 0, true, 32},
        {4, 2, Qub::Bitmap::kFormatBGRX, 0, true, 32},
        {8, 8, Qub::Bitmap::kFormatData, 40, true, 40},
        {0, 2, Qub::Bitmap::kFormatBGRA, 0, false, 0},
        {2, 0, Qub::Bitmap::kFormatBGRA, 0, false, 0},
        {Qub::Bitmap::kMaxSide + 1, 1, Qub::Bitmap::kFormatBGRA, 0, false, 0},
        {Qub::Bitmap::kMaxSide, Qub::Bitmap::kMaxSide, Qub::Bitmap::kFormatBGRA, 0, false, 0},  // too many pixels
        {4, 4, 7, 0, false, 0},
    };
    for (const Case& c : cases) {
        Qub::Bitmap b;
        EXPECT_EQ(b.Init(c.width, c.height, c.format, c.dataSize), c.ok) << c.width << "x" << c.height;
        EXPECT_EQ(b.DataSize(), c.bytes) << c.width << "x" << c.height;
    }
}

TEST(BitmapTest, ScaleAveragesTheAreaEachTargetPixelCovers) {
    Qub::Bitmap b;
    ASSERT_TRUE(b.Init(4, 2, Qub::Bitmap::kFormatBGRA));
    // Blue bytes 0, 40, 80, 120 on both rows; alpha 255 and 0 alternating by column.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) b.SetPixel(x, y, (x * 40) | ((x % 2) ? 0u : 0xFF000000u));
    std::unique_ptr<Qub::Bitmap> half = b.Scale(2, 1);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->Format(), Qub::Bitmap::kFormatBGRA);
    EXPECT_EQ(half->Pixel(0, 0), 20u | 0x80000000u);  // (0 + 40) / 2, alpha (255 + 0) / 2 rounded
    // Blue is (80 + 120) / 2 = 100; alpha is 127.5 again, rounded up to 128.
    EXPECT_EQ(half->Pixel(1, 0), 100u | 0x80000000u);

    // Three pixels into two: each target takes one and a half source pixels.
    Qub::Bitmap row;
    ASSERT_TRUE(row.Init(3, 1, Qub::Bitmap::kFormatBGRX));
    row.SetPixel(0, 0, 0);
    row.SetPixel(1, 0, 90);
    row.SetPixel(2, 0, 180);
    std::unique_ptr<Qub::Bitmap> two = row.Scale(2, 1);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->Pixel(0, 0) & 0xFF, 30u);   // (0 * 1 + 90 * 0.5) / 1.5
    EXPECT_EQ(two->Pixel(1, 0) & 0xFF, 150u);  // (90 * 0.5 + 180 * 1) / 1.5

    std::unique_ptr<Qub::Bitmap> up = row.Scale(6, 2);
    ASSERT_TRUE(up);
    // Enlarging three columns to six makes the step 0.5, so target 2 covers 1.0 to 1.5, wholly
    // inside source pixel 1, and keeps its 90. Both target rows lie inside the single source row.
    EXPECT_EQ(up->Pixel(2, 1) & 0xFF, 90u);
    EXPECT_EQ(up->Pixel(5, 0) & 0xFF, 180u);
}

TEST(BitmapTest, EncodedDataCannotBeScaled) {
    Qub::Bitmap b;
    ASSERT_TRUE(b.Init(4, 4, Qub::Bitmap::kFormatData, 8));
    // The size is fine here; the format alone makes Scale return null.
    EXPECT_EQ(b.Scale(2, 2), nullptr);
    Qub::Bitmap p;
    ASSERT_TRUE(p.Init(4, 4, Qub::Bitmap::kFormatBGRA));
    // Here the pixels are fine and the zero width is refused by the Init call inside Scale.
    EXPECT_EQ(p.Scale(0, 2), nullptr);
}

}  // namespace
