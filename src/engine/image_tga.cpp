/*
 * Turns the bytes of a TGA file into a 32-bit bitmap, for colour-mapped, true-colour and grey
 * images, plain or run-length encoded. The header is first reduced to a layout that says how many
 * bytes a stored value has, whether its alpha counts and which colours the map holds. One loop
 * then decodes values in stored order, and a shared running index places each pixel according to
 * the origin bits of the header. Plain data is measured in full before the loop, while run-length
 * data is checked packet by packet inside it. The caller's bitmap is replaced only after the last
 * pixel.
 */
#include "engine/image_tga.h"

#include <vector>

namespace Qub {

namespace {

constexpr size_t kHeaderSize = 18;
// A run packet of one header byte and one value stands for up to 128 pixels.
constexpr uint64_t kMaxPixelsPerRleByte = 128;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Pack(uint32_t b, uint32_t g, uint32_t r, uint32_t a) { return b | g << 8 | r << 16 | a << 24; }

// 5 bits to 8, so that 31 becomes 255.
uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }

// One stored value of bytes bytes to a pixel, for true-colour and colour-map entries.
uint32_t DecodeColour(const uint8_t* p, int bytes, bool alpha) {
    // The callers pass 2, 3 or 4 bytes, so the default case is the 4-byte one.
    switch (bytes) {
        case 2: {
            // Five bits per channel with blue lowest: 0x7C00 is full red. The top bit counts as
            // alpha only when the layout says so; otherwise the pixel is opaque.
            uint32_t v = U16(p);
            uint32_t a = alpha ? ((v & 0x8000) ? 255 : 0) : 255;
            return Pack(Expand5(v & 31), Expand5((v >> 5) & 31), Expand5((v >> 10) & 31), a);
        }
        case 3: return Pack(p[0], p[1], p[2], 255);
        default: return Pack(p[0], p[1], p[2], alpha ? p[3] : 255);
    }
}

struct Layout {
    uint8_t type = 0;        // 1, 2, 3 plain; 9, 10, 11 run-length encoded
    int valueBytes = 0;      // bytes per stored pixel value
    // Whether stored alpha is used; it also selects the format of the bitmap.
    bool alpha = false;
    std::vector<uint32_t> map;  // colour-mapped images
};

bool Fail(std::string& error, const char* reason) {
    error = reason;
    return false;
}

// Expects the 18 header bytes at h to be readable. It reports the size of the colour map for
// true-colour and grey images too, as the caller must step over a map even when the pixels do not
// use it.
bool ReadLayout(const uint8_t* h, const uint8_t* mapData, size_t mapBytesLeft, Layout& layout, size_t& mapBytes,
                std::string& error) {
    uint8_t mapType = h[1];
    layout.type = h[2];
    uint16_t mapFirst = U16(h + 3);
    uint16_t mapLength = U16(h + 5);
    uint8_t mapEntryBits = h[7];
    uint8_t depth = h[16];
    uint8_t alphaBits = h[17] & 15;
    if (mapType > 1) return Fail(error, "unknown colour-map type");
    const uint8_t t = layout.type;
    // This must come before the tests of type & 7, which fold 9, 10 and 11 onto 1, 2 and 3 but
    // would also let 17 pass as 1.
    if (t != 1 && t != 2 && t != 3 && t != 9 && t != 10 && t != 11) return Fail(error, "unknown image type");
    // Rounded up, so a 15-bit entry takes 2 bytes.
    int mapEntryBytes = (mapEntryBits + 7) / 8;
    mapBytes = mapType == 1 ? size_t{mapLength} * mapEntryBytes : 0;
    if (mapBytes > mapBytesLeft) return Fail(error, "truncated colour map");
    switch (layout.type & 7) {
        case 1: {
            if (mapType != 1 || depth != 8) return Fail(error, "unsupported colour-mapped layout");
            if (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
                return Fail(error, "unsupported colour-map entry size");
            layout.valueBytes = 1;
            // For 16-bit entries the top bit is alpha only if the header declares exactly one
            // alpha bit; 15-bit entries have none.
            layout.alpha = mapEntryBits == 32 || (mapEntryBits == 16 && alphaBits == 1);
            // Indices below the first entry or past the last give black.
            layout.map.assign(256, Pack(0, 0, 0, 255));
            // Pixels are single bytes, so entries from 256 on cannot be reached and are dropped: a
            // map of 10 entries starting at 250 fills 250 to 255 with its first six.
            for (uint32_t i = 0; i < mapLength; ++i)
                if (mapFirst + i < 256) layout.map[mapFirst + i] = DecodeColour(mapData + i * mapEntryBytes, mapEntryBytes, layout.alpha);
            return true;
        }
        case 2:
            if (depth != 16 && depth != 24 && depth != 32) return Fail(error, "unsupported true-colour depth");
            layout.valueBytes = depth / 8;
            layout.alpha = depth == 32 || (depth == 16 && alphaBits == 1);
            return true;
        default:
            if (depth != 8 && depth != 16) return Fail(error, "unsupported grey depth");
            layout.valueBytes = depth / 8;
            // In 16-bit grey the second byte is alpha.
            layout.alpha = depth == 16;
            return true;
    }
}

// Reads valueBytes bytes at p without a check, so the caller must have made sure of them. The map
// has 256 entries, so a pixel byte always finds one.
uint32_t DecodeValue(const Layout& layout, const uint8_t* p) {
    switch (layout.type & 7) {
        case 1: return layout.map[p[0]];
        case 2: return DecodeColour(p, layout.valueBytes, layout.alpha);
        default: return Pack(p[0], p[0], p[0], layout.valueBytes == 2 ? p[1] : 255);
    }
}

}  // namespace

bool ReadTgaImage(const uint8_t* data, size_t size, Bitmap& out, std::string& error) {
    if (size < kHeaderSize) return Fail(error, "truncated header");
    const uint8_t* h = data;
    size_t offset = kHeaderSize + h[0];  // the image id is skipped
    if (offset > size) return Fail(error, "truncated image id");
    Layout layout;
    size_t mapBytes = 0;
    if (!ReadLayout(h, data + offset, size - offset, layout, mapBytes, error)) return false;
    offset += mapBytes;
    uint32_t width = U16(h + 12);
    uint32_t height = U16(h + 14);
    if (width == 0 || height == 0) return Fail(error, "empty image");
    // 64 bits, since two 16-bit sides times 4 bytes can exceed 32 bits.
    uint64_t pixels = uint64_t{width} * height;
    uint64_t left = size - offset;
    bool rle = layout.type > 8;
    // This check covers the whole plain image, which is why the loop below reads plain values
    // without looking at the end.
    if (!rle && pixels * layout.valueBytes > left) return Fail(error, "truncated pixel data");
    // A generous upper bound, there to refuse absurd sizes before the bitmap is set up: 10 bytes
    // can never give more than 1280 pixels. The exact length shows only while unpacking.
    if (rle && pixels > left * kMaxPixelsPerRleByte) return Fail(error, "truncated pixel data");
    Bitmap image;
    if (!image.Init(width, height, layout.alpha ? Bitmap::kFormatBGRA : Bitmap::kFormatBGRX))
        return Fail(error, "image too large");

    bool topDown = (h[17] & 0x20) != 0;
    bool rightToLeft = (h[17] & 0x10) != 0;
    const uint8_t* p = data + offset;
    const uint8_t* end = data + size;
    uint64_t index = 0;
    // Places the next pixel in stored order. With a width and height of 4, index 6 is column 2 of
    // stored row 1; bottom-up it goes to y = 2, and right-to-left to x = 1. The index runs over
    // the whole image, so a packet may cross the end of a row.
    auto put = [&](uint32_t value) {
        uint32_t x = static_cast<uint32_t>(index % width);
        uint32_t y = static_cast<uint32_t>(index / width);
        image.SetPixel(rightToLeft ? width - 1 - x : x, topDown ? y : height - 1 - y, value);
        ++index;
    };
    const size_t vb = static_cast<size_t>(layout.valueBytes);
    while (index < pixels) {
        if (!rle) {
            put(DecodeValue(layout, p));
            p += vb;
            continue;
        }
        if (p >= end) return Fail(error, "truncated run-length data");
        uint8_t packet = *p++;
        // The low seven bits hold the count less one, the top bit the kind: 0x83 repeats one value
        // 4 times, 0x03 is followed by 4 separate values.
        uint64_t count = (packet & 0x7F) + 1u;
        // The index is below pixels here, so the difference cannot wrap; without this test a
        // packet could place pixels outside the bitmap.
        if (count > pixels - index) return Fail(error, "run-length packet past the image end");
        if (packet & 0x80) {
            if (static_cast<size_t>(end - p) < vb) return Fail(error, "truncated run-length data");
            uint32_t value = DecodeValue(layout, p);
            p += vb;
            for (uint64_t i = 0; i < count; ++i) put(value);
        } else {
            // The values of the packet are checked together, so the loop can step through them
            // freely.
            if (static_cast<uint64_t>(end - p) < count * vb) return Fail(error, "truncated run-length data");
            for (uint64_t i = 0; i < count; ++i, p += vb) put(DecodeValue(layout, p));
        }
    }
    // Bytes after the last pixel are ignored.
    out = std::move(image);
    return true;
}

}  // namespace Qub
