// The checksums that identify a compiled source: the CRC-32 of its text and
// the CRC-32 of its lower-cased file name (without folders).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace GSCompiler {

// The CRC-32 of IEEE 802.3 and zlib.
uint32_t Crc32(const void* bytes, size_t length);
// The CRC-32 of name with each character lower-cased.
uint32_t Crc32LowerName(std::string_view name);
// The text after the last '\\', '/' or ':' (all of it when there is none).
std::string_view StripDirectory(std::string_view path);

}  // namespace GSCompiler
