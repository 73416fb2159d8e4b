// DownloadCache: files in the download folder that hold what a URL gave, so
// that a URL fetched once is not fetched again. Entries are keyed by the
// URL's text without its password, ASCII letters lower-cased. The download
// manager owns the one cache and guards it with its lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "net/url_record.h"

class DownloadCache {
public:
    enum State : int32_t { kIncomplete = 0, kCompleteText = 2, kComplete = 3 };

    struct Entry {
        std::string fileName;          // in the download folder, no folder part
        uint32_t dateDownloaded = 0;   // seconds since 1970, low 32 bits
        uint32_t dateLastReferenced = 0;
        int32_t state = kIncomplete;
        int64_t fileSize = 0;          // when stored complete
    };

    // folder: the download folder; empty for the current folder.
    explicit DownloadCache(std::string folder = std::string()) : folder_(std::move(folder)) {}

    // Records the URL's local file, replacing an entry of the same key.
    // Complete entries are kComplete, or kCompleteText for an ftp URL whose
    // file is an htm, html or php page; a file that cannot be opened counts 0 bytes.
    void Store(const UrlRecord& url, const std::string& localPath, bool complete);
    // Deletes the URL's cached file and forgets the entry.
    void Remove(const UrlRecord& url);
    // Removes every entry with its file.
    void RemoveAll();

    const Entry* Find(const UrlRecord& url) const;
    size_t Count() const { return entries_.size(); }
    const std::string& Folder() const { return folder_; }

    static std::string Key(const UrlRecord& url);

private:
    void RemoveEntry(std::map<std::string, Entry>::iterator it);

    std::string folder_;
    std::map<std::string, Entry> entries_;
};
