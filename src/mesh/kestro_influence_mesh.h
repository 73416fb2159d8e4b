// The skinning part of the skinned mesh instances: the mesh's bones, bound
// to the skeleton particles that move them, and once per displayed frame
// the geometry brought into the current pose: in hardware, one skinning
// matrix per bone (inverse bind pose x current pose) that the chunks' vertex
// programs blend; in software, every vertex position recomputed from the
// bones that move it. The chunks handed in must be the instance's own.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/geometry_chunk.h"
#include "engine/matrix.h"
#include "engine/particle.h"
#include "engine/reference_count.h"
#include "mesh/kestro_indexed_mesh_lod_definition.h"
#include "mesh/mesh_types.h"

struct VertexInfluence {
    uint32_t vertex = 0;
    float weight = 0;
    Qub::Vector3 offset;  // the vertex position in the bone's space
};

// The vertices of one chunk that one bone moves.
struct InfluenceList {
    uint32_t chunk = 0;
    std::vector<VertexInfluence> records;
};

// One level of detail of one bone; a hardware level keeps no lists.
struct InfluenceLevel {
    bool hardware = false;
    std::vector<InfluenceList> lists;
};

struct InfluenceBone {
    Qub::PString name;
    Qub::PString parentName;  // empty for the root
    Qub::Matrix4 transform;   // after a hardware update: the skinning matrix
    Qub::Matrix4 bindInverse;
    const Qub::Particle* particle = nullptr;  // the skeleton particle of the same name
    std::vector<InfluenceLevel> levels;
    Qub::Quaternion restOrientation;
    Qub::Vector3 restPosition;
    std::vector<InfluenceBone*> children;
};

class KestroInfluenceMesh {
public:
    KestroInfluenceMesh() = default;
    virtual ~KestroInfluenceMesh() = default;
    KestroInfluenceMesh(const KestroInfluenceMesh&) = delete;
    KestroInfluenceMesh& operator=(const KestroInfluenceMesh&) = delete;

    // Finds each bone's particle below the skeleton (or the skeleton itself)
    // and takes the skeleton's present pose as the bind pose.
    virtual void BindSkeleton(const Qub::Particle* skeleton);
    // Software levels: every position of the chunks set to zero.
    virtual void ClearSkinnedPositions(uint32_t chunkCount, const Qub::AutoReferenceArray<Qub::GeometryChunk>& chunks,
                                       uint32_t level);
    // Brings the level into the pose, once per frame number (0: always).
    virtual void UpdateSkin(uint32_t chunkCount, const Qub::AutoReferenceArray<Qub::GeometryChunk>& chunks,
                            uint32_t frameNumber, uint32_t level);
    // One level per bone: in hardware, the chunks get the bones' matrices;
    // in software, the bones keep copies of the definition's influences.
    virtual void InitFromBones(const std::vector<InfluenceDefinition>& definitions, bool hardware,
                               uint32_t chunkCount, const Qub::AutoReferenceArray<Qub::GeometryChunk>& chunks);
    // One level per level of detail, each bone's influences of that level
    // (sets[bone][level]); hardware levels' chunks get the bones' matrices.
    virtual void InitFromLevels(const std::vector<InfluenceDefinition>& definitions,
                                const std::vector<std::vector<InfluenceSet>>& sets, const std::vector<LODLevel>& levels);
    // The bone without a parent name (the first such bone); null without bones.
    virtual const InfluenceBone* GetRootBone() const { return root_; }

    // Hands every chunk the address of every bone's matrix; the bones stay
    // where they are while the chunks are drawn.
    void AssignBoneMatrices(uint32_t chunkCount, const Qub::AutoReferenceArray<Qub::GeometryChunk>& chunks);
    void AssignBoneMatrices(Qub::GeometryChunk& chunk);
    // A deep copy of another's bones, to be bound to a skeleton of its own.
    void CopyFrom(const KestroInfluenceMesh& other);
    const std::vector<InfluenceBone>& GetBones() const { return bones_; }
    std::vector<InfluenceBone>& Bones() { return bones_; }
    // The level's hardware flag (read from the first bone); false without bones.
    bool IsHardwareLevel(uint32_t level) const;
    // This mesh's bone of that name, or null.
    InfluenceBone* FindBone(const Qub::PString& name);

protected:
    void LinkBones();
    static void InitBone(InfluenceBone& bone, const InfluenceDefinition& definition);
    void ComputeBindPose(InfluenceBone& bone, const Qub::Matrix4& parent, int depth);
    void ComputeSkinMatrices(InfluenceBone& bone, const Qub::Matrix4& parent, int depth);
    void SkinVertices(InfluenceBone& bone, uint32_t level, const Qub::Matrix4& parent, uint32_t chunkCount,
                      const Qub::AutoReferenceArray<Qub::GeometryChunk>& chunks, int depth);

private:
    std::vector<InfluenceBone> bones_;
    InfluenceBone* root_ = nullptr;
    const Qub::Particle* skeleton_ = nullptr;
    std::vector<uint32_t> lastSkinnedFrame_;  // per level
};
