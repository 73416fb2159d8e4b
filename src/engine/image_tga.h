// Reader of TGA images held in memory: true-colour (16, 24, 32 bits),
// grey (8 bits, or 16 with alpha) and colour-mapped (8-bit indices into a
// 15/16/24/32-bit map), each stored plain or run-length encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/bitmap.h"

namespace Qub {

// Decodes the image into out, top row first: format kFormatBGRA when the
// image carries alpha, else kFormatBGRX with every alpha byte 255. False,
// with the reason in error, for a truncated, damaged, unsupported or too
// large image; nothing is allocated beyond what the data can fill.
bool ReadTgaImage(const uint8_t* data, size_t size, Bitmap& out, std::string& error);

}  // namespace Qub
