// The engine's resources: named items of a resource database (a texture, a
// mesh) that their resource type makes and that load on their first lock.
//
// Contract for resource classes: derive from Resource, load in Load() from
// FilePath() inside the database's subst, and enter a factory for the type
// name in the plug-in system (PluginType::createResource). The database
// picks the type by the ending of the file name ("body.convert-tex.txt" is
// of type "convert-tex.txt").
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/pstring.h"

namespace Qub {

class ResourceDatabase;

enum ResourceResult : int { kResourceOk = 0, kResourceFailed = 1 };

class Resource {
public:
    Resource(const PString& name, ResourceDatabase* database);
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    // Reference counting as Qub::ReferenceCount (a new resource holds one).
    // The last release takes the resource out of its database and deletes it.
    void AddReference();
    // True when this released the last reference.
    bool ReleaseReference();

    // Loads the resource when it is not loaded (Load on the calling thread)
    // and takes one lock. kResourceOk when usable; else Load's code and no lock.
    int Lock();
    // Gives back one lock taken by a successful Lock.
    void Unlock();
    bool IsLoaded() const;
    int32_t LockCount() const;

    const PString& Name() const { return name_; }
    ResourceDatabase* Database() const { return database_; }
    // The subst the resource's file lies in: its database's name ("" without one).
    const PString& Subst() const;
    // The resource's file inside Subst(), as the database found it.
    const std::string& FilePath() const { return filePath_; }

protected:
    virtual ~Resource();
    // Reads the resource; kResourceOk when it is usable. Called under the
    // resource's lock, so one resource never loads twice at once.
    virtual int Load() = 0;

private:
    friend class ResourceDatabase;

    PString name_;
    ResourceDatabase* database_;
    std::string filePath_;
    std::string key_;  // the database's key of the resource
    std::atomic<int32_t> refs_{1};
    mutable std::mutex mutex_;
    bool loaded_ = false;
    int32_t locks_ = 0;
};

}  // namespace Qub
