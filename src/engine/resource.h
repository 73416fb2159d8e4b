// The engine's resources: named items of a resource database (a texture, a
// mesh) that their resource type makes and that load on their first lock.
//
// Contract for resource classes: derive from Resource, load in Load() from
// FilePath() inside the database's subst, finish in LoadComplete(), and
// enter a factory for the type in the plug-in system
// (PluginType::createResource). The database picks the type by the ending
// of the file name that the type serves ("body.im" is of type "kestro.im",
// "body.convert-tex.txt" of type "convert-tex.txt"; see FindResourceType).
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

    // Loads the resource when it is not loaded (Load, then LoadComplete, on
    // the calling thread) and takes one lock. kResourceOk when usable; else
    // the failing step's code and no lock.
    int Lock();
    // Gives back one lock taken by a successful Lock.
    void Unlock();
    bool IsLoaded() const;
    int32_t LockCount() const;

    const PString& Name() const { return name_; }
    // How soon the resource is wanted; what it makes inherits it.
    float GetPriority() const { return priority_; }
    void SetPriority(float priority) { priority_ = priority; }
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
    // Reads the resource from its text form: Lock calls it instead of Load
    // when the resource's file ends in ".txt". The text form of most types
    // is their only form, so this reads it as Load does.
    virtual int LoadTxt() { return Load(); }
    // Completes a successful Load (the engine's LoadComplete); kResourceOk
    // when the resource is usable.
    virtual int LoadComplete() { return kResourceOk; }

private:
    friend class ResourceDatabase;

    PString name_;
    ResourceDatabase* database_;
    std::string filePath_;
    std::string key_;  // the database's key of the resource
    std::atomic<int32_t> refs_{1};
    float priority_ = 0;
    mutable std::mutex mutex_;
    bool loaded_ = false;
    int32_t locks_ = 0;
};

}  // namespace Qub
