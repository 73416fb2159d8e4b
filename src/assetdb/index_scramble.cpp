#include "assetdb/index_scramble.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

static_assert(std::endian::native == std::endian::little, "a block is scrambled as one little-endian word");

namespace {

constexpr uint64_t kGamma = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kMix1 = 0xBF58476D1CE4E5B9ull;
constexpr uint64_t kMix2 = 0x94D049BB133111EBull;

// The key of one 8-byte block of the file: a SplitMix64 step over the seed and the block number.
uint64_t BlockKey(uint32_t seed, uint64_t block) {
    uint64_t z = ((uint64_t(seed) << 32) ^ block) + kGamma;
    z = (z ^ (z >> 30)) * kMix1;
    z = (z ^ (z >> 27)) * kMix2;
    return z ^ (z >> 31);
}

// Bytes [offset, offset + n) of one block, n within it.
void ScramblePart(uint32_t seed, uint64_t block, unsigned offset, const unsigned char* from, unsigned char* to,
                  size_t n) {
    const uint64_t key = BlockKey(seed, block);
    for (size_t i = 0; i < n; ++i) to[i] = from[i] ^ static_cast<unsigned char>(key >> (8 * (offset + i)));
}

// count whole blocks from block on: byte i of the key is (key >> 8i) on a little-endian word.
void ScrambleBlocks(uint32_t seed, uint64_t block, const unsigned char* from, unsigned char* to, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint64_t word;
        std::memcpy(&word, from + 8 * i, 8);
        word ^= BlockKey(seed, block + i);
        std::memcpy(to + 8 * i, &word, 8);
    }
}

#if defined(__x86_64__)
// The masked form of the shift: the plain one trips a false warning of GCC's headers.
__attribute__((target("avx512f"))) inline __m512i ShiftRight(__m512i z, unsigned bits) {
    return _mm512_maskz_srli_epi64(0xFF, z, bits);
}

// Eight blocks at a time; gives the blocks left over (fewer than eight).
__attribute__((target("avx512f,avx512dq"))) size_t ScrambleBlocksWide(uint32_t seed, uint64_t block,
                                                                        const unsigned char* from, unsigned char* to,
                                                                        size_t count) {
    const __m512i lanes = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i high = _mm512_set1_epi64(static_cast<long long>(uint64_t(seed) << 32));
    const __m512i gamma = _mm512_set1_epi64(static_cast<long long>(kGamma));
    const __m512i mix1 = _mm512_set1_epi64(static_cast<long long>(kMix1));
    const __m512i mix2 = _mm512_set1_epi64(static_cast<long long>(kMix2));
    for (; count >= 8; count -= 8, block += 8, from += 64, to += 64) {
        __m512i z = _mm512_add_epi64(_mm512_set1_epi64(static_cast<long long>(block)), lanes);
        z = _mm512_add_epi64(_mm512_xor_si512(high, z), gamma);
        z = _mm512_mullo_epi64(_mm512_xor_si512(z, ShiftRight(z, 30)), mix1);
        z = _mm512_mullo_epi64(_mm512_xor_si512(z, ShiftRight(z, 27)), mix2);
        z = _mm512_xor_si512(z, ShiftRight(z, 31));
        _mm512_storeu_si512(to, _mm512_xor_si512(_mm512_loadu_si512(from), z));
    }
    return count;
}

bool HasWideBlocks() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    return has;
}
#endif

}  // namespace

void ScrambleIndexBytes(uint32_t seed, uint64_t position, const unsigned char* from, unsigned char* to, size_t n) {
    if (n == 0) return;
    uint64_t block = position / 8;
    if (const unsigned offset = unsigned(position % 8); offset != 0) {
        const size_t take = std::min<size_t>(n, 8 - offset);
        ScramblePart(seed, block++, offset, from, to, take);
        from += take;
        to += take;
        n -= take;
    }
    size_t count = n / 8;
    // The index file is megabytes, scrambled on every read and write.
#if defined(__x86_64__)
    if (count >= 8 && HasWideBlocks()) {
        const size_t left = ScrambleBlocksWide(seed, block, from, to, count);
        const size_t done = count - left;
        block += done;
        from += 8 * done;
        to += 8 * done;
        count = left;
    }
#endif
    ScrambleBlocks(seed, block, from, to, count);
    block += count;
    from += 8 * count;
    to += 8 * count;
    if (n % 8 != 0) ScramblePart(seed, block, 0, from, to, n % 8);
}

void ScrambleIndexBytes(uint32_t seed, uint64_t position, unsigned char* data, size_t n) {
    ScrambleIndexBytes(seed, position, data, data, n);
}
