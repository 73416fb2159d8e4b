// The keyed byte transform of the current index file version: every byte is
// XORed with a key byte drawn from the seed and the byte's offset in the file.
// Applying it twice gives the original bytes. Stored files depend on it:
// never change it.
#pragma once

#include <cstddef>
#include <cstdint>

// Scrambles (or unscrambles) n bytes that stand at file offset position.
void ScrambleIndexBytes(uint32_t seed, uint64_t position, unsigned char* data, size_t n);
// The same from the n bytes at from into to (which may be from itself), in one pass.
void ScrambleIndexBytes(uint32_t seed, uint64_t position, const unsigned char* from, unsigned char* to, size_t n);
