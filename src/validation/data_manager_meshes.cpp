// The DataManager's mesh side: the scene the holders hang in, loading the
// meshes that configuration tags name into holders, the LOD checks, the
// purge after each check and the process-wide material preload.
#include <atomic>

#include "base/file_utils.h"
#include "base/log.h"
#include "engine/file_path.h"
#include "engine/render_kernel.h"
#include "engine/resource_system.h"
#include "validation/container.h"
#include "validation/data_manager.h"
#include "validation/error_handler.h"
#include "validation/mesh_data.h"
#include "validation/messages.h"

namespace VeskLib {

namespace {

// Both functions below flip this with exchange, so just the call that changes it does the work.
// After a release the next register call preloads again.
std::atomic<bool> gMaterialsPreloaded{false};

// Kinds whose LOD meshes are not judged by the LOD checks.
bool SkipsLODChecks(const Qub::PString& kind) {
    for (const char* name : {"traincar", "bogey", "interior", "pantograph", "drivercharacter"})
        if (kind == Qub::PString(name)) return true;
    return false;
}

std::string WithUniformSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace

bool DataManager::SetupScene(const SceneContext& context) {
    // The old root must leave its kernel first: once scene_ is overwritten, that kernel could no
    // longer be reached from here.
    ReleaseScene();
    scene_ = context;
    sceneRoot_ = std::make_unique<Qub::Particle>();
    if (scene_.renderKernel) scene_.renderKernel->GetSceneGraph().AddScene(sceneRoot_.get());
    MeshData::SetRenderKernel(scene_.renderKernel);
    return true;
}

// The root frees the holders still below it; those on the kernel's death row
// wait for its purge.
void DataManager::ReleaseScene() {
    meshes_.clear();
    attachmentNames_.clear();
    currentMesh_ = nullptr;
    // The scene graph has to let go of the root before it is freed, or it would keep a dangling
    // pointer.
    if (sceneRoot_ && scene_.renderKernel) scene_.renderKernel->GetSceneGraph().RemoveScene(sceneRoot_.get());
    sceneRoot_.reset();
    if (scene_.renderKernel && MeshData::GetRenderKernel() == scene_.renderKernel) MeshData::SetRenderKernel(nullptr);
    scene_ = SceneContext();
}

// The extension picks the route: im and lm install a holder, lm.txt does so under the name without
// .txt, pm is reported, kin goes to the current mesh, and the rest gives null. A failed im or lm
// load sets meshFailure_ and leaves the earlier current mesh in place.
MeshData* DataManager::LoadMesh(const Qub::PString& name, Container* owner) {
    if (name.IsEmpty()) return nullptr;
    std::string path(name.View());
    if (Qub::Path::GetExt(path).empty()) return nullptr;
    if (Qub::Path::IsAbsolute(path)) {
        std::string location(GetAssetLocation().View());
        // GetAssetLocation gives the root folder itself when no location is set; joining the two
        // would then name the root twice.
        std::string folder = location == GetRootFolder() ? location : Qub::Path::Join(GetRootFolder(), location);
        std::string relative;
        if (Qub::Path::MakeRelativeTo(path, folder, relative)) path = relative;
    }
    path = WithUniformSlashes(path);

    if (Qub::Path::IsExt(path, "im") || Qub::Path::IsExt(path, "lm")) {
        bool lod = Qub::Path::IsExt(path, "lm");
        std::unique_ptr<MeshData> holder = lod ? std::make_unique<LODMeshData>() : std::make_unique<MeshData>();
        if (!holder->Load(Qub::PString(path), owner)) {
            meshFailure_ = true;
            return nullptr;
        }
        MeshData* loaded = holder.get();
        InstallMesh(std::move(holder), owner);
        if (lod) RunLODChecks(*loaded, owner, Qub::PString(path));
        return currentMesh_;
    }
    if (Qub::Path::IsExt(path, "txt")) {
        // Cuts the four characters of ".txt": "body.lm.txt" becomes "body.lm" and goes on, while
        // "body.txt" becomes "body", has no lm extension and gives null.
        std::string rest = path.substr(0, path.size() - 4);
        if (!Qub::Path::IsExt(rest, "lm")) return nullptr;
        auto holder = std::make_unique<LODMeshData>();
        if (!holder->Load(Qub::PString(rest), owner)) {
            meshFailure_ = true;
            return nullptr;
        }
        InstallMesh(std::move(holder), owner);
        return currentMesh_;
    }
    if (Qub::Path::IsExt(path, "pm")) {
        meshFailure_ = true;
        Qub::PString text = Message(kMsgProgressiveMesh);
        // The offset lifts products that float rounding leaves just under a whole number. Build
        // 2.9 gives 290.1, cut to 290, an error; build 2.8 gives 280, a warning.
        if (ScaledBuild(build_, 0.1) >= 290)
            ErrorHandler::Instance().Error(text);
        else
            ErrorHandler::Instance().Warning(text);
        MeshData progressive;
        progressive.Load(Qub::PString(path), owner);
        return nullptr;
    }
    if (Qub::Path::IsExt(path, "kin")) {
        // An animation makes no holder, so the answer is null even when it loads. After an earlier
        // mesh failure the missing mesh is not reported again, and setting meshFailure_ keeps
        // further kin tags quiet until it is reset.
        if (currentMesh_ && currentMesh_->AcceptsAnimations()) {
            currentMesh_->LoadAnimation(Qub::PString(path));
        } else if (!meshFailure_ && !alias_) {
            meshFailure_ = true;
            ErrorHandler::Instance().ContainerError(Message(kMsgKinWithoutMesh, {path}), owner);
        }
        return nullptr;
    }
    return nullptr;
}

void DataManager::CountAttachments(const MeshData& holder, int delta) {
    for (const AttachmentRecord& record : holder.GetAttachments()) {
        const void* key = record.name.NodePointer();
        // Two holders with the same point name bring its count to 2; taking one away leaves 1 and
        // the name still known, taking the other gives 0 and drops the entry.
        if ((attachmentNames_[key] += delta) <= 0) attachmentNames_.erase(key);
    }
}

void DataManager::InstallMesh(std::unique_ptr<MeshData> holder, Container* owner) {
    if (!sceneRoot_) LogFatal("DataManager::InstallMesh> no scene has been set up");
    // Hidden before the next call, which may set currentMesh_ to null.
    if (currentMesh_) currentMesh_->SetShown(false);
    // An owner has one holder. Merely overwriting its map entry would leave the former one in the
    // scene, with its attachment names still counted.
    RemoveContainerMesh(owner);
    MeshData* installed = holder.get();
    currentMesh_ = installed;
    sceneRoot_->Add(std::move(holder));
    installed->SetShown(true);
    CountAttachments(*installed, 1);
    meshes_[owner] = installed;
    OnComboTagAdded();
    OnUniqueComboTagAdded();
    Notify(owner);
    // The scene has no light of its own, so the instance is lit by none.
    installed->SetLighting(true);
}

// A holder leaves the scene through the kernel's death row; without a kernel
// nothing can still point at it, and it is freed at once.
void DataManager::RetireMesh(MeshData* holder) {
    // The root exists whenever meshes_ has entries: InstallMesh demands it before adding one, and
    // ReleaseScene empties the map before dropping it.
    std::unique_ptr<Qub::Particle> leaving = sceneRoot_->Remove(holder);
    if (scene_.renderKernel) scene_.renderKernel->GetSceneGraph().Kill(std::move(leaving));
}

void DataManager::RunLODChecks(MeshData& holder, Container* owner, const Qub::PString& path) {
    if (!owner || !owner->GetParent()) return;
    if (SkipsLODChecks(owner->GetParent()->GetConfiguration().GetString("kind"))) return;
    std::string_view messagePath = path.View();
    size_t prefix = assetPath_.Size();
    // Cuts as many characters as the asset path has, without comparing them. With "hash-01/Shed"
    // (12) the path "hash-01/Shed/body.lm" (20) is shown as "/body.lm"; one of 13 characters or
    // fewer is shown whole.
    if (messagePath.size() > prefix + 1) messagePath.remove_prefix(prefix);
    Qub::PString shown(messagePath);
    ErrorHandler& errors = ErrorHandler::Instance();
    if (holder.GetAttachmentCount() == 0 && holder.GetAnimations().empty())
        errors.ContainerWarning(Message(kMsgNoAttachmentsOrAnimations, {shown}), owner);
    MeshInstance* instance = holder.GetInstance();
    if (!instance) return;
    int32_t levels = instance->LODLevelCount();
    if (levels == 1) errors.ContainerWarning(Message(kMsgSingleLODLevel, {shown}), owner);
    // Levels count from 0, so this selects the last one before the chunks are summed, and it stays
    // selected. A sum of 299 warns, 300 does not.
    instance->SetLODLevel(levels - 1);
    if (holder.SumChunkCounts() < 300) errors.ContainerWarning(Message(kMsgFewChunks, {shown}), owner);
}

// The death row goes before the cache dump, so that the dump finds unused
// what the holders held.
void DataManager::PurgeMeshes() {
    // RetireMesh leaves meshes_ alone, so the loop stays valid; RemoveContainerMesh would erase
    // entries under it.
    for (const auto& [owner, holder] : meshes_) RetireMesh(holder);
    meshes_.clear();
    attachmentNames_.clear();
    currentMesh_ = nullptr;
    if (scene_.renderKernel) scene_.renderKernel->GetSceneGraph().PurgeDeathRow();
    if (scene_.resourceSystem) scene_.resourceSystem->DumpUnusedResourcesFromCache();
}

void DataManager::RemoveContainerMesh(const Container* container) {
    auto it = meshes_.find(container);
    if (it == meshes_.end()) return;
    MeshData* holder = it->second;
    if (currentMesh_ == holder) currentMesh_ = nullptr;
    // The names are read from the holder, so this must come before RetireMesh, which frees it at
    // once when there is no kernel.
    CountAttachments(*holder, -1);
    meshes_.erase(it);
    RetireMesh(holder);
    OnComboTagAdded();
    OnUniqueComboTagAdded();
}

MeshData* DataManager::FindContainerMesh(const Container* container) const {
    auto it = meshes_.find(container);
    return it == meshes_.end() ? nullptr : it->second;
}

void DataManager::RegisterKestroBumpVertexType() {
    if (gMaterialsPreloaded.exchange(true)) return;
    if (MeshServices* services = GetMeshServices()) services->PreloadMaterials();
}

void DataManager::UnregisterKestroBumpVertexType() {
    if (!gMaterialsPreloaded.exchange(false)) return;
    if (MeshServices* services = GetMeshServices()) services->ReleaseMaterials();
}

}  // namespace VeskLib
