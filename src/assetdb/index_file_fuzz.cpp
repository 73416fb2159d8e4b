// Any bytes must either be refused, leaving the index empty, or load into an
// index that writes a file which reads back with as many records. The length
// field is set to the input's size, so that mutations reach the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "assetdb/asset_index.h"
#include "assetdb/index_file.h"
#include "base/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Qub::DynamicBuffer input;
    input.Write(data, size);
    if (size >= 12) {
        const uint32_t length = static_cast<uint32_t>(size);
        std::memcpy(input.Data() + 8, &length, 4);
    }
    input.SetPosition(0);
    TBuffer in(input);
    if (!ReadAssetIndexFile(in)) {
        if (gPymAssetIndex.RecordCount() != 0) std::abort();
        return 0;
    }
    const int32_t records = gPymAssetIndex.RecordCount();
    Qub::DynamicBuffer output;
    TBuffer out(output);
    if (!WriteAssetIndexFile(gPymAssetIndex, out)) std::abort();
    output.SetPosition(0);
    TBuffer back(output);
    if (!ReadAssetIndexFile(back) || gPymAssetIndex.RecordCount() != records) std::abort();
    return 0;
}
