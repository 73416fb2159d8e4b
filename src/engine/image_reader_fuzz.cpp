// Hostile bytes through the image readers (TGA, BMP, JPEG): nothing may read
// past the data, and nothing may be allocated beyond what the data can fill.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/image_bmp.h"
#include "engine/image_jpeg.h"
#include "engine/image_tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Qub::Bitmap image;
    std::string error;
    for (auto read : {Qub::ReadTgaImage, Qub::ReadBmpImage, Qub::ReadJpegImage})
        if (read(data, size, image, error) && image.DataSize() != size_t{image.Width()} * image.Height() * 4)
            __builtin_trap();
    return 0;
}
