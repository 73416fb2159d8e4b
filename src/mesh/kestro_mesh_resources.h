// The mesh resources: a mesh file of a resource database, loaded on its
// first lock into a definition that the resource owns, and the scene
// objects made from it (CreateMeshInstance). The resource types that make
// them are entered by the plug-in registration ("kestro.im" serves ".im"
// files, "kestro.pm" ".pm" files, "kestro.lm" and "kestro.lm.txt" the LOD
// mesh files and their text descriptions).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/resource.h"
#include "mesh/kestro_indexed_mesh_definition.h"
#include "mesh/kestro_indexed_mesh_instance.h"
#include "mesh/mesh_types.h"

namespace Qub {
class RenderKernel;
}

class KestroGeometryBaseResource : public Qub::Resource {
public:
    // Results of IsAllLoaded besides kResourceOk and kResourceFailed.
    static constexpr int kNotYetComplete = 5;

    KestroGeometryBaseResource(const Qub::PString& name, Qub::ResourceDatabase* database);

    // Not owned; a resource without one loads nothing and makes no instance.
    void SetRenderKernel(Qub::RenderKernel* kernel) { renderKernel_ = kernel; }
    Qub::RenderKernel* GetRenderKernel() const { return renderKernel_; }
    MeshOptions& Options() { return options_; }
    // A chunk material that cannot be made is replaced by one of the
    // manager's default type instead of failing the load.
    void SetAllowMaterialFallback(bool allow) { allowFallback_ = allow; }
    bool AllowsMaterialFallback() const { return allowFallback_; }
    // Decorated names of the materials the last load could not make.
    const std::vector<Qub::PString>& GetMissingMaterials() const { return missingMaterials_; }
    void AddMissingMaterial(const Qub::PString& name) { missingMaterials_.push_back(name); }
    // The name of what owns the resource's materials: its database's subst.
    const Qub::PString& GetOwnerName() const { return Subst(); }
    // The folder of the resource's file inside its subst ("" at the top).
    std::string Folder() const;

    // A new scene object of the loaded mesh, owned by the caller; null
    // without a render kernel or a definition.
    virtual std::unique_ptr<KestroIndexedMeshInstance> CreateMeshInstance() = 0;
    // The definition of the last successful load; null before and after a failed one.
    KestroIndexedMeshDefinition* GetDefinition() const { return definition_.get(); }
    // Forgets the missing-material list.
    void ReleaseCache() { missingMaterials_.clear(); }
    // Whether every texture of the materials has loaded; false at the first
    // that failed.
    bool LoadAll();
    // kResourceOk when loaded with every texture, kNotYetComplete while a
    // material waits for its textures, kResourceFailed when one failed.
    int IsAllLoaded() const;
    virtual uint32_t CalculateDataSize() const;

protected:
    ~KestroGeometryBaseResource() override;
    // The material arrays whose textures must load: the definition's, or
    // every level's of a LOD mesh.
    virtual std::vector<Qub::AutoReferenceArray<Qub::Material>> MaterialArrays() const;
    // Binds the definition's textures and gives its chunks display buffers.
    int LoadComplete() override;
    // ReleaseCache, then reads the file into a new definition of type D;
    // kResourceFailed (and no definition) on any fault.
    template <typename D>
    int LoadDefinition(const MeshOptions& options);
    // Runs the reader on a new definition (no ReleaseCache); a file larger
    // than the memory left fails as a load, not as a crash.
    template <typename D, typename Read>
    int LoadWith(const MeshOptions& options, Read read);

    std::unique_ptr<KestroIndexedMeshDefinition> definition_;

private:
    Qub::RenderKernel* renderKernel_ = nullptr;
    MeshOptions options_;
    bool allowFallback_ = false;
    std::vector<Qub::PString> missingMaterials_;
};

// A ".im" file.
class KestroIndexedMeshResource : public KestroGeometryBaseResource {
public:
    using KestroGeometryBaseResource::KestroGeometryBaseResource;
    // The factory of the resource type "kestro.im".
    static Qub::Resource* Create(const Qub::PString& name, Qub::ResourceDatabase* database);
    // A skinned instance when the mesh has bones, a skeleton and chunks made
    // for skinning; a static one otherwise; null for a skinned mesh without a root bone.
    std::unique_ptr<KestroIndexedMeshInstance> CreateMeshInstance() override;

protected:
    int Load() override;
};

// A ".pm" file: an indexed mesh with detail steps, whose instances show as
// many faces as their detail asks for. It reads with a dynamic index buffer
// unless the caller chose otherwise.
class KestroProgressiveMeshResource : public KestroGeometryBaseResource {
public:
    using KestroGeometryBaseResource::KestroGeometryBaseResource;
    // The factory of the resource type "kestro.pm".
    static Qub::Resource* Create(const Qub::PString& name, Qub::ResourceDatabase* database);
    std::unique_ptr<KestroIndexedMeshInstance> CreateMeshInstance() override;

protected:
    int Load() override;
};

// A ".lm" file or its text description ".lm.txt": a mesh with levels of
// detail, whose instances switch between them.
class KestroIndexedMeshLODResource : public KestroGeometryBaseResource {
public:
    using KestroGeometryBaseResource::KestroGeometryBaseResource;
    // The factory of the resource types "kestro.lm" and "kestro.lm.txt".
    static Qub::Resource* Create(const Qub::PString& name, Qub::ResourceDatabase* database);
    // A skinned LOD instance when the mesh has bones (null without a root
    // bone), else a static one.
    std::unique_ptr<KestroIndexedMeshInstance> CreateMeshInstance() override;
    uint32_t CalculateDataSize() const override;

protected:
    int Load() override;
    int LoadTxt() override;
    int LoadComplete() override;
    std::vector<Qub::AutoReferenceArray<Qub::Material>> MaterialArrays() const override;
};
