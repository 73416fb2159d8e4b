// Reader of Windows BMP images held in memory: 24- and 32-bit pixels (plain
// or with bit-field masks) and 8-bit palette images, stored bottom-up or
// top-down, without compression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/bitmap.h"

namespace Qub {

// Decodes the image into out, top row first. A 32-bit image carries alpha
// (kFormatBGRA) when its header gives an alpha mask, or, without masks, when
// any of its fourth bytes is not 0 (many writers leave them all 0); otherwise
// the result is kFormatBGRX with every alpha byte 255. False, with the reason
// in error, for a truncated, damaged, unsupported or too large image.
bool ReadBmpImage(const uint8_t* data, size_t size, Bitmap& out, std::string& error);

}  // namespace Qub
