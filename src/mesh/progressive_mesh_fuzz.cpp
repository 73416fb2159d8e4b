// Any bytes read as a progressive mesh file load or fail without harm; what
// loads makes an instance whose detail moves over its whole range, in
// clones too, with every face query and ray test in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "mesh/kestro_progressive_mesh_instance.h"
#include "mesh/mesh_test_subst.h"

namespace {

void Exercise(KestroProgressiveMeshInstance& instance) {
    for (float detail : {0.0f, 0.3f, 1.0f, 0.5f, 0.0f}) {
        instance.SetDetail(detail);
        float distance = 1e30f;
        Qub::ConstFaceDescriptor face;
        instance.TestCollisionGeometry({{0.2f, 0.2f, 100}, {0, 0, -1}}, distance, face);
        for (uint32_t c = 0; c < instance.GetChunkCount(); ++c)
            for (uint32_t f = 0; f < 3; ++f) {
                Qub::Vector3 out;
                instance.GetFaceCentre(out, {&instance, f, c});
            }
        if (auto* skinned = dynamic_cast<KestroDynamicProgressiveMeshInstance*>(&instance))
            skinned->UpdateSkin(skinned->GetChunkCount(), skinned->GetChunks(), 0, 0);
    }
    std::unique_ptr<Qub::Particle> clone = instance.CreateInstance();
    static_cast<KestroProgressiveMeshInstance&>(*clone).SetDetail(1.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once and kept: the engine's registries outlive every input.
    static mesh_test::MeshSubst& subst = *new mesh_test::MeshSubst("pmfuzz");
    static const int removed = std::atexit([] { std::filesystem::remove_all(subst.Folder()); });
    (void)removed;
    subst.Write("f.pm", std::string(reinterpret_cast<const char*>(data), size));
    if (KestroGeometryBaseResource* resource = subst.Lock("f.pm")) {
        std::unique_ptr<KestroIndexedMeshInstance> instance = resource->CreateMeshInstance();
        if (auto* progressive = dynamic_cast<KestroProgressiveMeshInstance*>(instance.get())) Exercise(*progressive);
        instance.reset();
        resource->Unlock();
        resource->ReleaseReference();
    }
    return 0;
}
