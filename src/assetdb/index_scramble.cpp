#include "assetdb/index_scramble.h"

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "a block is scrambled as one little-endian word");

namespace {

// The key of one 8-byte block of the file: a SplitMix64 step over the seed and the block number.
uint64_t BlockKey(uint32_t seed, uint64_t block) {
    uint64_t z = ((uint64_t(seed) << 32) ^ block) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

void ScrambleIndexBytes(uint32_t seed, uint64_t position, unsigned char* data, size_t n) {
    while (n > 0) {
        const uint64_t block = position / 8;
        const unsigned offset = unsigned(position % 8);
        const uint64_t key = BlockKey(seed, block);
        if (offset == 0 && n >= 8) {
            // A whole block at once: byte i of the key is (key >> 8i) on a little-endian word.
            uint64_t word;
            std::memcpy(&word, data, 8);
            word ^= key;
            std::memcpy(data, &word, 8);
            data += 8;
            position += 8;
            n -= 8;
            continue;
        }
        const size_t take = std::min<size_t>(n, 8 - offset);
        for (size_t i = 0; i < take; ++i) data[i] ^= static_cast<unsigned char>(key >> (8 * (offset + i)));
        data += take;
        position += take;
        n -= take;
    }
}
