// The engine's resource system: the process-wide side of resources. Its
// start collects the program module's plug-ins (its material and resource
// types, through the module's "QubGetPlugins"), once per process, so that
// materials and resources can be made from then on; it can make every cache
// of resources drop what nobody else holds.
#pragma once

#include "engine/options.h"

namespace Qub {

// A cache that keeps resources after their last user lets go, so that a
// second load of a name is quick; it belongs to the process's caches while it
// lives. Used on the main thread.
class ResourceCache {
public:
    ResourceCache();
    virtual ~ResourceCache();
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

    // Forgets the resources that nobody but the cache holds.
    virtual void DumpUnused() = 0;
};

class ResourceSystem {
public:
    // True; the module's plug-ins are in the plug-in system afterwards.
    bool Init(const Options& options);
    bool IsInitialised() const { return initialised_; }
    // Every cache of the process forgets the resources only it holds, so
    // that their next load reads them afresh.
    void DumpUnusedResourcesFromCache();

private:
    bool initialised_ = false;
};

// Asks the program module for its plug-ins, once per process, unless the
// plug-in system already holds a resource type; a module without
// "QubGetPlugins" adds nothing.
void CollectModulePlugins();

}  // namespace Qub
