/*
 * Gathers the module's plug-ins once per process and keeps a mutex-guarded list of the living
 * caches, which enter and leave it in their constructor and destructor.
 */
#include "engine/resource_system.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/plugin.h"

namespace Qub {

namespace {

struct CacheList {
    std::mutex mutex;
    std::vector<ResourceCache*> caches;
};

CacheList& Caches() {
    // Never destroyed: caches of static objects may go after main.
    static CacheList* list = new CacheList;
    return *list;
}

bool HasResourceTypes() {
    for (const PluginType& type : PluginSystem::Types())
        if (type.createResource) return true;
    return false;
}

}  // namespace

void CollectModulePlugins() {
    static std::once_flag once;
    // The once flag is spent even when types were already there, so clearing the plug-in system
    // later does not bring the module's types back. The entry must not lead back here, for
    // instance through FindResourceType.
    std::call_once(once, [] {
        if (HasResourceTypes()) return;
        using Entry = void (*)();
        if (auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, "QubGetPlugins"))) entry();
    });
}

ResourceCache::ResourceCache() {
    std::lock_guard<std::mutex> hold(Caches().mutex);
    Caches().caches.push_back(this);
}

ResourceCache::~ResourceCache() {
    std::lock_guard<std::mutex> hold(Caches().mutex);
    std::vector<ResourceCache*>& caches = Caches().caches;
    // The constructor entered this cache, so find cannot return end, which erase would not accept.
    caches.erase(std::find(caches.begin(), caches.end(), this));
}

void ResourceSystem::DumpUnusedResourcesFromCache() {
    // Held during the whole walk, so a DumpUnused must not create or destroy a cache.
    std::lock_guard<std::mutex> hold(Caches().mutex);
    for (ResourceCache* cache : Caches().caches) cache->DumpUnused();
}

bool ResourceSystem::Init(const Options&) {
    CollectModulePlugins();
    initialised_ = true;
    return true;
}

}  // namespace Qub
