// Any bytes as the configuration of a local asset folder ("config.chump" when
// they are a binary tag file, else "config.txt"), scanned beside a folder of
// a known asset: each folder either becomes the one record that names it or
// leaves the scanned tree for the trash, and a second scan finds nothing new.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "assetdb/access_guard.h"
#include "assetdb/asset_index.h"
#include "assetdb/folder_layout.h"
#include "assetdb/folder_scan.h"
#include "base/file_utils.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;

namespace {

const char* const kFolders[] = {"local/hash-01/asset", "local/hash-01/known"};

const fs::path& Root() {
    static const fs::path root = [] {
        const fs::path& path = fuzzsupport::ProcessFolder("folder-scan-fuzz");
        SetRootFolder(path.string());
        CreateUserDataFolders(path.string());
        PymSetDatabaseOpen(true);
        return path;
    }();
    return root;
}

void Scan() {
    PymPathKeySet keys;
    gPymAssetIndex.CollectPathKeys(keys);
    PymScanAbort never{false};
    ScanHashFolders(keys, gPymAssetIndex, Qub::PString("local"), never);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& root = Root();
    gPymAssetIndex.Clear();
    fs::remove_all(root / "local" / "hash-01");
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "trash")) fs::remove_all(entry.path());
    std::string_view bytes = fuzzsupport::Bytes(data, size);
    fuzzsupport::WriteFile(root / kFolders[0] / (fuzzsupport::IsBinaryTagFile(bytes) ? "config.chump" : "config.txt"),
                           bytes);
    fuzzsupport::WriteFile(root / kFolders[1] / "config.txt",
                           "kuid <kuid:100:1>\nusername \"Signal Box\"\nkind \"scenery\"\n");
    Scan();

    int32_t remaining = 0;
    {
        PymAccessGuard guard(false, 0);
        for (const char* folder : kFolders) {
            int32_t naming = 0;
            for (int32_t i = 0; i < gPymAssetIndex.RecordCount(); ++i)
                naming += gPymAssetIndex.RecordAt(size_t(i))->localFolder.Std() == folder;
            bool kept = fs::exists(root / folder);
            if (naming != (kept ? 1 : 0)) std::abort();
            remaining += kept;
        }
        if (gPymAssetIndex.RecordCount() != remaining) std::abort();
        // The folders that left the tree went to the trash whole, with their files.
        if (remaining < 2 && fs::is_empty(root / "trash")) std::abort();
    }
    Scan();
    if (gPymAssetIndex.RecordCount() != remaining) std::abort();
    return 0;
}
