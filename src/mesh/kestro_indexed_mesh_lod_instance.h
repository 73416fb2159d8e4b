// The scene objects of a LOD mesh. Each cull measures the instance against
// the camera (the engine's object LOD), draws the level the measure
// selects, and hides the listed attachments beyond the attachment cut-off;
// beyond the render cut-off it is not drawn at all (a cut-off of 0 never
// cuts). One level, the "collision" level when there is one, else the
// coarsest distance level, stays in the indexed instance's chunk fields for
// ray tests and for callers that select a level themselves (SetLODLevel).
// The skinned variant keeps per-level influences, stops skinning beyond the
// animation cut-off and skins its animated named levels even when they are
// not drawn. Levels are the instance's own copies of the definition's
// records, sharing their chunks until a change needs private ones.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/object_lod.h"
#include "mesh/kestro_indexed_mesh_instance.h"
#include "mesh/kestro_indexed_mesh_lod_definition.h"
#include "mesh/kestro_influence_mesh.h"

class KestroIndexedMeshLODInstance : public KestroIndexedMeshInstance, public Qub::ObjectLOD {
public:
    static constexpr int kId = 21;

    explicit KestroIndexedMeshLODInstance(Qub::RenderKernel* kernel) : KestroIndexedMeshInstance(kernel) {}

    // The set-up of a new instance of a resource: its levels, skeleton,
    // attachment points and the attachments it hides.
    void SetUpLODFromResource(KestroGeometryBaseResource& resource, const KestroIndexedMeshLODDefinition& definition);

    int GetID() const override { return kId; }
    // A clone at the same current level, with the same cut-offs.
    std::unique_ptr<Qub::Particle> CreateInstance() const override;
    void Cull(Qub::ViewPoint& viewPoint, const Qub::Matrix4& matrix) override;
    void Render(Qub::Display& display, Qub::Viewport& viewport, Qub::Matrix4& matrix) override;
    void RenderChunksDirect(Qub::Display& display, Qub::Viewport& viewport, const Qub::Matrix4& matrix,
                            bool lit) override;
    // The opacity of every distance level's chunks.
    void SetOpacity(float opacity) override;
    // The private array is the current level's as well.
    void UnshareChunkArray() override;
    void UnshareMaterialArray() override;
    bool AddChunk(Qub::GeometryChunk*, Qub::Material*) override { return false; }
    bool AppendToChunk(const Qub::GeometryChunk&, uint32_t) override { return false; }
    // Only stored: the bounding volume stays the mesh's.
    void SetScale(const Qub::Vector3& scale) override { scale_ = scale; }
    // Marks every level for relighting as well.
    void SetUpdateLighting(bool update) override;
    // The current level's lighting, when it is pending or force is true.
    void UpdateLighting(Qub::Display& display, Qub::Viewport& viewport, const Qub::Matrix4& matrix,
                        bool force) override;
    void UpdateLevelLighting(Qub::Display& display, Qub::Viewport& viewport, const Qub::Matrix4& matrix,
                             uint32_t level, bool force);
    void UpdateAllLevelLighting(Qub::Display& display, Qub::Viewport& viewport, const Qub::Matrix4& matrix,
                                bool distanceLevelsOnly, bool force);

    // Makes level n the current one; ignored for a level past the levels.
    void SetLODLevel(uint32_t n);
    uint32_t GetLODLevelCount() const { return levels_ ? static_cast<uint32_t>(levels_->size()) : 0; }
    uint32_t GetCurrentLevel() const { return currentLevel_; }
    uint32_t GetDrawLevel() const { return drawLevel_; }
    // The level of that name (the very string; lower case for text-built meshes), or -1.
    int32_t FindNamedLevel(const Qub::PString& name) const;
    const LODLevel& GetLevel(uint32_t n) const { return (*levels_)[n]; }
    uint32_t GetPendingLightingCount() const { return pendingLightingCount_; }
    float GetRenderCutOff() const { return renderCutOff_; }
    float GetAttachmentCutOff() const { return attachmentCutOff_; }
    const std::vector<Qub::Particle*>& GetCullAttachments() const { return cullAttachments_; }

protected:
    void InitFromLODDefinition(const KestroIndexedMeshLODDefinition& definition);
    // The clone steps shared with the skinned variant.
    void InitLODClone(KestroIndexedMeshLODInstance& clone) const;
    // Level i's chunks that keep per-instance data (every chunk with every)
    // replaced by copies of their own; skinned ones keep their own positions.
    void MakeLevelChunksPrivate(uint32_t i, bool every);

    std::shared_ptr<const std::vector<NamedLevel>> namedLevels_;
    std::shared_ptr<std::vector<LODLevel>> levels_;
    uint32_t currentLevel_ = 0;
    uint32_t drawLevel_ = 0;

private:
    // The particles below the instance of those names.
    std::vector<Qub::Particle*> FindParticles(const std::vector<Qub::PString>& names) const;

    std::vector<uint8_t> levelLightingPending_;
    uint32_t pendingLightingCount_ = 0;
    float renderCutOff_ = 0;
    float attachmentCutOff_ = 0;
    std::vector<Qub::Particle*> cullAttachments_;
};

class KestroDynamicIndexedMeshLODInstance : public KestroIndexedMeshLODInstance, public KestroInfluenceMesh {
public:
    static constexpr int kId = 22;

    explicit KestroDynamicIndexedMeshLODInstance(Qub::RenderKernel* kernel) : KestroIndexedMeshLODInstance(kernel) {}

    // The set-up of a new skinned instance: every level's chunks its own,
    // the bones with their influences per level, a clone of the skeleton.
    void SetUpSkinnedLODFromResource(KestroGeometryBaseResource& resource,
                                     const KestroIndexedMeshLODDefinition& definition);

    int GetID() const override { return kId; }
    std::unique_ptr<Qub::Particle> CreateInstance() const override;
    void Render(Qub::Display& display, Qub::Viewport& viewport, Qub::Matrix4& matrix) override;
    void RenderChunksDirect(Qub::Display& display, Qub::Viewport& viewport, const Qub::Matrix4& matrix,
                            bool lit) override;
    // Skins the drawn level and the animated ones, unless the instance is
    // beyond the animation cut-off (it skins once more after crossing it).
    void UpdateLODSkin(uint32_t frameNumber);
    // Level skinned even when not drawn; false for a level past the levels.
    bool AddAnimatedLevel(uint32_t level);
    bool IsAnimating() const { return skinFlags_ & kAnimating; }

private:
    enum SkinFlags : uint8_t { kSkinNext = 1, kAnimating = 2 };
    // Shows or hides the bone particles ("b." children) and their descendants.
    void SetBoneParticleFlags(bool shown);
    // Every level's chunks the instance's own (positions too in software).
    void MakeEveryLevelPrivate();

    std::vector<uint32_t> animatedLevels_;
    float animationCutOff_ = 0;
    uint8_t skinFlags_ = kSkinNext | kAnimating;
};
