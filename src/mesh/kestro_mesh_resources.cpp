#include "mesh/kestro_mesh_resources.h"

#include <new>

#include "base/log.h"
#include "engine/display.h"
#include "engine/render_kernel.h"
#include "engine/texture.h"
#include "mesh/kestro_dynamic_indexed_mesh_instance.h"
#include "mesh/kestro_indexed_mesh_instance.h"

KestroGeometryBaseResource::KestroGeometryBaseResource(const Qub::PString& name, Qub::ResourceDatabase* database)
    : Qub::Resource(name, database) {}

KestroGeometryBaseResource::~KestroGeometryBaseResource() = default;

template <typename D>
int KestroGeometryBaseResource::LoadDefinition(const MeshOptions& options) {
    ReleaseCache();
    definition_.reset();
    if (!renderKernel_) return Qub::kResourceFailed;
    auto definition = std::make_unique<D>(options);
    Qub::Display* display = renderKernel_->GetDisplay();
    int32_t result = kMeshNothingToWrite;
    // Every count is judged against the file's bytes, but a file larger than
    // the memory left still fails here, as a load and not as a crash.
    try {
        result = definition->OpenMeshFile(*this);
        if (result == kMeshOk)
            result = definition->ReadFile(display, &renderKernel_->GetMaterialManager(), *this,
                                          Qub::Display::kDefaultVertexColour);
    } catch (const std::bad_alloc&) {
        result = kMeshNothingToWrite;
    }
    if (result != kMeshOk) return Qub::kResourceFailed;
    definition_ = std::move(definition);
    return Qub::kResourceOk;
}

int KestroGeometryBaseResource::LoadComplete() {
    if (definition_) {
        definition_->BindDeferredTextures();
        // The buffers' outcome does not change the result: a chunk without
        // them is drawn from memory.
        if (Qub::Display* display = renderKernel_ ? renderKernel_->GetDisplay() : nullptr)
            definition_->InitializeChunkBuffers(*display);
    }
    return Qub::kResourceOk;
}

namespace {

// The textures a material draws with that have not loaded.
template <typename Visit>
bool ForEachUnloadedTexture(const Qub::Material& material, Visit visit) {
    for (const auto& [slot, definition] : material.GetTextureDefinitions()) {
        const Qub::Texture* texture = material.GetTexture(slot);
        if (texture && !texture->IsLoaded() && !visit(*texture)) return false;
    }
    return true;
}

}  // namespace

bool KestroGeometryBaseResource::LoadAll() {
    if (!IsLoaded() || !definition_) return false;
    Qub::AutoReferenceArray<Qub::Material> materials = definition_->GetMaterials();
    for (size_t i = 0; i < materials.Size(); ++i) {
        const Qub::Material* material = materials[i];
        if (!material || material->IsLoaded() == Qub::Material::kResultOk) continue;
        // The null kernel loads a texture when it is made, so one that is not
        // loaded now never will be.
        if (!ForEachUnloadedTexture(*material, [](const Qub::Texture&) { return false; })) return false;
    }
    return true;
}

int KestroGeometryBaseResource::IsAllLoaded() const {
    if (!IsLoaded() || !definition_) return Qub::kResourceFailed;
    Qub::AutoReferenceArray<Qub::Material> materials = definition_->GetMaterials();
    for (size_t i = 0; i < materials.Size(); ++i) {
        const Qub::Material* material = materials[i];
        if (!material) continue;
        int state = material->IsLoaded();
        if (state == Qub::Material::kResultOk) continue;
        if (state != Qub::Material::kResultNotLoaded) return Qub::kResourceFailed;
        return kNotYetComplete;
    }
    return Qub::kResourceOk;
}

uint32_t KestroGeometryBaseResource::CalculateDataSize() const {
    return definition_ ? definition_->EstimateSize() : 0;
}

Qub::Resource* KestroIndexedMeshResource::Create(const Qub::PString& name, Qub::ResourceDatabase* database) {
    return new (std::nothrow) KestroIndexedMeshResource(name, database);
}

int KestroIndexedMeshResource::Load() { return LoadDefinition<KestroIndexedMeshDefinition>(Options()); }

std::unique_ptr<KestroIndexedMeshInstance> KestroIndexedMeshResource::CreateMeshInstance() {
    Qub::RenderKernel* kernel = GetRenderKernel();
    KestroIndexedMeshDefinition* definition = GetDefinition();
    if (!kernel || !definition) return nullptr;
    if (!definition->GetInfluences().empty() && definition->GetMaxBonesPerChunk() > 0) {
        if (!definition->GetRootBone()) return nullptr;
        auto skinned = std::make_unique<KestroDynamicIndexedMeshInstance>(kernel);
        skinned->SetUpSkinnedFromResource(*this, *definition);
        return skinned;
    }
    auto instance = std::make_unique<KestroIndexedMeshInstance>(kernel);
    instance->SetUpFromResource(*this, *definition);
    return instance;
}

Qub::Resource* KestroProgressiveMeshResource::Create(const Qub::PString& name, Qub::ResourceDatabase* database) {
    return new (std::nothrow) KestroProgressiveMeshResource(name, database);
}

int KestroProgressiveMeshResource::Load() {
    ReleaseCache();
    LogLine("KestroProgressiveMeshResource::Load> '%s' is a progressive mesh, which is not read", Name().c_str());
    return Qub::kResourceFailed;
}
