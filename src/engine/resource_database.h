// The engine's resource database: the resources of one subst (a named root,
// see Qub::File::Subst). It makes a resource from its file on request, by the
// resource type registered for the file's ending, and shares it while anyone
// holds a reference.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/plugin.h"
#include "engine/pstring.h"
#include "engine/resource.h"

namespace Qub {

class ResourceDatabase {
public:
    // Flags of Get.
    enum GetFlags : int {
        kGetCreate = 2,  // make the resource from its file when the database does not hold it
    };

    // name is the subst the database reads from.
    explicit ResourceDatabase(PString name) : name_(std::move(name)) {}
    // Resources still held by someone are detached and live on without it.
    virtual ~ResourceDatabase();
    ResourceDatabase(const ResourceDatabase&) = delete;
    ResourceDatabase& operator=(const ResourceDatabase&) = delete;

    const PString& Name() const { return name_; }

    // The resource of that name, with one reference for the caller; null when
    // there is none. A resource's file is its name, or its name + ".txt" (the
    // text form), whichever exists first; its type is FindResourceType's.
    // Names are matched without regard to case and separator; a name that is
    // absolute or climbs out of the subst finds nothing.
    Resource* Get(const std::string& name, int flags);
    // Resources held at this moment.
    size_t HeldCount() const;

private:
    friend class Resource;
    bool ReleaseResource(Resource* resource);

    PString name_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Resource*> resources_;
};

// The resource type that makes resources of the file, or null: of the types
// with a factory, the one whose file ending (PluginType::fileEnding, or its
// name) is the longest that fileName ends in after a ".". The
// first look-up collects the program module's plug-ins ("QubGetPlugins")
// when the plug-in system holds no resource type yet.
const PluginType* FindResourceType(const std::string& fileName);

}  // namespace Qub
