#include "engine/image_jpeg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/ascii_texture_resource.h"
#include "engine/test_image_files.h"

namespace {

struct Decoded {
    bool ok = false;
    Qub::Bitmap image;
    std::string error;
};

Decoded Read(const std::string& bytes) {
    Decoded d;
    d.ok = Qub::ReadJpegImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), d.image, d.error);
    return d;
}

// Each channel of the pixel (0xAARRGGBB, as the bytes blue, green, red,
// alpha read) within a few steps of the wanted colour, alpha full.
void ExpectNear(uint32_t pixel, uint32_t rgb) {
    for (int shift : {0, 8, 16}) EXPECT_NEAR(int((pixel >> shift) & 0xFF), int((rgb >> shift) & 0xFF), 3) << shift;
    EXPECT_EQ(pixel >> 24, 0xFFu);
}

// The offset of the first marker FF code.
size_t Marker(const std::string& jpeg, uint8_t code) {
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (uint8_t(jpeg[i]) == 0xFF && uint8_t(jpeg[i + 1]) == code) return i;
    return std::string::npos;
}

TEST(JpegImageTest, DecodesColourGreyAndProgressiveImages) {
    struct Case {
        const char* name;
        testimage::JpegOptions options;
        uint32_t colour;
        uint32_t decoded;
    } cases[] = {
        {"baseline colour", {}, 0xC08040, 0xC08040},
        {"grey", {.grey = true}, 0x000080, 0x808080},
        {"progressive", {.progressive = true}, 0x2060A0, 0x2060A0},
    };
    for (const Case& c : cases) {
        Decoded d = Read(testimage::Jpeg(24, 8, c.colour, c.options));
        ASSERT_TRUE(d.ok) << c.name << ": " << d.error;
        EXPECT_EQ(d.image.Width(), 24u) << c.name;
        EXPECT_EQ(d.image.Height(), 8u) << c.name;
        EXPECT_EQ(d.image.Format(), Qub::Bitmap::kFormatBGRX) << c.name;
        ExpectNear(d.image.Pixel(0, 0), c.decoded);
        ExpectNear(d.image.Pixel(23, 7), c.decoded);
    }
}

TEST(JpegImageTest, DamagedOrUnsupportedDataIsRefusedWithoutAnImage) {
    std::string good = testimage::Jpeg(32, 32, 0x336699);
    // The frame header: marker, length, precision, then height and width.
    size_t size = Marker(good, 0xC0) + 5;
    size_t scan = Marker(good, 0xDA);
    ASSERT_LT(scan, good.size());
    std::string huge = good;
    huge[size] = char(0x50);  // height 0x5020
    std::string noSize = good;
    noSize[size] = noSize[size + 1] = noSize[size + 2] = noSize[size + 3] = '\0';
    // An end marker right where the scan's data begins.
    std::string endedEarly = good;
    endedEarly.insert(scan + 2 + (uint8_t(good[scan + 2]) << 8 | uint8_t(good[scan + 3])), "\xFF\xD9");
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;  // a part of the error text, when it is ours
    } cases[] = {
        {"empty", "", "no image"},
        {"not a JPEG", "GIF89a and then some bytes", ""},
        {"header only", good.substr(0, 20), ""},
        {"cut in half", good.substr(0, good.size() / 2), ""},
        {"without its last byte", good.substr(0, good.size() - 1), ""},
        {"ended early", endedEarly, ""},
        {"too large", huge, "too large"},
        {"zero size", noSize, ""},
        {"CMYK", testimage::Jpeg(8, 8, 0x102030, {.cmyk = true}), "CMYK"},
        {"too many scans", testimage::Jpeg(8, 8, 0x102030, {.minScans = 300}), "more than 256 scans"},
    };
    for (const Case& c : cases) {
        Decoded d = Read(c.bytes);
        EXPECT_FALSE(d.ok) << c.name;
        EXPECT_EQ(d.error.rfind("damaged JPEG image: ", 0), 0u) << c.name << ": " << d.error;
        EXPECT_NE(d.error.find(c.reason), std::string::npos) << c.name << ": " << d.error;
        EXPECT_EQ(d.image.DataSize(), 0u) << c.name;
    }
    // A script of many scans below the limit is an image like any other.
    EXPECT_TRUE(Read(testimage::Jpeg(8, 8, 0x102030, {.minScans = 200})).ok);
}

TEST(JpegImageTest, TheImageFileReaderTakesJpgAndJpeg) {
    std::string jpeg = testimage::Jpeg(4, 4, 0xFFFFFF);
    const auto* data = reinterpret_cast<const uint8_t*>(jpeg.data());
    for (const char* name : {"a.jpg", "B.JPG", "c.jpeg"}) {
        Qub::Bitmap b;
        std::string error;
        EXPECT_TRUE(Qub::ReadImageFile(data, jpeg.size(), name, b, error)) << name << ": " << error;
        EXPECT_EQ(b.Width(), 4u) << name;
    }
}

}  // namespace
