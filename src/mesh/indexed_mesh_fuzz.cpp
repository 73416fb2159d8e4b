// Any bytes read as an indexed mesh file load or fail without harm; what
// loads makes an instance whose skin, ray test and face queries stay in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/file.h"
#include "engine/plugin.h"
#include "engine/render_kernel.h"
#include "engine/resource_database.h"
#include "mesh/kestro_dynamic_indexed_mesh_instance.h"
#include "mesh/kestro_mesh_resources.h"

namespace {

struct Setting {
    Setting() {
        folder = (std::filesystem::temp_directory_path() / "kestro_mesh_fuzz_XXXXXX").string();
        if (!::mkdtemp(folder.data())) std::abort();
        Qub::File::Subst("meshfuzz", folder, false);
        Qub::PluginType type{Qub::PluginKind::kResourceType, Qub::PString("kestro.im"), Qub::UId{"1"}, Qub::UId{"2"},
                             &KestroIndexedMeshResource::Create};
        type.fileEnding = Qub::PString("im");
        Qub::PluginSystem::Register(type);
        kernel = std::make_unique<Qub::RenderKernel>();
        database = std::make_unique<Qub::ResourceDatabase>(Qub::PString("meshfuzz"));
        static std::string made;
        made = folder;
        std::atexit([] { std::filesystem::remove_all(made); });
    }
    std::string folder;
    std::unique_ptr<Qub::RenderKernel> kernel;
    std::unique_ptr<Qub::ResourceDatabase> database;
};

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
    static Setting& setting = *new Setting;
    {
        std::ofstream out(setting.folder + "/f.im", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto* resource =
        static_cast<KestroIndexedMeshResource*>(setting.database->Get("f.im", Qub::ResourceDatabase::kGetCreate));
    if (!resource) std::abort();
    resource->SetRenderKernel(setting.kernel.get());
    if (resource->Lock() == Qub::kResourceOk) {
        if (std::unique_ptr<KestroIndexedMeshInstance> instance = resource->CreateMeshInstance()) Exercise(*instance);
        resource->Unlock();
    }
    resource->ReleaseReference();
    return 0;
}
