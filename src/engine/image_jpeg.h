// Reader of JPEG images held in memory, through libjpeg-turbo: baseline and
// progressive, grey, YCbCr or RGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/bitmap.h"

namespace Qub {

// Decodes the image into out, top row first, as kFormatBGRX with every
// alpha byte 255. False, with the reason in error, for a truncated, damaged,
// unsupported (CMYK) or too large image: any fault the library notices in
// the data counts, not only the ones it cannot go past.
bool ReadJpegImage(const uint8_t* data, size_t size, Bitmap& out, std::string& error);

}  // namespace Qub
