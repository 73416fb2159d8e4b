#include "engine/file_name_cache.h"

#include <dirent.h>
#include <mutex>
#include <unordered_map>

namespace Qub::FileNameCache {

namespace {

// Bounds the memory of the cache; past them it starts again empty.
constexpr size_t kMaxFolders = 16384;
constexpr size_t kMaxNames = 1000000;

using NameMap = std::unordered_map<std::string, std::string>;  // folded name -> name on disk

struct Cache {
    std::mutex mutex;
    std::unordered_map<std::string, NameMap> folders;
    size_t names = 0;
    std::unordered_map<std::string, std::string> variants;  // spelling -> folder on disk
};

Cache& TheCache() {
    static Cache* cache = new Cache;  // used by threads that may run during exit
    return *cache;
}

std::string Fold(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

bool ReadFolder(const std::string& folder, NameMap& names) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        auto [it, added] = names.emplace(Fold(name), name);
        if (!added && name < it->second) it->second = name;
    }
    ::closedir(dir);
    return true;
}

}  // namespace

std::string Match(const std::string& folder, const std::string& name, bool refresh) {
    Cache& cache = TheCache();
    std::string folded = Fold(name);
    if (!refresh) {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.folders.find(folder);
        if (it != cache.folders.end()) {
            auto found = it->second.find(folded);
            return found == it->second.end() ? std::string() : found->second;
        }
    }
    // Read outside the lock, so that other threads' look-ups go on meanwhile.
    NameMap names;
    bool readable = ReadFolder(folder, names);
    std::string result;
    auto found = names.find(folded);
    if (found != names.end()) result = found->second;
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto old = cache.folders.find(folder);
    if (old != cache.folders.end()) {
        cache.names -= old->second.size();
        cache.folders.erase(old);
    }
    if (readable) {
        if (cache.folders.size() >= kMaxFolders || cache.names + names.size() > kMaxNames) {
            cache.folders.clear();
            cache.names = 0;
        }
        cache.names += names.size();
        cache.folders.emplace(folder, std::move(names));
    }
    return result;
}

bool KnownFolder(const std::string& folder, std::string& actual) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.folders.count(folder) != 0) {
        actual = folder;
        return true;
    }
    auto it = cache.variants.find(folder);
    if (it == cache.variants.end()) return false;
    actual = it->second;
    return true;
}

void NoteVariant(const std::string& folder, const std::string& actual) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.variants.size() >= kMaxFolders) cache.variants.clear();
    cache.variants[folder] = actual;
}

void Clear() {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.folders.clear();
    cache.names = 0;
    cache.variants.clear();
}

}  // namespace Qub::FileNameCache
