// Compression of one source image (one depth slice of a texture) into one
// encoded image per mip level, with NVIDIA Texture Tools on the CPU; a
// request for GPU acceleration falls back to the CPU without error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/bitmap.h"

class OurOutputHandler;
class OurErrorHandler;

class TextureCompress {
public:
    TextureCompress() = default;
    virtual ~TextureCompress();
    TextureCompress(const TextureCompress&) = delete;
    TextureCompress& operator=(const TextureCompress&) = delete;

    // Appends the encoded images of image to target, level 0 first: one
    // image, or the full mip chain when mipmaps is set. formatId is 1 or 3
    // (32-bit blue, green, red, alpha bytes), 10 (DXT1, or DXT1 with one-bit
    // alpha when alpha is set), 11 (DXT3) or 12 (DXT5); the image's pixel
    // format must be 2 or 3, else false and nothing is done. For pixel format
    // 3 or format id 3 every pixel that is not 0 is made opaque in image
    // first. On failure the images finished before stay in target, whose
    // ErrorText() then holds the compressor's error text when it gave one.
    static bool Compress(Qub::Bitmap& image, TextureCompress& target, int32_t formatId, bool alpha, bool wrap,
                         bool normalMap, bool mipmaps, bool gpu);

    size_t ImageCount() const { return images_.size(); }
    // The encoded image of that level (bitmap format 5), or null.
    const Qub::Bitmap* Image(size_t level) const { return level < images_.size() ? images_[level].get() : nullptr; }
    // The compressor's last error text of the last compression into this object, or "".
    const std::string& ErrorText() const { return errorText_; }

private:
    friend class OurOutputHandler;
    friend class OurErrorHandler;

    std::vector<std::unique_ptr<Qub::Bitmap>> images_;
    std::string errorText_;
};
