// Any keyword dump, imported into a small index, must leave an index that
// holds the same records and writes a file which reads back with every
// record's keywords as the import set them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assetdb/access_guard.h"
#include "assetdb/asset_index.h"
#include "assetdb/index_file.h"
#include "assetdb/keywords.h"
#include "base/file_utils.h"
#include "base/memory_stream.h"
#include "engine/thread.h"

namespace {

// Covers plain and versioned KUIDs as well as a negative user id, which carries version 127.
const KUID kKuids[] = {{5, 1, 0}, {5, 2, 3}, {-3, 4, 127}, {5, 3, 0}};

// Sets up the folder, the root setting and the open database once, on the first input; later
// inputs reuse them.
const std::string& Root() {
    static const std::string root = [] {
        const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                           ("kestro-keywords-fuzz-" + std::to_string(Qub::Thread::GetProcessId()));
        std::filesystem::create_directories(path);
        // Static because a handler given to atexit cannot capture. It is constructed before the
        // handler is registered, so it is destroyed only after the handler has run.
        static const std::filesystem::path removed = path;
        std::atexit([] { std::filesystem::remove_all(removed); });
        SetRootFolder(path.string());
        PymSetDatabaseOpen(true);
        return path.string();
    }();
    return root;
}

void FillIndex() {
    // Starts each input from the same four records, so that a failure depends on that input alone.
    gPymAssetIndex.Clear();
    for (const KUID& kuid : kKuids) {
        auto record = std::make_unique<PymAssetRecord>();
        record->kuid = kuid;
        record->name = "Water Tower";
        record->keywords = "old;tall";
        record->BuildSearchKeywords();
        gPymAssetIndex.AppendRecord(std::move(record));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = Root();
    FillIndex();
    std::ofstream(root + "/" + kKeywordsDumpName, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                         std::streamsize(size));
    // Arbitrary bytes must still load as text; a refused import counts as a failure here.
    if (!PymImportKeywords(root, kKeywordsDumpName, "txt")) std::abort();
    if (gPymAssetIndex.RecordCount() != int32_t(std::size(kKuids))) std::abort();
    // Copies the strings, because reading the file back below refills the same global index.
    std::vector<std::string> keywords;
    for (const KUID& kuid : kKuids) keywords.push_back(gPymAssetIndex.FindRecord(kuid)->keywords.Std());

    Qub::DynamicBuffer file;
    TBuffer out(file);
    if (!WriteAssetIndexFile(gPymAssetIndex, out)) std::abort();
    // Writing left the position at the end; reading has to start from the first byte.
    file.SetPosition(0);
    TBuffer in(file);
    if (!ReadAssetIndexFile(in) || gPymAssetIndex.RecordCount() != int32_t(std::size(kKuids))) std::abort();
    for (size_t i = 0; i < std::size(kKuids); ++i) {
        const PymAssetRecord* record = gPymAssetIndex.FindRecord(kKuids[i]);
        // Matched by KUID, so the order of the records in the file does not matter.
        if (!record || record->keywords.Std() != keywords[i]) std::abort();
    }
    return 0;
}
