#include "engine/file_name_cache.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Qub::FileNameCache {

namespace {

// Bounds the memory of the cache; past them it starts again empty.
constexpr size_t kMaxFolders = 16384;
constexpr size_t kMaxNames = 1000000;

constexpr uint32_t kWatchEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string Fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool EntryExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// File systems whose changes, by this machine, all raise inotify events. A
// network file system does not see another machine's changes this way.
bool NotifiesEveryChange(const std::string& folder) {
    struct statfs fs;
    if (::statfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return false;
    switch (static_cast<uint64_t>(fs.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
        case 0xF2F52010:  // f2fs
        case 0x794C7630:  // overlay
            return true;
        default:
            return false;
    }
}

// Which folder a path names now: a folder moved away, and another made in its
// place, is another folder.
struct Identity {
    uint64_t device = 0;
    uint64_t inode = 0;  // 0: none
    bool operator==(const Identity&) const = default;
};

// The names of one folder, by their folded form.
struct Folder {
    std::unordered_map<std::string, std::string> names;  // folded name -> the first in byte order
    // Names whose folded form another name of the folder shares; then a
    // removal may uncover a second name of that form, which only reading the
    // folder again tells.
    size_t shared = 0;
    // Watched: every change of the folder comes as an event, so the names are
    // exact and a name that is missing is not there.
    int watch = -1;
    Identity identity;  // of the folder read
    bool stale = false;
    // While a thread reads the folder, the changes that the watch reports are
    // kept (true: added) and applied to the names read afterwards.
    bool reading = false;
    std::vector<std::pair<bool, std::string>> changes;

    void Add(const std::string& name) {
        auto [it, added] = names.emplace(Fold(name), name);
        if (added || it->second == name) return;
        ++shared;
        if (name < it->second) it->second = name;
    }
    void Remove(const std::string& name) {
        auto it = names.find(Fold(name));
        if (it == names.end() || it->second != name) return;
        if (shared > 0)
            stale = true;
        else
            names.erase(it);
    }
    void Change(bool added, const std::string& name) {
        if (reading)
            changes.emplace_back(added, name);
        else if (added)
            Add(name);
        else
            Remove(name);
    }
};

Identity IdentityOf(const std::string& folder) {
    struct stat st;
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Identity();
    return Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool ReadFolder(const std::string& folder, Folder& into) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    struct stat st;
    if (::fstat(::dirfd(dir), &st) == 0)
        into.identity = Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    while (struct dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' && (!entry->d_name[1] || (entry->d_name[1] == '.' && !entry->d_name[2]))) continue;
        into.Add(entry->d_name);
    }
    ::closedir(dir);
    return true;
}

class Cache {
public:
    std::string Match(const std::string& folder, const std::string& name, bool refresh, bool* exact) {
        const std::string folded = Fold(name);
        bool ignored;
        if (!exact) exact = &ignored;
        *exact = false;
        // A watch follows a folder, not its path: when a folder above it moves,
        // the path may come to name another folder, and no event tells.
        const Identity identity = IdentityOf(folder);
        uint64_t generation;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            TakeEvents();
            auto it = folders_.find(folder);
            if (it != folders_.end() && it->second.reading) return ReadAlone(lock, folder, folded);
            if (it != folders_.end() && !it->second.stale && it->second.identity == identity &&
                (!refresh || it->second.watch >= 0))
                return Find(it->second, name, folded, exact);
            Drop(folder);
            // The watch comes before the read, so that no change after the
            // read goes unseen; the folder is entered at once, so that the
            // changes reported meanwhile are kept for it.
            Folder& entry = folders_[folder];
            entry.reading = true;
            entry.watch = Watch(folder);
            if (entry.watch >= 0) watched_[entry.watch].insert(folder);
            generation = generation_;
        }
        // Read outside the lock, so that other threads' look-ups go on meanwhile.
        Folder read;
        bool readable = ReadFolder(folder, read);
        std::lock_guard<std::mutex> lock(mutex_);
        TakeEvents();
        auto it = folders_.find(folder);
        if (generation != generation_ || it == folders_.end()) return readable ? Find(read, name, folded, nullptr) : std::string();
        if (!readable) {
            Drop(folder);
            return std::string();
        }
        if (read.identity != identity) {
            // The path came to name another folder during the call.
            Drop(folder);
            return Find(read, name, folded, nullptr);
        }
        Folder& entry = it->second;
        entry.names = std::move(read.names);
        entry.shared = read.shared;
        entry.identity = read.identity;
        entry.reading = false;
        // Adding or removing a name again changes nothing, so the changes of
        // the time before the read as well as after it may be applied.
        for (const auto& [added, changed] : entry.changes) entry.Change(added, changed);
        entry.changes = {};
        names_ += entry.names.size();
        std::string result = Find(entry, name, folded, exact);
        if (folders_.size() > kMaxFolders || names_ > kMaxNames) ClearLocked();
        return result;
    }

    bool KnownFolder(const std::string& folder, std::string& actual) {
        std::lock_guard<std::mutex> lock(mutex_);
        TakeEvents();
        if (folders_.count(folder) != 0) {
            actual = folder;
            return true;
        }
        auto it = variants_.find(folder);
        if (it == variants_.end()) return false;
        actual = it->second;
        return true;
    }

    void NoteVariant(const std::string& folder, const std::string& actual) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (variants_.size() >= kMaxFolders) {
            variants_.clear();
            spellings_.clear();
        }
        DropVariant(folder);
        variants_[folder] = actual;
        spellings_.emplace(actual, folder);
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        ClearLocked();
    }

private:
    static std::string Find(const Folder& folder, const std::string& name, const std::string& folded, bool* exact) {
        auto found = folder.names.find(folded);
        std::string result = found == folder.names.end() ? std::string() : found->second;
        if (exact) *exact = folder.watch >= 0 && !folder.stale && (folder.shared == 0 || result == name);
        return result;
    }

    // Another thread is reading the folder: this one reads it too, for its
    // own answer, and keeps nothing. The lock is left for the read.
    static std::string ReadAlone(std::unique_lock<std::mutex>& lock, const std::string& folder,
                                 const std::string& folded) {
        lock.unlock();
        Folder read;
        bool readable = ReadFolder(folder, read);
        return readable ? Find(read, std::string(), folded, nullptr) : std::string();
    }

    // Under the lock: a watch on folder, or -1 when the folder's changes
    // cannot all be seen.
    int Watch(const std::string& folder) {
        if (events_ < 0 && !eventsFailed_) {
            events_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            eventsFailed_ = events_ < 0;
        }
        if (events_ < 0 || !NotifiesEveryChange(folder)) return -1;
        return ::inotify_add_watch(events_, folder.empty() ? "." : folder.c_str(), kWatchEvents);
    }

    // Under the lock: drops the watch when no cached folder uses it any more.
    void Unwatch(int watch) {
        if (watch < 0 || events_ < 0) return;
        auto it = watched_.find(watch);
        if (it != watched_.end() && !it->second.empty()) return;
        if (it != watched_.end()) watched_.erase(it);
        ::inotify_rm_watch(events_, watch);
    }

    // Under the lock: forgets the names of folder.
    void Drop(const std::string& folder) {
        auto it = folders_.find(folder);
        if (it == folders_.end()) return;
        int watch = it->second.watch;
        names_ -= it->second.names.size();
        folders_.erase(it);
        if (watch < 0) return;
        auto users = watched_.find(watch);
        if (users != watched_.end()) users->second.erase(folder);
        Unwatch(watch);
    }

    // Under the lock: forgets the spelling and what it stood for.
    void DropVariant(const std::string& spelling) {
        auto it = variants_.find(spelling);
        if (it == variants_.end()) return;
        auto range = spellings_.equal_range(it->second);
        for (auto s = range.first; s != range.second; ++s)
            if (s->second == spelling) {
                spellings_.erase(s);
                break;
            }
        variants_.erase(it);
    }

    // Under the lock: a folder that is gone, renamed or no longer watched.
    void Vanished(const std::string& folder) {
        auto range = spellings_.equal_range(folder);
        for (auto s = range.first; s != range.second; ++s) variants_.erase(s->second);
        spellings_.erase(range.first, range.second);
        Drop(folder);
    }

    // Under the lock: applies every change that the watches reported.
    void TakeEvents() {
        if (events_ < 0) return;
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            ssize_t n = ::read(events_, buffer, sizeof buffer);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                return;
            }
            // A read that leaves room for another event took all there were.
            bool more = static_cast<size_t>(n) + sizeof(struct inotify_event) + NAME_MAX + 1 > sizeof buffer;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    // Changes were lost: nothing cached can be trusted.
                    ClearLocked();
                    return;
                }
                Apply(*event);
            }
            if (!more) return;
        }
    }

    void Apply(const struct inotify_event& event) {
        auto users = watched_.find(event.wd);
        if (users == watched_.end()) return;
        const std::set<std::string> folders = users->second;
        for (const std::string& path : folders) {
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                Vanished(path);
                continue;
            }
            auto it = folders_.find(path);
            if (it == folders_.end() || event.len == 0) continue;
            std::string name(event.name, ::strnlen(event.name, event.len));
            size_t before = it->second.names.size();
            const bool gone = (event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
            // An exchange of two names reports a move of each, the second
            // taking away the name the first brought: a move's name is there
            // when the disk says so.
            const bool added = (event.mask & (IN_MOVED_FROM | IN_MOVED_TO)) ? EntryExists(Join(path, name)) : !gone;
            it->second.Change(added, name);
            names_ += it->second.names.size() - before;
            // A folder of that name is not where it was any more.
            if (gone && (event.mask & IN_ISDIR)) Vanished(Join(path, name));
        }
    }

    void ClearLocked() {
        folders_.clear();
        names_ = 0;
        variants_.clear();
        spellings_.clear();
        watched_.clear();
        if (events_ >= 0) ::close(events_);  // drops every watch
        events_ = -1;
        ++generation_;
    }

    std::mutex mutex_;
    std::unordered_map<std::string, Folder> folders_;
    size_t names_ = 0;
    std::unordered_map<std::string, std::string> variants_;     // spelling -> folder on disk
    std::unordered_multimap<std::string, std::string> spellings_;  // folder on disk -> spellings
    int events_ = -1;                                            // the inotify instance
    bool eventsFailed_ = false;
    uint64_t generation_ = 0;  // counts the clearings, which end every read begun before
    std::unordered_map<int, std::set<std::string>> watched_;  // watch -> the folders it serves
};

Cache& TheCache() {
    static Cache* cache = new Cache;  // used by threads that may run during exit
    return *cache;
}

}  // namespace

std::string Match(const std::string& folder, const std::string& name, bool refresh, bool* exact) {
    return TheCache().Match(folder, name, refresh, exact);
}

bool KnownFolder(const std::string& folder, std::string& actual) { return TheCache().KnownFolder(folder, actual); }

void NoteVariant(const std::string& folder, const std::string& actual) { TheCache().NoteVariant(folder, actual); }

void Clear() { TheCache().Clear(); }

}  // namespace Qub::FileNameCache
