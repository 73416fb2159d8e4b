/*
 * Computes CRC-32 values through zlib, for raw bytes or for a lower-cased name, and cuts folders
 * off a path; Crc32LowerName does not strip them itself.
 */
#include "scriptc/checksum.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace GSCompiler {

uint32_t Crc32(const void* bytes, size_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = static_cast<const Bytef*>(bytes);
    while (length > 0) {  // zlib takes lengths of 32 bits
        // At most 2^30 bytes at a time, so the cast to uInt loses nothing and the running crc
        // links the chunks.
        uInt chunk = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
        crc = crc32(crc, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

uint32_t Crc32LowerName(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Crc32(lower.data(), lower.size());
}

std::string_view StripDirectory(std::string_view path) {
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace GSCompiler
