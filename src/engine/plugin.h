// The engine's plug-in system: plug-in types entered under a kind, a type
// name and identifiers, in the order they were created.
#pragma once

#include <string>
#include <vector>

#include "engine/pstring.h"
#include "engine/reference_count.h"

namespace Qub {

// A UId kept in its text form, letters' case included.
struct UId {
    std::string text;
    bool operator==(const UId& o) const;  // compares without regard to case, as GUIDs do
};

enum class PluginKind { kMaterial, kOneTextureMaterial, kResourceType, kOther };

class Resource;
class ResourceDatabase;
// Makes a resource of a resource type on a name and a database; the new
// object carries one reference, the caller's.
using ResourceFactory = Resource* (*)(const PString& name, ResourceDatabase* database);

// The object a plug-in type carries (a material plug-in); the plug-in system
// holds one reference to it from registration until Clear.
class PluginObject : public ReferenceCount {
protected:
    ~PluginObject() override = default;
};

struct PluginType {
    PluginKind kind;
    PString name;
    UId typeId;
    UId classId;  // the identifier shared by a family of types (resource types)
    ResourceFactory createResource = nullptr;  // resource types that can make their resources
    AutoReference<PluginObject> object = {};   // material types: their plug-in
    // Resource types: the file ending they serve ("im" for "kestro.im");
    // empty: the type name itself.
    PString fileEnding = {};
};

namespace PluginSystem {

void Register(PluginType type);
const std::vector<PluginType>& Types();
// The type with that identifier and name, or null.
const PluginType* LookupPluginType(const UId& id, const PString& name);
// The first type of that kind and name, or null.
const PluginType* FindPluginType(PluginKind kind, const PString& name);
void Clear();

}  // namespace PluginSystem
}  // namespace Qub
