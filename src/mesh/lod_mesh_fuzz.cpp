// Any bytes read as a LOD mesh file (input beginning with "ZOBH") or as a
// LOD text description (anything else, its members two indexed meshes of
// the folder) load or fail without harm; what loads makes an instance that
// switches, culls, skins, clones and answers ray tests in bounds, and a
// definition that writes a file which reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/file.h"
#include "mesh/kestro_indexed_mesh_lod_instance.h"
#include "mesh/mesh_test_subst.h"
#include "mesh/mesh_test_support.h"

namespace {

void Exercise(KestroIndexedMeshLODInstance& instance) {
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
        if (auto* skinned = dynamic_cast<KestroDynamicIndexedMeshLODInstance*>(&instance)) skinned->UpdateLODSkin(frame);
    }
    std::unique_ptr<Qub::Particle> clone = instance.CreateInstance();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once and kept: the engine's registries outlive every input.
    static mesh_test::MeshSubst& subst = *new mesh_test::MeshSubst("lodfuzz");
    static const int prepared = [] {
        std::atexit([] { std::filesystem::remove_all(subst.Folder()); });
        mesh_test::Mesh member;
        member.chunks = {mesh_test::Square(2)};
        subst.Write("high.im", mesh_test::WriteIndexedMesh(member));
        member.chunks = {mesh_test::Square(1)};
        subst.Write("low.im", mesh_test::WriteIndexedMesh(member));
        return 0;
    }();
    (void)prepared;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bool binary = bytes.rfind("ZOBH", 0) == 0;
    std::string name = binary ? "f.lm" : "t.lm.txt";
    subst.Write(name, bytes);
    if (KestroGeometryBaseResource* resource = subst.Lock(name)) {
        std::unique_ptr<KestroIndexedMeshInstance> instance = resource->CreateMeshInstance();
        if (auto* lod = dynamic_cast<KestroIndexedMeshLODInstance*>(instance.get())) Exercise(*lod);
        auto* definition = static_cast<KestroIndexedMeshLODDefinition*>(resource->GetDefinition());
        if (definition->SaveFile(subst.Folder() + "/copy.lm") == kMeshOk) {
            KestroGeometryBaseResource* copy = subst.Lock("copy.lm");
            // What the writer wrote, the reader takes.
            if (!copy) std::abort();
            copy->Unlock();
            copy->ReleaseReference();
        }
        instance.reset();
        resource->Unlock();
        resource->ReleaseReference();
    }
    return 0;
}
