// Mesh holders: a mesh that a configuration names, loaded through the current
// asset's archive database, with its attachment points and skeleton copied
// into lists, the textures of its materials checked and animations loaded
// onto it. MeshData holds indexed meshes (and accepts progressive ones
// without loading them), LODMeshData LOD meshes. A holder is a particle, so
// that it can hang in the DataManager's scene. Loads run on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "config/message_format.h"
#include "engine/particle.h"
#include "engine/pstring.h"
#include "validation/mesh_services.h"

namespace Qub {
class RenderKernel;
}

namespace VeskLib {

class Container;

struct AnimationRecord {
    Qub::PString name;
    uint32_t value = 0;  // taken from the animation modifier made for it
};

class MeshData : public Qub::Particle {
public:
    MeshData();
    ~MeshData() override;

    // The render kernel whose texture manager the holders look textures up
    // with (not owned; none: no texture is found).
    static void SetRenderKernel(Qub::RenderKernel* kernel);
    static Qub::RenderKernel* GetRenderKernel();

    // Loads the mesh of that name. Findings go to the owner as container
    // errors; without an owner only those the mesh itself causes are reported
    // (without owner). False leaves the holder empty.
    virtual bool Load(const Qub::PString& name, Container* owner);
    // The instance's geometry chunk counts summed (0 without an instance).
    virtual int32_t SumChunkCounts() const;

    int32_t GetAttachmentCount() const { return static_cast<int32_t>(attachments_.size()); }
    int32_t GetBoneCount() const { return static_cast<int32_t>(bones_.size()); }
    const std::vector<AttachmentRecord>& GetAttachments() const { return attachments_; }
    const std::vector<BoneRecord>& GetBones() const { return bones_; }
    const std::vector<AnimationRecord>& GetAnimations() const { return animations_; }
    MeshInstance* GetInstance() const { return instance_.get(); }
    // Whether the loaded mesh has a particle of that name (its attachment points).
    bool FindByName(const Qub::PString& name) const;

    // Loads an animation file onto the loaded mesh; false, with a finding,
    // when there is no mesh or the animator refuses the file.
    bool LoadAnimation(const Qub::PString& name);
    // Set by a successful load once the animator exists.
    bool AcceptsAnimations() const { return skeleton_; }

    const Qub::PString& GetMeshName() const { return meshName_; }
    const Qub::PString& GetMeshLabel() const { return meshLabel_; }
    Container* GetOwner() const { return owner_; }
    // Only the current holder of the DataManager is shown.
    bool IsShown() const { return (GetFlags() & kFlagShown) != 0; }
    void SetShown(bool shown);
    // Refreshes the instance's lighting.
    void SetLighting(bool force);

protected:
    explicit MeshData(bool lod);
    // The load on the main thread; the argument is the caller's bool result.
    void LoadJob(void* result);
    void AnimationJob(void* result);

private:
    bool LoadMesh();
    void ReportOwnedOnly(int message, const Qub::PString& argument);
    void Report(int message, std::initializer_list<TextArg> args);
    void CopyAttachments(const MeshDefinitionInfo& definition);
    void CheckTextures(const MeshDefinitionInfo& definition);
    void CollectBones(const MeshDefinitionInfo& definition);

    const bool lod_;
    std::unique_ptr<MeshInstance> instance_;
    Qub::PString meshName_;
    Qub::PString animationName_;
    Qub::PString meshLabel_;
    std::vector<AttachmentRecord> attachments_;
    std::vector<BoneRecord> bones_;
    std::vector<AnimationRecord> animations_;
    std::unique_ptr<MeshAnimator> animator_;
    Container* owner_ = nullptr;
    bool skeleton_ = false;
};

// The instance must be a LOD instance; a holder of another instance fails to load.
class LODMeshData : public MeshData {
public:
    LODMeshData();
};

}  // namespace VeskLib
