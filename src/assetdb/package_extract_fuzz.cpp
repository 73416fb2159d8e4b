// Any bytes that read as a package have each item's files extracted to disk:
// nothing is written outside the item's folder, no link is made, every file
// written is one the package names, a stored file holds exactly its bytes and
// an expanded one never more than its size word.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "assetdb/cdp_files.h"
#include "assetdb/package_fuzz_input.h"
#include "base/file_utils.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;

namespace {

// What a file of the package may hold on disk: its bytes when stored, the
// bound of its size word when compressed.
struct Allowed {
    std::vector<std::string> contents;
    uint64_t expandedBound = 0;
};
using AllowedFiles = std::map<std::string, Allowed>;

void Collect(const SoupHandle& files, const std::string& inside, bool compressed, int depth, AllowedFiles& allowed) {
    if (depth > kMaxSoupDepth) return;
    ZRCChunk::Ref tree = files.GetChunk();
    for (uint32_t i = 0; i < files.GetTagCount(); ++i) {
        Qub::PString name;
        ZRCChunk::Ref child = tree->GetChildAt(i, &name);
        std::string path = LowerCaseString(inside + std::string(name.View()));
        if (child->GetType() == kZRCContainer) {
            Collect(SoupHandle::FromChunk(child.Get()), path + "/", compressed, depth + 1, allowed);
            continue;
        }
        const uint8_t* data = child->GetData();
        uint32_t size = child->GetDataSize();
        Allowed& entry = allowed[path];
        if (!compressed) {
            entry.contents.emplace_back(reinterpret_cast<const char*>(data), size);
        } else if (size >= 4) {
            entry.expandedBound = std::max<uint64_t>(entry.expandedBound, LzssSizeWord(data));
        }
    }
}

bool Holds(const std::vector<std::string>& contents, const std::string& bytes) {
    for (const std::string& c : contents)
        if (c == bytes) return true;
    return false;
}

void CheckExtracted(const fs::path& folder, const AllowedFiles& allowed, bool compressed) {
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink()) std::abort();
        if (it->is_directory()) continue;
        auto found = allowed.find(LowerCaseString(fs::relative(it->path(), folder).string()));
        if (found == allowed.end()) std::abort();
        if (compressed ? it->file_size() > found->second.expandedBound
                       : !Holds(found->second.contents, fuzzsupport::ReadFile(it->path())))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SoupHandle package;
    if (!ReadFuzzPackage(data, size, package)) return 0;

    const fs::path& root = fuzzsupport::ProcessFolder("package-extract-fuzz");
    const fs::path sentinel = root / "sentinel";
    fuzzsupport::WriteFile(sentinel, "stays");
    const fs::path out = root / "out";
    for (uint32_t i = 0; i < CountCdpArchiveAssets(package); ++i) {
        fs::remove_all(out);
        SoupHandle item = GetCdpArchiveAsset(package, i);
        SoupHandle files = GetPackageItemFiles(item);
        Qub::PString compression = GetPackageItemCompression(item);
        ExtractPackage(files, out.string(), compression);
        bool compressed = !compression.IsEmpty();
        AllowedFiles allowed;
        Collect(files, std::string(), compressed, 0, allowed);
        if (fs::exists(out)) CheckExtracted(out, allowed, compressed);
        for (const fs::directory_entry& entry : fs::directory_iterator(root))
            if (entry.path() != out && entry.path() != sentinel) std::abort();
        if (fuzzsupport::ReadFile(sentinel) != "stays") std::abort();
    }
    fs::remove_all(out);
    return 0;
}
