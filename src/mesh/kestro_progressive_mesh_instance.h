// The scene objects of a progressive mesh: an indexed mesh instance whose
// detail control (the engine's scalable detail) sets how many faces it
// shows. It edits its own copies of the index arrays and counters, undoing
// steps to remove faces and applying them again to restore them; the vertex
// data stays shared with the definition. The skinned variant also follows a
// skeleton (always on the processor).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/scalable_detail.h"
#include "mesh/kestro_indexed_mesh_instance.h"
#include "mesh/kestro_influence_mesh.h"

class KestroProgressiveMeshDefinition;

class KestroProgressiveMeshInstance : public KestroIndexedMeshInstance, public Qub::ScalableDetail {
public:
    static constexpr int kId = 19;

    explicit KestroProgressiveMeshInstance(Qub::RenderKernel* kernel) : KestroIndexedMeshInstance(kernel) {}

    // The set-up of a new instance of a resource, at full detail.
    void SetUpProgressiveFromResource(KestroGeometryBaseResource& resource,
                                      const KestroProgressiveMeshDefinition& definition);

    int GetID() const override { return kId; }
    // A clone at this instance's detail, with index arrays of its own.
    std::unique_ptr<Qub::Particle> CreateInstance() const override;
    // Private index arrays and counters, all steps applied.
    void InitFromDefinition(const KestroIndexedMeshDefinition& definition) override;
    bool AddChunk(Qub::GeometryChunk*, Qub::Material*) override { return false; }
    bool AppendToChunk(const Qub::GeometryChunk&, uint32_t) override { return false; }
    // The step applied last (0 when the mesh has no steps).
    uint32_t GetStepIndex() const { return recordIndex_; }

protected:
    void IncreaseDetail(uint32_t target) override;
    void DecreaseDetail(uint32_t target) override;
    // The clone steps shared with the skinned variant.
    void InitProgressiveClone(KestroProgressiveMeshInstance& clone) const;

    const KestroProgressiveMeshDefinition* definition_ = nullptr;

private:
    // Adds (apply) or takes away (undo) the edits of step s.
    void ChangeStep(uint32_t s, bool apply);
    void UnshareIndexArrays();
};

class KestroDynamicProgressiveMeshInstance : public KestroProgressiveMeshInstance, public KestroInfluenceMesh {
public:
    static constexpr int kId = 20;

    explicit KestroDynamicProgressiveMeshInstance(Qub::RenderKernel* kernel) : KestroProgressiveMeshInstance(kernel) {}

    // The set-up of a new skinned instance: its chunks' positions its own,
    // the bones, and a clone of the skeleton bound to them.
    void SetUpSkinnedFromResource(KestroGeometryBaseResource& resource,
                                  const KestroProgressiveMeshDefinition& definition);

    int GetID() const override { return kId; }
    std::unique_ptr<Qub::Particle> CreateInstance() const override;
    void Render(Qub::Display& display, Qub::Viewport& viewport, Qub::Matrix4& matrix) override;
    void RenderChunksDirect(Qub::Display& display, Qub::Viewport& viewport, const Qub::Matrix4& matrix,
                            bool lit) override;

private:
    // Skinned positions are written into the chunks: each keeps its own.
    void MakeVerticesPrivate();
};
