/*
 * Keeps a map from a URL's key to a file in the download folder and mirrors it to a text index.
 * IndexSoup writes the tags that ReadIndex reads, so the two must change together. File names are
 * checked on both ways in, Store and ReadIndex, which lets PathOf simply join them to the folder.
 * Nothing here takes a lock; callers must hold the manager's.
 */
#include "net/download_cache.h"

#include <algorithm>

#include "config/soup_file.h"
#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/qstring.h"
#include "engine/qtime.h"

namespace {

const Qub::PString kCacheFileName("cachefilename");
const Qub::PString kDateDownloaded("datedownloaded");
const Qub::PString kDateLastReferenced("datelastreferenced");
const Qub::PString kCacheState("cachestate");
const Qub::PString kCacheFileSize("cachefilesize");

uint32_t SecondsSince1970() {
    // TimeStamp counts 100 ns units from 1601; taking off the offset and dividing by ten million
    // leaves Unix seconds, which wrap in 32 bits in 2106.
    constexpr uint64_t k1601To1970 = 116444736000000000ULL;  // in 100 ns units
    return static_cast<uint32_t>((Qub::Time::TimeStamp() - k1601To1970) / 10000000ULL);
}

int64_t FileLength(const std::string& path) {
    Qub::File file;
    if (path.empty() || !file.Open(path, Qub::File::kRead)) return 0;
    int64_t size = file.Size();
    return size < 0 ? 0 : size;
}

bool IsTextPage(const std::string& path) {
    return Qub::Path::IsExt(path, "htm") || Qub::Path::IsExt(path, "html") || Qub::Path::IsExt(path, "php");
}

bool IsFtp(const UrlRecord& url) { return Qub::String(url.scheme).EqualsIgnoreCase("ftp"); }

// A name read from the index must stay inside the download folder.
bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The cast matters where char is signed: byte 0xC3 of a UTF-8 name would otherwise be -61,
    // below 0x20, and the name refused.
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

}  // namespace

// ReadIndex takes the saved tag names as keys unchanged, so altering this text form would leave
// entries of existing index files unfindable.
std::string DownloadCache::Key(const UrlRecord& url) {
    return Qub::String(UrlToLogString(url).c_str()).ToLower().Std();
}

std::string DownloadCache::PathOf(const Entry& entry) const { return Qub::Path::Join(folder_, entry.fileName); }

bool DownloadCache::Lookup(const UrlRecord& url, std::string& localPath, int32_t& taskState) {
    auto it = entries_.find(Key(url));
    if (it == entries_.end()) {
        taskState = 1;
        return false;
    }
    // A complete copy whose file has gone is no copy: the URL is fetched again.
    if (it->second.state != kIncomplete && Qub::File::Exists(PathOf(it->second)) != 0) {
        // Exists gives 0 for a file that is there. The entry goes from memory only, so the index
        // file lists it until the next save. An incomplete entry is not checked and comes back
        // with state 2 even if its file has gone.
        entries_.erase(it);
        taskState = 1;
        return false;
    }
    it->second.dateLastReferenced = SecondsSince1970();
    localPath = PathOf(it->second);
    taskState = it->second.state != kIncomplete ? 3 : 2;
    return true;
}

void DownloadCache::Store(const UrlRecord& url, const std::string& localPath, bool complete) {
    Entry entry;
    entry.fileName = Qub::Path::FileName(localPath);
    entry.dateDownloaded = entry.dateLastReferenced = SecondsSince1970();
    if (complete) {
        entry.state = IsFtp(url) && IsTextPage(localPath) ? kCompleteText : kComplete;
        entry.fileSize = FileLength(localPath);
    }
    // A refused name leaves any earlier entry of this key in place.
    if (IsPlainFileName(entry.fileName)) entries_[Key(url)] = entry;
    SaveIndex();
}

void DownloadCache::Remove(const UrlRecord& url) {
    auto it = entries_.find(Key(url));
    if (it != entries_.end()) RemoveEntry(it);
    SaveIndex();
}

// The index is written once after the loop, not once per entry as repeated Remove calls would.
void DownloadCache::RemoveAll() {
    while (!entries_.empty()) RemoveEntry(entries_.begin());
    SaveIndex();
}

// Measures the file on disk, not the recorded fileSize, so an incomplete entry gives the bytes
// written so far.
int64_t DownloadCache::GetCachedFileSize(const UrlRecord& url) const {
    const Entry* entry = Find(url);
    return entry ? FileLength(PathOf(*entry)) : 0;
}

const DownloadCache::Entry* DownloadCache::Find(const UrlRecord& url) const {
    auto it = entries_.find(Key(url));
    return it == entries_.end() ? nullptr : &it->second;
}

void DownloadCache::RemoveEntry(std::map<std::string, Entry>::iterator it) {
    // The path comes from the entry, so the file must go before the entry is erased; a failed
    // delete still forgets it.
    Qub::File::Unlink(PathOf(it->second));
    entries_.erase(it);
}

bool DownloadCache::LoadIndex() {
    SoupHandle index;
    if (!LoadSoupFile(Qub::Path::Join(folder_, kIndexFileName), Qub::PString(), index, "txt")) return false;
    ReadIndex(index);
    return true;
}

void DownloadCache::ReadIndex(const SoupHandle& index) {
    entries_.clear();
    uint32_t count = index.GetTagCount();
    for (uint32_t i = 0; i < count; ++i) {
        SoupHandle child = index.GetContainerAt(i);
        if (child.IsNull()) continue;
        Entry entry;
        entry.fileName = std::string(child.GetString(kCacheFileName).View());
        if (!IsPlainFileName(entry.fileName)) continue;
        // Undoes the signed cast in IndexSoup: 3000000000 is saved as -1294967296 and comes back
        // as 3000000000.
        entry.dateDownloaded = static_cast<uint32_t>(child.GetInt(kDateDownloaded, 0));
        entry.dateLastReferenced = static_cast<uint32_t>(child.GetInt(kDateLastReferenced, 0));
        int32_t state = child.GetInt(kCacheState, kIncomplete);
        entry.state = state == kComplete || state == kCompleteText ? state : kIncomplete;
        if (entry.state != kIncomplete) entry.fileSize = std::max(0, child.GetInt(kCacheFileSize, 0));
        // On a repeated tag the later entry replaces the earlier.
        entries_[std::string(index.GetTagName(i).View())] = entry;
    }
}

SoupHandle DownloadCache::IndexSoup() const {
    SoupHandle index;
    index.MakeContainer();
    for (const auto& [key, entry] : entries_) {
        SoupHandle child;
        child.SetString(kCacheFileName, entry.fileName);
        child.SetInt(kDateDownloaded, static_cast<int32_t>(entry.dateDownloaded));
        child.SetInt(kDateLastReferenced, static_cast<int32_t>(entry.dateLastReferenced));
        child.SetInt(kCacheState, entry.state);
        // The index holds 32-bit numbers: larger files are recorded as 2 GiB less one.
        if (entry.state != kIncomplete)
            child.SetInt(kCacheFileSize, static_cast<int32_t>(std::min<int64_t>(entry.fileSize, INT32_MAX)));
        index.SetContainer(Qub::PString(key), child);
    }
    return index;
}

void DownloadCache::SaveIndex() const {
    SaveSoupFile(Qub::Path::Join(folder_, kIndexFileName), Qub::PString(), IndexSoup(), "txt");
}
