// Fuzz support: what a LOD mesh that loaded from any input must survive, for
// the fuzz targets of the LOD mesh file and of the text descriptions.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "mesh/kestro_indexed_mesh_lod_instance.h"
#include "mesh/mesh_test_subst.h"

namespace mesh_test {

// Every level, the switch and cull at several distances, the skin, a clone
// and a ray test, all in bounds.
inline void ExerciseLODInstance(KestroIndexedMeshLODInstance& instance) {
    for (uint32_t level = 0; level <= instance.GetLODLevelCount(); ++level) {
        instance.SetLODLevel(level);
        float distance = 1e30f;
        Qub::ConstFaceDescriptor face;
        instance.TestCollisionGeometry({{0.5f, 0.5f, 100}, {0, 0, -1}}, distance, face);
    }
    uint32_t frame = 0;
    for (float eye : {0.0f, 40.0f, 90.0f, 1e6f}) {
        Qub::ViewPoint view(++frame, {eye, 0, 0});
        instance.Cull(view, Qub::Matrix4::Identity());
        if (auto* skinned = dynamic_cast<KestroDynamicIndexedMeshLODInstance*>(&instance))
            skinned->UpdateLODSkin(frame);
    }
    std::unique_ptr<Qub::Particle> clone = instance.CreateInstance();
}

// Locks the LOD mesh of the name; when it loads, its instance is exercised
// and the LOD mesh file its definition writes must read back.
inline void ExerciseLODMesh(MeshSubst& subst, const std::string& name) {
    KestroGeometryBaseResource* resource = subst.Lock(name);
    if (!resource) return;
    std::unique_ptr<KestroIndexedMeshInstance> instance = resource->CreateMeshInstance();
    if (auto* lod = dynamic_cast<KestroIndexedMeshLODInstance*>(instance.get())) ExerciseLODInstance(*lod);
    auto* definition = static_cast<KestroIndexedMeshLODDefinition*>(resource->GetDefinition());
    if (definition->SaveFile(subst.Folder() + "/copy.lm") == kMeshOk) {
        KestroGeometryBaseResource* copy = subst.Lock("copy.lm");
        if (!copy) std::abort();
        copy->Unlock();
        copy->ReleaseReference();
    }
    instance.reset();
    resource->Unlock();
    resource->ReleaseReference();
}

}  // namespace mesh_test
