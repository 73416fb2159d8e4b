/*
 * Allocates images, reads and writes single pixels and resamples by area averaging. Init sets
 * size, format and bytes together, and the pixel methods compute their offsets from that state.
 * Scale builds a table of weights for each axis with Footprints, then fills a second bitmap made
 * by Init in a horizontal and a vertical pass.
 */
#include "engine/bitmap.h"

#include <cstring>

namespace Qub {

bool Bitmap::Init(uint32_t width, uint32_t height, int32_t format, size_t dataSize) {
    // Cleared before the checks, so a refused call also drops the image the bitmap held before.
    width_ = height_ = 0;
    format_ = kFormatNone;
    data_.clear();
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
    // Two allowed sides can still give too many pixels: 16384 x 16384 is 2^28, above the 2^26
    // limit.
    if (uint64_t{width} * height > kMaxPixels) return false;
    size_t bytes;
    if (format == kFormatBGRA || format == kFormatBGRX)
        bytes = size_t{width} * height * 4;
    else if (format == kFormatData && dataSize <= kMaxPixels * 4)
        bytes = dataSize;
    else
        return false;
    data_.assign(bytes, 0);
    width_ = width;
    height_ = height;
    format_ = format;
    return true;
}

void Bitmap::SetPixelFormat(int32_t format) {
    if (HasPixels() && (format == kFormatBGRA || format == kFormatBGRX)) format_ = format;
}

uint32_t Bitmap::Pixel(uint32_t x, uint32_t y) const {
    uint32_t value;
    // x and y are not checked here; they must lie inside an image with pixels, since Stride() is 0
    // for encoded data.
    std::memcpy(&value, data_.data() + y * Stride() + size_t{x} * 4, 4);
    return value;
}

void Bitmap::SetPixel(uint32_t x, uint32_t y, uint32_t value) {
    std::memcpy(data_.data() + y * Stride() + size_t{x} * 4, &value, 4);
}

namespace {

// The source pixels that one target pixel covers along one axis, with the
// share of each; the shares of one target pixel add up to 1.
struct Footprint {
    uint32_t first = 0;
    std::vector<float> weights;
};

std::vector<Footprint> Footprints(uint32_t source, uint32_t target) {
    std::vector<Footprint> result(target);
    double step = static_cast<double>(source) / target;
    for (uint32_t t = 0; t < target; ++t) {
        // Three source pixels into two give a step of 1.5: target 0 covers 0 to 1.5 with weights
        // 2/3 and 1/3, target 1 covers 1.5 to 3 with first = 1 and weights 1/3 and 2/3.
        double begin = t * step;
        double end = begin + step;
        uint32_t first = static_cast<uint32_t>(begin);
        Footprint& f = result[t];
        f.first = first;
        // The test against source stops a rounded end from reaching past the last pixel.
        for (uint32_t s = first; s < source && s < end; ++s) {
            double lo = s > begin ? s : begin;
            double hi = s + 1.0 < end ? s + 1.0 : end;
            if (hi > lo) f.weights.push_back(static_cast<float>((hi - lo) / step));
        }
    }
    return result;
}

}  // namespace

std::unique_ptr<Bitmap> Bitmap::Scale(uint32_t width, uint32_t height) const {
    if (!HasPixels()) return nullptr;
    auto result = std::make_unique<Bitmap>();
    // Init also refuses a zero target here, before Footprints divides by it.
    if (!result->Init(width, height, format_)) return nullptr;
    std::vector<Footprint> across = Footprints(width_, width);
    std::vector<Footprint> down = Footprints(height_, height);
    // Rows first, into floats, then columns.
    std::vector<float> rows(size_t{width} * height_ * 4);
    for (uint32_t y = 0; y < height_; ++y) {
        const uint8_t* in = data_.data() + y * Stride();
        float* out = rows.data() + size_t{y} * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            const Footprint& f = across[x];
            for (size_t i = 0; i < f.weights.size(); ++i) {
                const uint8_t* p = in + (size_t{f.first} + i) * 4;
                // The sums stay floats, so rounding happens once, after the second pass.
                for (int c = 0; c < 4; ++c) out[x * 4 + c] += f.weights[i] * p[c];
            }
        }
    }
    for (uint32_t y = 0; y < height; ++y) {
        const Footprint& f = down[y];
        uint8_t* out = result->data_.data() + y * result->Stride();
        for (size_t x = 0; x < size_t{width} * 4; ++x) {
            float sum = 0;
            for (size_t i = 0; i < f.weights.size(); ++i) sum += f.weights[i] * rows[(f.first + i) * width * 4 + x];
            // Adding 0.5 rounds to nearest: 127.5 becomes 128.
            int value = static_cast<int>(sum + 0.5f);
            out[x] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    }
    return result;
}

std::unique_ptr<Bitmap> Bitmap::Clone() const { return std::make_unique<Bitmap>(*this); }

}  // namespace Qub
