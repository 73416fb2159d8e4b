// Any bytes read as a package must be checked, turned into configurations
// and have their files expanded without harm; nothing is written to disk.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "assetdb/cdp_file_rules.h"
#include "assetdb/lzss.h"
#include "assetdb/package_fuzz_input.h"

namespace {

// Expands every LZSS file of the tree into memory, bounded by its size word
// and by a fixed cap.
void ExpandFiles(const SoupHandle& files, int depth) {
    if (depth > kMaxSoupDepth) return;
    ZRCChunk::Ref tree = files.GetChunk();
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < files.GetTagCount(); ++i) {
        Qub::PString name;
        ZRCChunk::Ref child = tree->GetChildAt(i, &name);
        IsValidPackageFileName(name.View());
        IsPackageFileType(name.View());
        if (child->GetType() == kZRCContainer) {
            ExpandFiles(SoupHandle::FromChunk(child.Get()), depth + 1);
            continue;
        }
        uint32_t size = child->GetDataSize();
        const uint8_t* data = child->GetData();
        if (child->GetType() != kZRCRaw || size < 4) continue;
        const uint32_t word = LzssSizeWord(data);
        out.resize(word < (1u << 20) ? word : (1u << 20));
        Qub::LZSSCompress coder;
        coder.ExpandBlock(out.data(), static_cast<uint32_t>(out.size()), data + 4, size - 4);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SoupHandle package;
    if (!ReadFuzzPackage(data, size, package)) return 0;
    for (uint32_t i = 0; i < CountCdpArchiveAssets(package); ++i) {
        SoupHandle item = GetCdpArchiveAsset(package, i);
        bool changed = false;
        PackageItemToConfig(item, &changed);
        ExpandFiles(GetPackageItemFiles(item), 0);
    }
    RebuildCdpTables(package);
    return 0;
}
