// DownloadCache: files in the download folder that hold what a URL gave, so
// that a URL fetched once is not fetched again, described by the index file
// "cachefile.txt" in that folder (a text configuration tree). Entries are
// keyed by the URL's text without its password, ASCII letters lower-cased.
// The index is saved after every store and every removal. The download
// manager owns the one cache and guards it with its lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "config/soup.h"
#include "net/url_record.h"

class DownloadCache {
public:
    enum State : int32_t { kIncomplete = 0, kCompleteText = 2, kComplete = 3 };
    static constexpr const char kIndexFileName[] = "cachefile.txt";

    struct Entry {
        std::string fileName;         // in the download folder: a plain name, no folder part
        uint32_t dateDownloaded = 0;  // seconds since 1970, low 32 bits
        uint32_t dateLastReferenced = 0;
        int32_t state = kIncomplete;
        int64_t fileSize = 0;  // when stored complete

        bool operator==(const Entry&) const = default;
    };

    // folder: the download folder.
    explicit DownloadCache(std::string folder) : folder_(std::move(folder)) {}

    // The local path of the URL's cached file, and whether it is complete
    // (task state 3) or not (2); false when the URL has no entry, or when a
    // complete entry's file has gone (the entry is dropped). A hit counts as
    // a reference; the index is not saved for it.
    bool Lookup(const UrlRecord& url, std::string& localPath, int32_t& taskState);
    // Records the URL's local file, replacing an entry of the same key.
    // Complete entries are kComplete, or kCompleteText for an ftp URL whose
    // file is an htm, html or php page; a file that cannot be opened counts 0 bytes.
    void Store(const UrlRecord& url, const std::string& localPath, bool complete);
    // Deletes the URL's cached file and forgets the entry.
    void Remove(const UrlRecord& url);
    // Removes every entry with its file.
    void RemoveAll();
    // The length of the URL's cached file; 0 without an entry or a readable file.
    int64_t GetCachedFileSize(const UrlRecord& url) const;

    // Replaces the entries by those of the index file; false when it cannot be read.
    bool LoadIndex();
    // Replaces the entries by those of an index tree. Entries whose file name
    // is not a plain name are dropped; an unknown state counts as incomplete.
    void ReadIndex(const SoupHandle& index);
    // The index tree of the entries, as saved.
    SoupHandle IndexSoup() const;
    // Writes the index file; a failed save has been logged by the writer.
    void SaveIndex() const;

    const Entry* Find(const UrlRecord& url) const;
    const std::map<std::string, Entry>& Entries() const { return entries_; }
    size_t Count() const { return entries_.size(); }
    const std::string& Folder() const { return folder_; }
    std::string PathOf(const Entry& entry) const;

    static std::string Key(const UrlRecord& url);

private:
    void RemoveEntry(std::map<std::string, Entry>::iterator it);

    std::string folder_;
    std::map<std::string, Entry> entries_;
};
