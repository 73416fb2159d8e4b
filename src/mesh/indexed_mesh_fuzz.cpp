// Any bytes read as an indexed mesh file load or fail without harm; what
// loads makes an instance whose skin, ray test and face queries stay in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "mesh/kestro_dynamic_indexed_mesh_instance.h"
#include "mesh/mesh_test_subst.h"

namespace {

void Exercise(KestroIndexedMeshInstance& instance) {
    float distance = 1e30f;
    Qub::ConstFaceDescriptor face;
    instance.TestCollisionGeometry({{0.5f, 0.5f, 100}, {0, 0, -1}}, distance, face);
    for (uint32_t c = 0; c < instance.GetChunkCount(); ++c)
        for (uint32_t f = 0; f < 4; ++f) {
            Qub::Vector3 out;
            Qub::ConstFaceDescriptor neighbour;
            instance.GetFaceNormal(out, {&instance, f, c});
            instance.GetFaceNeighbour(neighbour, {&instance, f, c}, 1);
        }
    if (auto* skinned = dynamic_cast<KestroDynamicIndexedMeshInstance*>(&instance)) {
        skinned->UpdateSkin(skinned->GetChunkCount(), skinned->GetChunks(), 0, 0);
        std::unique_ptr<Qub::Particle> clone = skinned->CreateInstance();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once and kept: the engine's registries outlive every input.
    static mesh_test::MeshSubst& subst = *new mesh_test::MeshSubst("meshfuzz");
    static const int removed = std::atexit([] { std::filesystem::remove_all(subst.Folder()); });
    (void)removed;
    subst.Write("f.im", std::string(reinterpret_cast<const char*>(data), size));
    if (KestroGeometryBaseResource* resource = subst.Lock("f.im")) {
        if (std::unique_ptr<KestroIndexedMeshInstance> instance = resource->CreateMeshInstance()) Exercise(*instance);
        resource->Unlock();
        resource->ReleaseReference();
    }
    return 0;
}
