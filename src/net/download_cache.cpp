#include "net/download_cache.h"

#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/qstring.h"
#include "engine/qtime.h"

namespace {

uint32_t SecondsSince1970() {
    constexpr uint64_t k1601To1970 = 116444736000000000ULL;  // in 100 ns units
    return static_cast<uint32_t>((Qub::Time::TimeStamp() - k1601To1970) / 10000000ULL);
}

int64_t FileLength(const std::string& path) {
    Qub::File file;
    if (!file.Open(path, Qub::File::kRead)) return 0;
    int64_t size = file.Size();
    return size < 0 ? 0 : size;
}

bool IsTextPage(const std::string& path) {
    return Qub::Path::IsExt(path, "htm") || Qub::Path::IsExt(path, "html") || Qub::Path::IsExt(path, "php");
}

bool IsFtp(const UrlRecord& url) { return Qub::String(url.scheme).EqualsIgnoreCase("ftp"); }

}  // namespace

std::string DownloadCache::Key(const UrlRecord& url) {
    return Qub::String(UrlToLogString(url).c_str()).ToLower().Std();
}

void DownloadCache::Store(const UrlRecord& url, const std::string& localPath, bool complete) {
    Entry entry;
    entry.fileName = Qub::Path::FileName(localPath);
    entry.dateDownloaded = entry.dateLastReferenced = SecondsSince1970();
    if (complete) {
        entry.state = IsFtp(url) && IsTextPage(localPath) ? kCompleteText : kComplete;
        entry.fileSize = FileLength(localPath);
    }
    entries_[Key(url)] = entry;
}

void DownloadCache::Remove(const UrlRecord& url) {
    auto it = entries_.find(Key(url));
    if (it != entries_.end()) RemoveEntry(it);
}

void DownloadCache::RemoveAll() {
    while (!entries_.empty()) RemoveEntry(entries_.begin());
}

const DownloadCache::Entry* DownloadCache::Find(const UrlRecord& url) const {
    auto it = entries_.find(Key(url));
    return it == entries_.end() ? nullptr : &it->second;
}

void DownloadCache::RemoveEntry(std::map<std::string, Entry>::iterator it) {
    // The name is stored data: only its last component is taken, so an entry
    // never names a file outside the download folder.
    std::string name = Qub::Path::FileName(it->second.fileName);
    if (!name.empty() && name != "." && name != "..") Qub::File::Unlink(Qub::Path::Join(folder_, name));
    entries_.erase(it);
}
