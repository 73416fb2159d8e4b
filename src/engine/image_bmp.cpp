/*
 * Turns the bytes of a BMP file into a 32-bit bitmap. The header is parsed first into a plain
 * struct, which fixes the size, the pixel depth, the channel masks and the place of the palette.
 * The stated size is then measured against the bytes at hand, before the bitmap is set up and
 * before pixels are read, so the copying loops need no bounds checks of their own. Rows are
 * converted into a local bitmap that is moved to the caller at the very end, so a failed read
 * leaves the caller's bitmap as it was.
 */
#include "engine/image_bmp.h"

#include <bit>
#include <vector>

namespace Qub {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitFields = 3;
constexpr uint32_t kCompressionAlphaBitFields = 6;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would reach the sign bit.
uint32_t U32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

// Blue lands in the lowest byte, so Pack(1, 2, 3, 255) is 0xFF030201. Nothing is masked off: an
// argument above 255 would spill into the next channel.
uint32_t Pack(uint32_t b, uint32_t g, uint32_t r, uint32_t a) { return b | g << 8 | r << 16 | a << 24; }

bool Fail(std::string& error, const char* reason) {
    error = reason;
    return false;
}

// One channel of a bit-field pixel, scaled to 0..255; fallback when the mask is empty.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    // A zero mask gets shift 0, because countr_zero would give 32 and shifting by that is
    // undefined. The mask 0x0F00 gives shift 8 and max 15. The shift must stay declared before
    // max, which is computed from it.
    explicit Channel(uint32_t m) : mask(m), shift(m ? std::countr_zero(m) : 0), max(m >> shift) {}
    uint32_t Get(uint32_t pixel, uint32_t fallback) const {
        if (max == 0) return fallback;
        // 64 bits, since a mask may cover the whole word and v * 255 would then overflow 32 bits.
        uint64_t v = (pixel & mask) >> shift;
        // Adding half of max rounds to nearest: for 4 bits, 8 gives (2040 + 7) / 15 = 136. As v is
        // at most max, the result is at most 255.
        return static_cast<uint32_t>((v * 255 + max / 2) / max);
    }
};

struct Header {
    int64_t width = 0;
    int64_t height = 0;  // negative: rows stored top-down
    uint16_t bits = 0;
    uint32_t compression = kCompressionNone;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool hasMasks = false;
    // 0 stands for a full palette of 256.
    uint32_t paletteEntries = 0;
    size_t paletteOffset = 0;
    int paletteEntryBytes = 4;
};

// On success the width is positive, the height is not 0, the depth is 8, 24 or 32, and masks occur
// only with 32 bits. The palette is only located here; the caller checks that it fits.
bool ReadHeader(const uint8_t* data, size_t size, Header& h, std::string& error) {
    if (size < 2 || data[0] != 'B' || data[1] != 'M') return Fail(error, "not a BMP image");
    // These 26 bytes also cover the pixel offset at byte 10, which ReadBmpImage reads unchecked.
    if (size < kFileHeaderSize + 12) return Fail(error, "truncated header");
    const uint8_t* info = data + kFileHeaderSize;
    uint32_t infoSize = U32(info);
    if (infoSize < 12 || infoSize > size - kFileHeaderSize) return Fail(error, "truncated header");
    // The 12-byte header has unsigned 16-bit sides, so such an image is always bottom-up, and its
    // palette entries have three bytes.
    if (infoSize == 12) {
        h.width = U16(info + 4);
        h.height = U16(info + 6);
        h.bits = U16(info + 10);
        h.paletteEntryBytes = 3;
    } else {
        if (infoSize < 40) return Fail(error, "unsupported header");
        h.width = static_cast<int32_t>(U32(info + 4));
        h.height = static_cast<int32_t>(U32(info + 8));
        h.bits = U16(info + 14);
        h.compression = U32(info + 16);
        h.paletteEntries = U32(info + 32);
    }
    h.paletteOffset = kFileHeaderSize + infoSize;
    if (h.compression == kCompressionBitFields || h.compression == kCompressionAlphaBitFields) {
        // A 40-byte header is followed by the masks; longer ones hold them.
        size_t count = h.compression == kCompressionAlphaBitFields || infoSize >= 56 ? 4 : 3;
        // From 52 bytes on, the masks lie inside the header, at file offset 54. Shorter headers
        // have them right behind, where the palette would otherwise start.
        size_t at = infoSize >= 52 ? kFileHeaderSize + 40 : h.paletteOffset;
        if (at + count * 4 > size) return Fail(error, "truncated header");
        for (size_t i = 0; i < count; ++i) h.masks[i] = U32(data + at + i * 4);
        if (infoSize < 52) h.paletteOffset += count * 4;
        h.hasMasks = true;
    } else if (h.compression != kCompressionNone) {
        return Fail(error, "compressed BMP images are not supported");
    } else if (infoSize >= 56 && h.bits == 32) {
        // A version-4 or -5 header may give an alpha mask even without bit fields.
        uint32_t alphaMask = U32(info + 52);
        // With a zero alpha mask hasMasks stays false, and ReadBmpImage decides about alpha by
        // looking at the fourth bytes.
        if (alphaMask) {
            h.masks[0] = 0x00FF0000;
            h.masks[1] = 0x0000FF00;
            h.masks[2] = 0x000000FF;
            h.masks[3] = alphaMask;
            h.hasMasks = true;
        }
    }
    if (h.bits != 8 && h.bits != 24 && h.bits != 32) return Fail(error, "unsupported bit depth");
    if (h.hasMasks && h.bits != 32) return Fail(error, "bit fields need 32-bit pixels");
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return Fail(error, "bad image size");
    return true;
}

}  // namespace

bool ReadBmpImage(const uint8_t* data, size_t size, Bitmap& out, std::string& error) {
    Header h;
    if (!ReadHeader(data, size, h, error)) return false;
    uint32_t pixelOffset = U32(data + 10);
    uint64_t width = static_cast<uint64_t>(h.width);
    uint64_t height = static_cast<uint64_t>(h.height < 0 ? -h.height : h.height);
    bool topDown = h.height < 0;
    // Both sides come from the data, so they are bounded before they are multiplied.
    if (width > Bitmap::kMaxSide || height > Bitmap::kMaxSide) return Fail(error, "image too large");
    // Rows are padded to 4 bytes: two 24-bit pixels are 48 bits, (48 + 31) / 32 = 2 words, so 8
    // bytes.
    uint64_t stride = (width * h.bits + 31) / 32 * 4;
    // The offset is compared first so that the subtraction cannot wrap. The last row must have its
    // padding too.
    if (pixelOffset > size || stride * height > size - pixelOffset) return Fail(error, "truncated pixel data");

    // For 8-bit images this has 256 entries whatever the file gives, so a pixel byte can index it
    // directly.
    std::vector<uint32_t> palette;
    if (h.bits == 8) {
        uint64_t entries = h.paletteEntries == 0 || h.paletteEntries > 256 ? 256 : h.paletteEntries;
        if (h.paletteOffset + entries * h.paletteEntryBytes > size) return Fail(error, "truncated palette");
        // Indices past the palette give black.
        palette.assign(256, Pack(0, 0, 0, 255));
        for (uint64_t i = 0; i < entries; ++i) {
            const uint8_t* e = data + h.paletteOffset + i * h.paletteEntryBytes;
            palette[i] = Pack(e[0], e[1], e[2], 255);
        }
    }

    const uint8_t* pixels = data + pixelOffset;
    bool alpha = h.hasMasks ? h.masks[3] != 0 : false;
    if (h.bits == 32 && !h.hasMasks) {
        // The break leaves only the inner loop; the test of alpha here ends the outer one.
        for (uint64_t y = 0; y < height && !alpha; ++y)
            for (uint64_t x = 0; x < width; ++x)
                if (pixels[y * stride + x * 4 + 3] != 0) {
                    alpha = true;
                    break;
                }
    }
    Bitmap image;
    if (!image.Init(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                    alpha ? Bitmap::kFormatBGRA : Bitmap::kFormatBGRX))
        return Fail(error, "image too large");
    Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alphaChannel(h.masks[3]);
    for (uint64_t row = 0; row < height; ++row) {
        const uint8_t* in = pixels + row * stride;
        // In a bottom-up file of height 3, stored row 0 goes to y = 2.
        uint32_t y = static_cast<uint32_t>(topDown ? row : height - 1 - row);
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t value;
            if (h.bits == 8) {
                value = palette[in[x]];
            } else if (h.bits == 24) {
                const uint8_t* p = in + size_t{x} * 3;
                value = Pack(p[0], p[1], p[2], 255);
            } else if (h.hasMasks) {
                uint32_t v = U32(in + size_t{x} * 4);
                // A colour without a mask reads as 0, a missing alpha mask as opaque.
                value = Pack(blue.Get(v, 0), green.Get(v, 0), red.Get(v, 0), alphaChannel.Get(v, 255));
            } else {
                const uint8_t* p = in + size_t{x} * 4;
                value = Pack(p[0], p[1], p[2], alpha ? p[3] : 255);
            }
            image.SetPixel(x, y, value);
        }
    }
    out = std::move(image);
    return true;
}

}  // namespace Qub
