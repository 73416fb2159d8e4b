/*
 * Wraps the engine's mesh resources and instances in the interfaces the validation library calls,
 * so its checks run on real meshes. A request goes to the resource database, and what comes back
 * is held by an adapter that locks it on the shared render kernel, copies its definition for the
 * checks and makes wrapped instances. A separate preload fills the kernel with caches, materials
 * and geometry chunks, and gives them up again on request. One global services object ties these
 * together; it and the adapters keep a plain reference to the kernel, which must outlive them.
 */
#include "cli/mesh_bridge.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "engine/file.h"
#include "engine/render_kernel.h"
#include "engine/resource_database.h"
#include "engine/texture.h"
#include "material/alpha_blend_cache_unsorted.h"
#include "material/kestro_alpha_blend_cache.h"
#include "mesh/kestro_indexed_mesh_lod_instance.h"
#include "mesh/kestro_mesh_resources.h"
#include "validation/mesh_services.h"

namespace {

using VeskLib::MeshResource;

class KestroMeshInstanceAdapter : public VeskLib::MeshInstance {
public:
    // The parameter is empty once instance_ has taken it, so the cast reads the member. This
    // relies on instance_ being declared before lod_, as members are initialised in declaration
    // order.
    KestroMeshInstanceAdapter(std::unique_ptr<KestroIndexedMeshInstance> instance, Qub::RenderKernel& kernel)
        : instance_(std::move(instance)),
          lod_(dynamic_cast<KestroIndexedMeshLODInstance*>(instance_.get())),
          kernel_(kernel) {}
    bool IsLOD() const override { return lod_ != nullptr; }
    int32_t SumChunkCounts() const override { return static_cast<int32_t>(instance_->GetPrimitiveCount()); }
    // The levels chosen by distance, as many as the mesh has switch
    // distances; an indexed mesh has its one level.
    int32_t LODLevelCount() const override { return lod_ ? static_cast<int32_t>(lod_->GetDistanceCount()) : 1; }
    // Ignored for a mesh without levels and for a negative level, which the cast would otherwise
    // turn into a huge one: -1 would become 4294967295.
    void SetLODLevel(int32_t level) override {
        if (lod_ && level >= 0) lod_->SetLODLevel(static_cast<uint32_t>(level));
    }
    bool HasParticle(const Qub::PString& name) const override { return instance_->FindByName(name) != nullptr; }
    void UpdateLighting(bool force) override {
        if (Qub::Display* display = kernel_.GetDisplay()) {
            Qub::Viewport viewport;
            instance_->UpdateLighting(*display, viewport, Qub::Matrix4::Identity(), force);
        }
        // Set even when the kernel has no display and the update above was skipped.
        instance_->SetUpdateLighting(true);
    }

private:
    std::unique_ptr<KestroIndexedMeshInstance> instance_;
    KestroIndexedMeshLODInstance* lod_;  // the same instance when it is a LOD mesh's
    Qub::RenderKernel& kernel_;
};

// The definition's parts that the checks read, in the checks' own form.
VeskLib::MeshDefinitionInfo DescribeDefinition(const KestroIndexedMeshDefinition& definition) {
    VeskLib::MeshDefinitionInfo info;
    for (const AttachmentRecord& record : definition.GetAttachments()) {
        VeskLib::AttachmentRecord copy;
        std::copy(record.orientation.m.begin(), record.orientation.m.end(), copy.orientation);
        copy.position[0] = record.position.x;
        copy.position[1] = record.position.y;
        copy.position[2] = record.position.z;
        copy.name = record.name;
        info.attachmentPoints.push_back(copy);
    }
    // Without a root bone the skeleton list stays empty and hasSkeleton keeps its initial value.
    if (const Qub::Particle* root = definition.GetRootBone()) {
        info.hasSkeleton = true;
        std::vector<Qub::Particle*> particles;
        // The list takes non-const pointers, hence the cast; the loop below only reads names and
        // positions.
        const_cast<Qub::Particle*>(root)->EnumerateParticles(particles);
        for (const Qub::Particle* particle : particles) {
            const Qub::Vector3& p = particle->GetPosition();
            info.skeleton.push_back({particle->GetName(), {p.x, p.y, p.z}});
        }
    }
    for (const TextureRequest& request : definition.GetFailedTextures()) info.failedTextures.push_back(request.file);
    Qub::AutoReferenceArray<Qub::Material> materials = definition.GetMaterials();
    for (size_t i = 0; i < materials.Size(); ++i) {
        // The entry is added before the null check, so that positions here match the definition's
        // material numbers: materials A, null, B give three entries, the middle one empty.
        info.materialTextures.emplace_back();
        if (!materials[i]) continue;
        for (const auto& [slot, texture] : materials[i]->GetTextureDefinitions())
            info.materialTextures.back().push_back(texture.name);
    }
    return info;
}

class KestroMeshResourceAdapter : public MeshResource {
public:
    // Takes over one reference to the resource, which the destructor gives back. mesh_ is a second
    // view of the same object and stays null when the resource is not a mesh; Lock then fails,
    // CreateMeshInstance returns null and GetDefinition describes nothing.
    KestroMeshResourceAdapter(Qub::Resource* resource, Qub::RenderKernel& kernel)
        : resource_(resource), mesh_(dynamic_cast<KestroGeometryBaseResource*>(resource)), kernel_(kernel) {}
    ~KestroMeshResourceAdapter() override { resource_->ReleaseReference(); }

    Kind GetKind() const override {
        // The first cast that succeeds decides, so a progressive mesh is reported as progressive
        // even if it would also pass a later test.
        if (dynamic_cast<KestroProgressiveMeshResource*>(resource_)) return kProgressive;
        if (dynamic_cast<KestroIndexedMeshResource*>(resource_)) return kIndexed;
        if (dynamic_cast<KestroIndexedMeshLODResource*>(resource_)) return kLOD;
        return kOther;
    }
    int32_t Lock() override {
        if (!mesh_) return Qub::kResourceFailed;
        // The kernel must be in place before the lock. The options are put back to their defaults
        // on each call, so settings left from an earlier use do not carry over.
        mesh_->SetRenderKernel(&kernel_);
        mesh_->Options() = MeshOptions();
        return mesh_->Lock();
    }
    void Unlock() override {
        if (mesh_) mesh_->Unlock();
    }
    std::unique_ptr<VeskLib::MeshInstance> CreateMeshInstance() override {
        std::unique_ptr<KestroIndexedMeshInstance> instance = mesh_ ? mesh_->CreateMeshInstance() : nullptr;
        if (!instance) return nullptr;
        return std::make_unique<KestroMeshInstanceAdapter>(std::move(instance), kernel_);
    }
    // Builds the description on the first call and keeps it, so the returned reference stays valid
    // for the adapter's life. If there is no definition at that first call, the empty description
    // is what later calls return too.
    const VeskLib::MeshDefinitionInfo& GetDefinition() const override {
        if (!info_) {
            const KestroIndexedMeshDefinition* definition = mesh_ ? mesh_->GetDefinition() : nullptr;
            info_ = definition ? DescribeDefinition(*definition) : VeskLib::MeshDefinitionInfo();
        }
        return *info_;
    }

private:
    Qub::Resource* resource_;  // one reference
    KestroGeometryBaseResource* mesh_;
    Qub::RenderKernel& kernel_;
    mutable std::optional<VeskLib::MeshDefinitionInfo> info_;
};

// Animations are checked for their file; what a ".kin" file holds is not read.
class KestroMeshAnimator : public VeskLib::MeshAnimator {
public:
    explicit KestroMeshAnimator(Qub::ResourceDatabase* database) : database_(database) {}
    int32_t Add(const Qub::PString& lowerCaseName) override {
        constexpr int32_t kAnimationAdded = 0, kAnimationNotLoaded = 2;
        if (!database_) return kAnimationNotLoaded;
        std::string name(lowerCaseName.View());
        // Exists returns 0 for a file that is there, so any other value means the animation is
        // missing.
        if (Qub::File::Exists(std::string(database_->Name().View()), name) != 0) return kAnimationNotLoaded;
        return kAnimationAdded;
    }
    uint32_t AnimationValue(const Qub::PString&) override { return 0; }

private:
    Qub::ResourceDatabase* database_;
};

// The materials, caches and chunks the renderer needs before any mesh loads.
class MaterialPreload {
public:
    explicit MaterialPreload(Qub::RenderKernel& kernel) : kernel_(kernel) {}

    void Load() {
        Qub::RenderingCacheManager& caches = kernel_.GetRenderingCacheManager();
        caches_[0] = Qub::AutoReference<Qub::RenderingCache>::Adopt(new Qub::KestroAlphaBlendCache());
        caches_[1] = Qub::AutoReference<Qub::RenderingCache>::Adopt(new Qub::AlphaBlendCacheUnsorted());
        caches_[2] = Qub::AutoReference<Qub::RenderingCache>::Adopt(new Qub::UnsortedAlphaBlendCache());
        for (auto& cache : caches_) caches.AddCache(cache.Get());
        chunks_.clear();

        // Failures among the first nine types are logged by LoadType and passed over, since
        // nothing below uses those materials.
        for (size_t i = 0; i < kFirstTypes; ++i) LoadType(i);
        // From here on a failure ends the preload, because the steps below dereference several of
        // these materials without a check. The caches added above stay registered until Release.
        for (size_t i = kFirstTypes; i < kTypeCount; ++i)
            if (!LoadType(i)) return;
        Qub::AutoReference<Qub::Texture> shared =
            Qub::SharedTextureCollection::GetTexture(kernel_.GetTextureManager(), 0);
        if (!shared) {
            LogLine("DataManager::RegisterKestroBumpVertexType> SharedTextureCollection failed");
            return;
        }
        for (size_t i : {kGloss, kReflect}) materials_[i]->SetTexture(9, shared.Get(), 1.0f);
        Qub::StandardChunkHint hint;
        // The mask clears bits 0, 2 and 3 and keeps the rest before the skinned flag is set: 0xFF
        // would become 0xF2, then gain kSkinned.
        hint.flagByte = static_cast<uint8_t>((hint.flagByte & 0xF2) | Qub::StandardChunkHint::kSkinned);
        hint.weightsPerVertex = 4;
        hint.bonesPerChunk = 24;
        hint.texCoordSets = 1;
        // A material that yields no chunk is skipped; the others' chunks are held until Release.
        for (size_t i : {kNoTex, kOneTex, kGloss, kReflect})
            if (auto chunk = materials_[i]->CreateGeometryChunk(3, 1, 3, 0, 0, &hint)) chunks_.push_back(chunk);
    }

    // Undoes Load, also one that stopped early. The chunks go before the materials that created
    // them.
    void Release() {
        chunks_.clear();
        for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 12, 13}) materials_[i].Release();
        for (auto& cache : caches_) {
            // The manager drops the cache while the reference here still keeps it alive. A slot is
            // empty if Load never ran, hence the check.
            if (cache) kernel_.GetRenderingCacheManager().RemoveCache(cache.Get());
            cache.Release();
        }
    }

private:
    // The position of a name is its index in materials_, and the constants below point into this
    // list: kFirstTypes splits it before "m.notex", and kGloss is 12 for "m.gloss". Moving or
    // inserting a name means changing them as well.
    static constexpr const char* kTypes[] = {
        "m.kbumptex", "m.kbumpcoltex", "m.kbumpglosscol", "m.kbumpenv", "m.kgroundonetex", "m.kgroundonetexvs",
        "m.konetexnoalpha", "m.kbumpgloss", "m.kglossrust", "m.notex", "m.onetex", "m.nofogtex", "m.gloss",
        "m.reflect",
    };
    static constexpr size_t kTypeCount = std::size(kTypes);
    static constexpr size_t kFirstTypes = 9;
    static constexpr size_t kNoTex = 9, kOneTex = 10, kGloss = 12, kReflect = 13;

    // Loads the type under a dummy material name, such as "KestroDummyLoad.m.notex", into slot i.
    // Returns false after logging when the manager reports anything but success.
    bool LoadType(size_t i) {
        Qub::PString name(std::string("KestroDummyLoad.") + kTypes[i]);
        if (kernel_.GetMaterialManager().LoadMaterial(name, materials_[i]) == Qub::MaterialManager::kLoadOk) return true;
        // The log keeps the product's own spelling of the gloss type's line.
        LogLine("DataManager::RegisterKestroBumpVertexType> Unable to load '%s'", i == kGloss ? "m.glose" : kTypes[i]);
        return false;
    }

    Qub::RenderKernel& kernel_;
    Qub::AutoReference<Qub::Material> materials_[kTypeCount];
    Qub::AutoReference<Qub::RenderingCache> caches_[3];
    std::vector<Qub::AutoReference<Qub::GeometryChunk>> chunks_;
};

class KestroMeshServices : public VeskLib::MeshServices {
public:
    explicit KestroMeshServices(Qub::RenderKernel& kernel) : kernel_(kernel), preload_(kernel) {}

    // Returns null without a database or when it yields no resource. Otherwise the adapter takes
    // over the reference that came from Get and releases it when destroyed.
    std::unique_ptr<MeshResource> GetMeshResource(Qub::ResourceDatabase* database, const std::string& name) override {
        Qub::Resource* resource = database ? database->Get(name, Qub::ResourceDatabase::kGetCreate) : nullptr;
        if (!resource) return nullptr;
        return std::make_unique<KestroMeshResourceAdapter>(resource, kernel_);
    }
    std::unique_ptr<VeskLib::MeshAnimator> CreateAnimator(VeskLib::MeshInstance&,
                                                          Qub::ResourceDatabase* database) override {
        return std::make_unique<KestroMeshAnimator>(database);
    }
    void PreloadMaterials() override { preload_.Load(); }
    void ReleaseMaterials() override { preload_.Release(); }

private:
    Qub::RenderKernel& kernel_;
    MaterialPreload preload_;
};

// Owns the services; the validation library is handed just a bare pointer to them.
std::unique_ptr<KestroMeshServices> gMeshServices;

}  // namespace

void RegisterMeshServices(Qub::RenderKernel& kernel) {
    gMeshServices = std::make_unique<KestroMeshServices>(kernel);
    VeskLib::SetMeshServices(gMeshServices.get());
}

void UnregisterMeshServices() {
    // The library's pointer is cleared first, so that it does not refer to a destroyed object.
    VeskLib::SetMeshServices(nullptr);
    gMeshServices.reset();
}
