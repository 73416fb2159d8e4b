#include "assetdb/package_checksum.h"

namespace {

// Rotating after each word makes the sum depend on the order of the words.
uint32_t MixWord(uint32_t sum, uint32_t word) {
    sum += word;
    return (sum << 7) | (sum >> 25);
}

}  // namespace

PackageChecksum PackageDataChecksum(const void* data, size_t length) {
    PackageChecksum result;
    const size_t words = length / 4;
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint32_t sum = 0;
    for (size_t i = 0; i < words; ++i) {
        const unsigned char* p = bytes + i * 4;
        uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        sum = MixWord(sum, word);
    }
    // A zero sum over real data would read as "no checksum"; it stands as 1.
    if (words > 0 && sum == 0) sum = 1;
    result.sum = sum;
    result.length = static_cast<uint32_t>(words * 4);
    return result;
}

PackageChecksum PackageChecksumAdd(const PackageChecksum& a, const PackageChecksum& b) {
    return {a.sum + b.sum, a.length + b.length};
}

Qub::PString PackageChecksumText(const PackageChecksum& checksum) {
    return Qub::PString::Format("%d:%d", static_cast<int32_t>(checksum.length), static_cast<int32_t>(checksum.sum));
}
