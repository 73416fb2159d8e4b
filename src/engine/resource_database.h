// The engine's resource database: the resources found under one named root.
// The resource system that would fill it is not part of this program; the
// database only carries its name for the classes built on it.
#pragma once

#include "engine/pstring.h"

namespace Qub {

class ResourceDatabase {
public:
    explicit ResourceDatabase(PString name) : name_(std::move(name)) {}
    virtual ~ResourceDatabase() = default;
    ResourceDatabase(const ResourceDatabase&) = delete;
    ResourceDatabase& operator=(const ResourceDatabase&) = delete;

    const PString& Name() const { return name_; }

private:
    PString name_;
};

}  // namespace Qub
