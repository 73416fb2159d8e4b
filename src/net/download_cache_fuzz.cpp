// Any bytes as the download cache's index file "cachefile.txt": every entry
// the reader keeps names a file inside the download folder, also once the
// index has been written out and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/config_text.h"
#include "config/soup_file.h"
#include "engine/file_path.h"
#include "net/download_cache.h"

namespace {

void CheckEntries(const DownloadCache& cache) {
    for (const auto& [key, entry] : cache.Entries()) {
        if (Qub::Path::Folder(cache.PathOf(entry)) != cache.Folder()) std::abort();
        if (entry.fileName.find_first_of("/\\") != std::string::npos || entry.fileName == "..") std::abort();
        if (entry.state != DownloadCache::kIncomplete && entry.state != DownloadCache::kCompleteText &&
            entry.state != DownloadCache::kComplete)
            std::abort();
        if (entry.fileSize < 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SoupHandle index;
    if (!ParseSoupText(index, std::string_view(reinterpret_cast<const char*>(data), size), false, nullptr)) return 0;
    DownloadCache cache("/downloads");
    cache.ReadIndex(index);
    CheckEntries(cache);

    SoupHandle written;
    if (!ParseSoupText(written, SoupToText(cache.IndexSoup()), true, nullptr)) std::abort();
    DownloadCache again("/downloads");
    again.ReadIndex(written);
    CheckEntries(again);
    if (again.Count() > cache.Count()) std::abort();
    return 0;
}
