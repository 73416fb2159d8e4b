// Any bytes taken as a compressed stream must expand or fail without harm;
// the same bytes compressed at every level must expand back to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assetdb/lzss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Qub::LZSSCompress coder;
    std::vector<uint8_t> out(1 << 20);
    uint32_t length = static_cast<uint32_t>(size);
    coder.ExpandBlock(out.data(), static_cast<uint32_t>(out.size()), data, length);

    std::vector<uint8_t> packed(size + 1);
    std::vector<uint8_t> back(size);
    for (int32_t level : {1, 4, 9}) {
        uint32_t n = coder.CompressBlock(packed.data(), static_cast<uint32_t>(packed.size()), data, length, level);
        if (n == 0) std::abort();
        int64_t m = coder.ExpandBlock(back.data(), static_cast<uint32_t>(back.size()), packed.data(), n);
        if (m != static_cast<int64_t>(size) || (size && std::memcmp(back.data(), data, size) != 0)) std::abort();
    }
    return 0;
}
