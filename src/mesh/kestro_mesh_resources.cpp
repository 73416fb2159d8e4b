/*
 * Loads mesh files into definitions and builds scene instances from them. A Load picks a
 * definition type and hands a reader to LoadWith, which keeps the definition only if the reader
 * reports kMeshOk. LoadComplete then binds textures and sets up chunk buffers, and
 * CreateMeshInstance chooses between a skinned and a static instance. The render kernel has to be
 * set before Load, because the display and the material manager come from it. The loaded
 * definition is the shared state: readiness checks, size estimates and instances all start from
 * it.
 */
#include "mesh/kestro_mesh_resources.h"

#include <new>

#include "engine/display.h"
#include "engine/render_kernel.h"
#include "engine/texture.h"
#include "mesh/kestro_dynamic_indexed_mesh_instance.h"
#include "mesh/kestro_indexed_mesh_instance.h"
#include "mesh/kestro_indexed_mesh_lod_definition.h"
#include "mesh/kestro_indexed_mesh_lod_instance.h"
#include "mesh/kestro_progressive_mesh_definition.h"
#include "mesh/kestro_progressive_mesh_instance.h"

KestroGeometryBaseResource::KestroGeometryBaseResource(const Qub::PString& name, Qub::ResourceDatabase* database)
    : Qub::Resource(name, database) {}

KestroGeometryBaseResource::~KestroGeometryBaseResource() = default;

// The old definition is dropped before anything can fail, so a failed reload leaves none at all,
// not the previous mesh. The reader is called with the new definition, the display and the
// material manager, and answers with a mesh result code.
template <typename D, typename Read>
int KestroGeometryBaseResource::LoadWith(const MeshOptions& options, Read read) {
    definition_.reset();
    if (!renderKernel_) return Qub::kResourceFailed;
    Qub::Display* display = renderKernel_->GetDisplay();
    int32_t result = kMeshNothingToWrite;
    // Every count is judged against the file's bytes, but a file larger than
    // the memory left still fails here, as a load and not as a crash.
    try {
        // Held in a local pointer while reading: on an error code or an exception the half-read
        // definition is destroyed here and does not reach definition_.
        auto definition = std::make_unique<D>(options);
        result = read(*definition, display, &renderKernel_->GetMaterialManager());
        if (result == kMeshOk) definition_ = std::move(definition);
    } catch (const std::bad_alloc&) {
        result = kMeshNothingToWrite;
    }
    // The reader's detailed code ends here; callers of Load only learn success or failure.
    return result == kMeshOk ? Qub::kResourceOk : Qub::kResourceFailed;
}

// The missing-material list is emptied first, so that names from an earlier load do not mix with
// those this read adds.
template <typename D>
int KestroGeometryBaseResource::LoadDefinition(const MeshOptions& options) {
    ReleaseCache();
    return LoadWith<D>(options, [this](D& definition, Qub::Display* display, Qub::MaterialManager* materials) {
        // ReadFile runs only on a file that opened; otherwise the opening error is passed on as
        // the result.
        int32_t result = definition.OpenMeshFile(*this);
        if (result == kMeshOk) result = definition.ReadFile(display, materials, *this, Qub::Display::kDefaultVertexColour);
        return result;
    });
}

// Without a definition there is nothing to bind and the result is still kResourceOk. Without a
// kernel or display the textures are bound but no buffers are made.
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
    // A slot without a texture object is passed over. The walk stops as soon as the visitor
    // returns false, and that false becomes the result; a material with no unloaded texture gives
    // true.
    for (const auto& [slot, definition] : material.GetTextureDefinitions()) {
        const Qub::Texture* texture = material.GetTexture(slot);
        if (texture && !texture->IsLoaded() && !visit(*texture)) return false;
    }
    return true;
}

}  // namespace

// Dereferences definition_ unchecked: LoadAll and IsAllLoaded test it before they call this, and a
// new caller must do the same.
std::vector<Qub::AutoReferenceArray<Qub::Material>> KestroGeometryBaseResource::MaterialArrays() const {
    return {definition_->GetMaterials()};
}

// A material that does not report kResultOk fails the call only if one of its textures is
// unloaded; if all its textures are loaded, it is accepted.
bool KestroGeometryBaseResource::LoadAll() {
    if (!IsLoaded() || !definition_) return false;
    for (const Qub::AutoReferenceArray<Qub::Material>& materials : MaterialArrays())
        for (size_t i = 0; i < materials.Size(); ++i) {
            const Qub::Material* material = materials[i];
            if (!material || material->IsLoaded() == Qub::Material::kResultOk) continue;
            // The null kernel loads a texture when it is made, so one that is
            // not loaded now never will be.
            if (!ForEachUnloadedTexture(*material, [](const Qub::Texture&) { return false; })) return false;
        }
    return true;
}

// The first material that is not kResultOk decides the answer and ends the search. With states OK,
// not loaded, OK the second one returns kNotYetComplete and the third is not asked.
int KestroGeometryBaseResource::IsAllLoaded() const {
    if (!IsLoaded() || !definition_) return Qub::kResourceFailed;
    for (const Qub::AutoReferenceArray<Qub::Material>& materials : MaterialArrays())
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

// The nothrow form gives null when there is no memory for the object, so callers have to check the
// pointer.
Qub::Resource* KestroIndexedMeshResource::Create(const Qub::PString& name, Qub::ResourceDatabase* database) {
    return new (std::nothrow) KestroIndexedMeshResource(name, database);
}

int KestroIndexedMeshResource::Load() { return LoadDefinition<KestroIndexedMeshDefinition>(Options()); }

// Skinning needs both influences and a bone limit above zero. A mesh with 12 influences and
// GetMaxBonesPerChunk() of 0 becomes a static instance; with a limit of 4 it becomes a skinned
// one.
std::unique_ptr<KestroIndexedMeshInstance> KestroIndexedMeshResource::CreateMeshInstance() {
    Qub::RenderKernel* kernel = GetRenderKernel();
    KestroIndexedMeshDefinition* definition = GetDefinition();
    if (!kernel || !definition) return nullptr;
    if (!definition->GetInfluences().empty() && definition->GetMaxBonesPerChunk() > 0) {
        // A mesh that qualifies for skinning but has no root bone gives null; it does not fall
        // back to the static instance.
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
    // Works on a copy, so the default chosen below holds for this load only and the stored options
    // stay as the caller set them.
    MeshOptions options = Options();
    // Progressive instances rewrite indices whenever their detail changes, hence the dynamic
    // default. An explicit choice, even "not dynamic", has its set flag on and is kept.
    if (!options.dynamicIndex.set) options.dynamicIndex = {true, true};
    return LoadDefinition<KestroProgressiveMeshDefinition>(options);
}

std::unique_ptr<KestroIndexedMeshInstance> KestroProgressiveMeshResource::CreateMeshInstance() {
    Qub::RenderKernel* kernel = GetRenderKernel();
    // The cast holds because this class's Load stores no other definition type. A null definition
    // stays null through it and is caught by the next test.
    auto* definition = static_cast<KestroProgressiveMeshDefinition*>(GetDefinition());
    if (!kernel || !definition) return nullptr;
    if (!definition->GetInfluences().empty() && definition->GetMaxBonesPerChunk() > 0) {
        if (!definition->GetRootBone()) return nullptr;
        auto skinned = std::make_unique<KestroDynamicProgressiveMeshInstance>(kernel);
        skinned->SetUpSkinnedFromResource(*this, *definition);
        return skinned;
    }
    auto instance = std::make_unique<KestroProgressiveMeshInstance>(kernel);
    instance->SetUpProgressiveFromResource(*this, *definition);
    return instance;
}

Qub::Resource* KestroIndexedMeshLODResource::Create(const Qub::PString& name, Qub::ResourceDatabase* database) {
    return new (std::nothrow) KestroIndexedMeshLODResource(name, database);
}

int KestroIndexedMeshLODResource::Load() { return LoadDefinition<KestroIndexedMeshLODDefinition>(Options()); }

// There is no OpenMeshFile step here: ReadLODText is handed the resource and does its own reading.
// The definition is kept or dropped by the same rule as in Load.
int KestroIndexedMeshLODResource::LoadTxt() {
    return LoadWith<KestroIndexedMeshLODDefinition>(
        Options(), [this](KestroIndexedMeshLODDefinition& definition, Qub::Display* display,
                          Qub::MaterialManager* materials) {
            return definition.ReadLODText(display, materials, *this, Qub::Display::kDefaultVertexColour);
        });
}

// Replaces the base version without calling it, so CompleteLoad is the one step run on a LOD
// definition. It receives a null display when no kernel is set.
int KestroIndexedMeshLODResource::LoadComplete() {
    if (auto* definition = static_cast<KestroIndexedMeshLODDefinition*>(GetDefinition()))
        definition->CompleteLoad(GetRenderKernel() ? GetRenderKernel()->GetDisplay() : nullptr);
    return Qub::kResourceOk;
}

// Gives one array per level, so three levels give three arrays to check. As in the base version,
// the definition must exist before the call.
std::vector<Qub::AutoReferenceArray<Qub::Material>> KestroIndexedMeshLODResource::MaterialArrays() const {
    std::vector<Qub::AutoReferenceArray<Qub::Material>> arrays;
    auto* definition = static_cast<const KestroIndexedMeshLODDefinition*>(GetDefinition());
    for (const LODLevel& level : *definition->GetLevels()) arrays.push_back(level.materials);
    return arrays;
}

uint32_t KestroIndexedMeshLODResource::CalculateDataSize() const {
    auto* definition = static_cast<const KestroIndexedMeshLODDefinition*>(GetDefinition());
    return definition ? definition->EstimateLODSize() : 0;
}

// Unlike the other two mesh types, influences alone select the skinned instance here; the bone
// limit per chunk is not consulted.
std::unique_ptr<KestroIndexedMeshInstance> KestroIndexedMeshLODResource::CreateMeshInstance() {
    Qub::RenderKernel* kernel = GetRenderKernel();
    auto* definition = static_cast<KestroIndexedMeshLODDefinition*>(GetDefinition());
    if (!kernel || !definition) return nullptr;
    if (!definition->GetInfluences().empty()) {
        if (!definition->GetRootBone()) return nullptr;
        auto skinned = std::make_unique<KestroDynamicIndexedMeshLODInstance>(kernel);
        skinned->SetUpSkinnedLODFromResource(*this, *definition);
        return skinned;
    }
    auto instance = std::make_unique<KestroIndexedMeshLODInstance>(kernel);
    instance->SetUpLODFromResource(*this, *definition);
    return instance;
}
