// What the validation library needs of the mesh and material classes, which
// live above it in the program: finding and locking a mesh resource, making
// an instance of it, reading its definition, animations and the
// process-wide material preload. Start-up registers the implementation;
// with none registered every mesh counts as one that cannot be found.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/pstring.h"
#include "engine/resource_database.h"

namespace VeskLib {

struct AttachmentRecord {
    float orientation[9] = {};  // 3 x 3, row by row
    float position[3] = {};
    Qub::PString name;
};

struct BoneRecord {
    Qub::PString name;
    float position[3] = {};
};

// The parts of a mesh definition that the checks read, as the definition
// holds them after its file was read.
struct MeshDefinitionInfo {
    std::vector<AttachmentRecord> attachmentPoints;
    // The particles of the skeleton below its bone root, in enumeration
    // order; hasSkeleton is false for a mesh without bones.
    bool hasSkeleton = false;
    std::vector<BoneRecord> skeleton;
    // The texture file names the definition failed to set on its materials.
    std::vector<Qub::PString> failedTextures;
    // Per material, the texture file names as the mesh names them.
    std::vector<std::vector<Qub::PString>> materialTextures;
};

// A mesh instance: a particle tree whose attachment points are child
// particles found by name.
class MeshInstance {
public:
    virtual ~MeshInstance() = default;
    // An instance of a LOD mesh (the only kind with more than one level).
    virtual bool IsLOD() const = 0;
    // Sum of the counts of the instance's geometry chunks, at the current
    // LOD level for a LOD instance.
    virtual int32_t SumChunkCounts() const = 0;
    // The levels chosen by distance (the mesh's switch distances); 1 for an
    // indexed mesh.
    virtual int32_t LODLevelCount() const = 0;
    // A level outside the instance's range is ignored.
    virtual void SetLODLevel(int32_t level) = 0;
    virtual bool HasParticle(const Qub::PString& name) const = 0;
    // Recomputes the lighting when its update flag is set or force is true.
    virtual void UpdateLighting(bool force) = 0;
};

// The animator made for a loaded instance, with its skeleton modifier.
class MeshAnimator {
public:
    virtual ~MeshAnimator() = default;
    // Adds the animation file (name lower-cased); the engine's result code:
    // 2, 3 and 4 are refusals, anything else success.
    virtual int32_t Add(const Qub::PString& lowerCaseName) = 0;
    // The value word of an animation modifier made for the name.
    virtual uint32_t AnimationValue(const Qub::PString& name) = 0;
};

// One reference on a mesh resource; the destructor releases it.
class MeshResource {
public:
    enum Kind { kProgressive, kIndexed, kLOD, kOther };

    virtual ~MeshResource() = default;
    virtual Kind GetKind() const = 0;
    // Hands the resource the render kernel, clears its definition options
    // and locks it (the mesh file is read); 0 on success, else the failure code.
    virtual int32_t Lock() = 0;
    virtual void Unlock() = 0;
    // A new instance of the locked resource, or null.
    virtual std::unique_ptr<MeshInstance> CreateMeshInstance() = 0;
    // The definition of the locked resource; valid while an instance lives.
    virtual const MeshDefinitionInfo& GetDefinition() const = 0;
};

class MeshServices {
public:
    virtual ~MeshServices() = default;
    // The resource of the database under the lower-cased name, or null.
    virtual std::unique_ptr<MeshResource> GetMeshResource(Qub::ResourceDatabase* database,
                                                          const std::string& name) = 0;
    // The skeleton modifier and animator for a fresh instance.
    virtual std::unique_ptr<MeshAnimator> CreateAnimator(MeshInstance& instance, Qub::ResourceDatabase* database) = 0;
    // The material types and alpha-blend caches the renderer needs before any
    // mesh loads, and their release; each called once per process.
    virtual void PreloadMaterials() = 0;
    virtual void ReleaseMaterials() = 0;
};

// Not owned; null takes the registration back.
void SetMeshServices(MeshServices* services);
MeshServices* GetMeshServices();

}  // namespace VeskLib
