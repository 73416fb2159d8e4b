// The package data checksum ("fcid"): a running sum over whole 32-bit words
// and the number of bytes it covers. Every writer and reader of the "fcid"
// text uses these, so the mixing must never change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/pstring.h"

struct PackageChecksum {
    uint32_t sum = 0;
    uint32_t length = 0;  // bytes covered: whole words only
    bool operator==(const PackageChecksum& o) const { return sum == o.sum && length == o.length; }
};

// The checksum of the data's whole little-endian words (trailing 1-3 bytes are not covered).
PackageChecksum PackageDataChecksum(const void* data, size_t length);
// Sums and lengths added separately, wrapping at 32 bits.
PackageChecksum PackageChecksumAdd(const PackageChecksum& a, const PackageChecksum& b);
inline PackageChecksum PackageChecksumZero() { return {}; }
// "length:sum", both as signed decimal.
Qub::PString PackageChecksumText(const PackageChecksum& checksum);
