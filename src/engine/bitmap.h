// The engine's bitmap: an image in memory, either 32-bit pixels or a block of
// encoded bytes (a compressed mip level) with the size of the image it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Qub {

class Bitmap {
public:
    // Pixel formats hold 4 bytes per pixel: blue, green, red, alpha (alpha in
    // the high byte of the little-endian 32-bit value), rows Stride() apart.
    enum Format : int32_t {
        kFormatNone = 0,
        kFormatBGRA = 2,  // 32-bit pixels whose alpha counts
        kFormatBGRX = 3,  // 32-bit pixels whose alpha byte means nothing
        kFormatData = 5,  // encoded bytes, as a compressor produced them
    };
    // Sizes above these are refused, so that no header can make us allocate
    // more than 256 MB for one image.
    static constexpr uint32_t kMaxSide = 16384;
    static constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

    // Allocates a width x height image: zeroed pixels for the pixel formats,
    // dataSize zeroed bytes for kFormatData. False, leaving the bitmap empty,
    // for a zero or too large size or an unknown format.
    bool Init(uint32_t width, uint32_t height, int32_t format, size_t dataSize = 0);

    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    int32_t Format() const { return format_; }
    bool HasPixels() const { return format_ == kFormatBGRA || format_ == kFormatBGRX; }
    // Bytes from one row to the next; 0 for kFormatData.
    size_t Stride() const { return HasPixels() ? size_t{width_} * 4 : 0; }
    uint8_t* Data() { return data_.data(); }
    const uint8_t* Data() const { return data_.data(); }
    size_t DataSize() const { return data_.size(); }
    // The pixel format changes, the bytes stay (kFormatBGRA <-> kFormatBGRX).
    void SetPixelFormat(int32_t format);

    uint32_t Pixel(uint32_t x, uint32_t y) const;
    void SetPixel(uint32_t x, uint32_t y, uint32_t value);

    // A new bitmap of the same format holding the pixels resampled to
    // width x height: each target pixel is the mean of the source area it
    // covers, each channel on its own. Null for kFormatData or a refused size.
    std::unique_ptr<Bitmap> Scale(uint32_t width, uint32_t height) const;
    std::unique_ptr<Bitmap> Clone() const;

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    int32_t format_ = kFormatNone;
    std::vector<uint8_t> data_;
};

}  // namespace Qub
