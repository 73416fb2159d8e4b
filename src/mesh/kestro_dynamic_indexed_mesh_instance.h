// The instance of an indexed mesh whose vertices follow a skeleton: a plain
// instance with an influence mesh that brings its chunks into the current
// pose before each draw. Its chunks are its own (never the definition's), so
// its bone matrices and skinned positions touch no other instance.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/kestro_indexed_mesh_instance.h"
#include "mesh/kestro_influence_mesh.h"

class KestroDynamicIndexedMeshInstance : public KestroIndexedMeshInstance, public KestroInfluenceMesh {
public:
    static constexpr int kId = 18;

    explicit KestroDynamicIndexedMeshInstance(Qub::RenderKernel* kernel) : KestroIndexedMeshInstance(kernel) {}

    // The set-up of a new skinned instance of a resource: private chunks,
    // the bones, and a clone of the skeleton bound to them.
    void SetUpSkinnedFromResource(KestroGeometryBaseResource& resource, const KestroIndexedMeshDefinition& definition);

    int GetID() const override { return kId; }
    // A skinned clone that draws with its own skeleton.
    std::unique_ptr<Qub::Particle> CreateInstance() const override;
    void Render(Qub::Display& display, Qub::Viewport& viewport, Qub::Matrix4& matrix) override;
    void RenderChunksDirect(Qub::Display& display, Qub::Viewport& viewport, const Qub::Matrix4& matrix,
                            bool lit) override;

    // Merges a skinned chunk of another skinned mesh (its influences in
    // source, under sourceChunk) as a new chunk; false, the instance
    // unchanged, when the chunk's kind (software or hardware skinned) is not
    // that of the first chunk or its bones cannot be mapped.
    bool AddSkinnedChunk(Qub::GeometryChunk* chunk, Qub::Material* material, KestroInfluenceMesh& source,
                         uint32_t sourceChunk);
    // Appends such a chunk's geometry to chunk index.
    bool AppendSkinnedChunk(const Qub::GeometryChunk& chunk, uint32_t index, KestroInfluenceMesh& source,
                            uint32_t sourceChunk);

private:
    // Replaces every chunk still shared with another instance or the
    // definition by a copy of its own (vertex data included for software
    // skinning).
    void MakeChunksPrivate();
    bool IsSoftwareKind(const Qub::GeometryChunk& chunk) const;
    bool KindMatches(const Qub::GeometryChunk& chunk) const;
    // Replaces the source's bone numbers of the list by this chunk's matrix
    // slots of this mesh's bones of the same names.
    bool MapInfluenceMatrices(KestroInfluenceMesh& source, Qub::GeometryChunk& chunk, std::vector<int>& list,
                              bool reset);
    bool RemapBlendIndices(uint32_t firstVertex, Qub::GeometryChunk& chunk, const std::vector<int>& slots);
    bool CopyInfluences(KestroInfluenceMesh& source, uint32_t sourceChunk, uint32_t newChunk, uint32_t offset,
                        bool append);
};
