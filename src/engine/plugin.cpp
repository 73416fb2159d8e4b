/*
 * Keeps plug-in types in one process-wide list and finds them by linear search, so the earliest
 * registered match wins. Lookups return pointers into that list's storage; a later Register may
 * move the elements and Clear destroys them, so such pointers must not be kept across either call.
 */
#include "engine/plugin.h"

#include <strings.h>

namespace Qub {

bool UId::operator==(const UId& o) const { return strcasecmp(text.c_str(), o.text.c_str()) == 0; }

namespace PluginSystem {

namespace {
std::vector<PluginType>& Registry() {
    // Built on first use, so registering from another file's static initialiser works in whatever
    // order those run.
    static std::vector<PluginType> types;
    return types;
}
}  // namespace

void Register(PluginType type) { Registry().push_back(std::move(type)); }

const std::vector<PluginType>& Types() { return Registry(); }

const PluginType* LookupPluginType(const UId& id, const PString& name) {
    for (const PluginType& type : Registry())
        if ((type.typeId == id || type.classId == id) && type.name == name) return &type;
    return nullptr;
}

const PluginType* FindPluginType(PluginKind kind, const PString& name) {
    for (const PluginType& type : Registry())
        if (type.kind == kind && type.name == name) return &type;
    return nullptr;
}

void Clear() { Registry().clear(); }

}  // namespace PluginSystem
}  // namespace Qub
