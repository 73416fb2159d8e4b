#include "engine/resource_system.h"

#include <dlfcn.h>

#include <mutex>

#include "engine/plugin.h"

namespace Qub {

namespace {

bool HasResourceTypes() {
    for (const PluginType& type : PluginSystem::Types())
        if (type.createResource) return true;
    return false;
}

}  // namespace

void CollectModulePlugins() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (HasResourceTypes()) return;
        using Entry = void (*)();
        if (auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, "QubGetPlugins"))) entry();
    });
}

bool ResourceSystem::Init(const Options&) {
    CollectModulePlugins();
    initialised_ = true;
    return true;
}

}  // namespace Qub
