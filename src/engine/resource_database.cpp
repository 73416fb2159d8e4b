/*
 * Keeps the resources of one subst in a map by normalised name. Get looks there first, then tries
 * the name and its ".txt" form as files, has FindResourceType choose the factory, and enters what
 * that makes. The map holds no reference of its own, so the last release must take the entry out,
 * which ReleaseResource does under the same mutex.
 */
#include "engine/resource_database.h"

#include <strings.h>

#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/plugin.h"
#include "engine/resource_system.h"

namespace Qub {

namespace {

std::string Key(const std::string& name) {
    std::string key = ToSystemSeparators(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// For "body.im" and "im", at is 7 - 2 = 5 and the dot is looked for at index 4. The size check
// keeps at above 0, so at - 1 cannot wrap.
bool EndsWithType(const std::string& fileName, const std::string_view type) {
    if (type.empty() || fileName.size() <= type.size()) return false;
    size_t at = fileName.size() - type.size();
    return fileName[at - 1] == '.' && strncasecmp(fileName.c_str() + at, type.data(), type.size()) == 0;
}

}  // namespace

const PluginType* FindResourceType(const std::string& fileName) {
    CollectModulePlugins();
    const PluginType* best = nullptr;
    size_t bestLength = 0;
    for (const PluginType& type : PluginSystem::Types()) {
        const PString& ending = type.fileEnding.IsEmpty() ? type.name : type.fileEnding;
        if (!type.createResource || !EndsWithType(fileName, ending.View())) continue;
        // Strictly longer, so among equal endings the first in Types() stays.
        if (!best || ending.Size() > bestLength) {
            best = &type;
            bestLength = ending.Size();
        }
    }
    return best;
}

ResourceDatabase::~ResourceDatabase() {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto& [key, resource] : resources_) resource->database_ = nullptr;
}

Resource* ResourceDatabase::Get(const std::string& name, int flags) {
    if (name.empty() || Path::IsAbsolute(name) || Path::ClimbsOut(name)) return nullptr;
    std::string key = Key(name);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = resources_.find(key);
        if (it != resources_.end()) {
            it->second->AddReference();
            return it->second;
        }
    }
    if (!(flags & kGetCreate)) return nullptr;

    // Made outside the lock: a factory may take time. The first of two
    // racing makers wins; the other's resource is dropped.
    for (const std::string& file : {name, name + ".txt"}) {
        std::string real;
        if (!File::SubstPath(name_.c_str(), file, real) || File::Exists(real) != 0 || File::IsFolder(real)) continue;
        const PluginType* type = FindResourceType(Path::FileName(file));
        if (!type) continue;
        Resource* made = type->createResource(PString(name), this);
        if (!made) return nullptr;
        // Set before the resource enters the map, where other threads can find it; ReleaseResource
        // later erases by key_.
        made->filePath_ = file;
        made->key_ = key;
        std::lock_guard<std::mutex> hold(mutex_);
        auto [it, inserted] = resources_.emplace(key, made);
        if (!inserted) {
            // Detached first: a release through ReleaseResource would lock mutex_ a second time
            // and erase the winner's entry, which has the same key.
            made->database_ = nullptr;
            made->ReleaseReference();
            it->second->AddReference();
        }
        return it->second;
    }
    return nullptr;
}

size_t ResourceDatabase::HeldCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return resources_.size();
}

bool ResourceDatabase::ReleaseResource(Resource* resource) {
    {
        // The count falls under the mutex that Get holds while it adds a reference, so Get cannot
        // revive a resource that has reached zero.
        std::lock_guard<std::mutex> hold(mutex_);
        if (resource->refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
        resources_.erase(resource->key_);
        resource->database_ = nullptr;
    }
    // Deleted with the mutex free, since a destructor may release other resources of this
    // database.
    delete resource;
    return true;
}

}  // namespace Qub
