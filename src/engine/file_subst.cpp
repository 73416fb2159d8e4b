// The subst table: named roots of the file system.
#include <map>
#include <mutex>

#include "engine/file.h"
#include "engine/file_path.h"

namespace Qub {

namespace {

struct SubstTarget {
    std::string target;  // '/' separators, no trailing separator
    bool archive;
    bool flag;
};

struct SubstTable {
    std::mutex mutex;
    std::map<std::string, SubstTarget> substs;
};

SubstTable& Table() {
    static SubstTable* table = new SubstTable;  // substs may be released during exit
    return *table;
}

// Substs are named like folders: '\' and '/' alike, case ignored, no outer separators.
std::string SubstKey(const std::string& name) {
    // Both ends are stripped after the separators are unified, so "\Builtin\1\" becomes
    // "builtin/1". A name made only of separators ends up empty, which Lookup and Subst both
    // refuse.
    std::string key = ToSystemSeparators(name);
    while (!key.empty() && key.back() == '/') key.pop_back();
    while (!key.empty() && key.front() == '/') key.erase(0, 1);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

bool Lookup(const std::string& subst, SubstTarget& found) {
    std::string key = SubstKey(subst);
    if (key.empty()) return false;
    SubstTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.substs.find(key);
    if (it == table.substs.end()) return false;
    // Copied while the lock is held, because another thread may replace or release the entry as
    // soon as it is dropped.
    found = it->second;
    return true;
}

}  // namespace

bool File::Subst(const std::string& name, const std::string& target, bool flag) {
    std::string key = SubstKey(name);
    if (key.empty()) return false;
    SubstTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    // An empty target releases the name; the answer is false when there was nothing to release.
    if (target.empty()) return table.substs.erase(key) != 0;
    std::string t = ToSystemSeparators(target);
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    // Settled once, here: a folder whose name ends in .qa still counts as a folder. IsFolder runs
    // with the mutex held, so it must not look up a subst, as std::mutex is not recursive.
    bool archive = Path::IsExt(t, "qa") && !IsFolder(t);
    table.substs[key] = SubstTarget{t, archive, flag};
    return true;
}

bool File::SubstPath(const std::string& subst, const std::string& path, std::string& realPath) {
    SubstTarget found;
    // An archive has no folder to join a path to, so it fails like an unknown name and realPath
    // stays as it was.
    if (!Lookup(subst, found) || found.archive) return false;
    realPath = Path::Join(found.target, ToSystemSeparators(path));
    return true;
}

bool File::IsSubst(const std::string& subst) {
    SubstTarget found;
    return Lookup(subst, found);
}

bool File::IsArchiveSubst(const std::string& subst) {
    SubstTarget found;
    return Lookup(subst, found) && found.archive;
}

}  // namespace Qub
