// The DataManager's mesh side: loading the meshes that configuration tags
// name into holders, the LOD checks, the purge after each check and the
// process-wide material preload.
#include <atomic>

#include "base/file_utils.h"
#include "engine/file_path.h"
#include "validation/container.h"
#include "validation/data_manager.h"
#include "validation/error_handler.h"
#include "validation/mesh_data.h"
#include "validation/messages.h"

namespace VeskLib {

namespace {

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

MeshData* DataManager::LoadMesh(const Qub::PString& name, Container* owner) {
    if (name.IsEmpty()) return nullptr;
    std::string path(name.View());
    if (Qub::Path::GetExt(path).empty()) return nullptr;
    if (Qub::Path::IsAbsolute(path)) {
        std::string location(GetAssetLocation().View());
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
        if (ScaledBuild(build_, 0.1) >= 290)
            ErrorHandler::Instance().Error(text);
        else
            ErrorHandler::Instance().Warning(text);
        MeshData progressive;
        progressive.Load(Qub::PString(path), owner);
        return nullptr;
    }
    if (Qub::Path::IsExt(path, "kin")) {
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
        if ((attachmentNames_[key] += delta) <= 0) attachmentNames_.erase(key);
    }
}

void DataManager::InstallMesh(std::unique_ptr<MeshData> holder, Container* owner) {
    if (currentMesh_) currentMesh_->SetShown(false);
    RemoveContainerMesh(owner);
    MeshData* installed = holder.get();
    currentMesh_ = installed;
    installed->SetShown(true);
    CountAttachments(*installed, 1);
    meshes_[owner] = std::move(holder);
    OnComboTagAdded();
    OnUniqueComboTagAdded();
    Notify(owner);
    // The scene has no light of its own, so the instance is lit by none.
    installed->SetLighting(true);
}

void DataManager::RunLODChecks(MeshData& holder, Container* owner, const Qub::PString& path) {
    if (!owner || !owner->GetParent()) return;
    if (SkipsLODChecks(owner->GetParent()->GetConfiguration().GetString("kind"))) return;
    std::string_view messagePath = path.View();
    size_t prefix = assetPath_.Size();
    if (messagePath.size() > prefix + 1) messagePath.remove_prefix(prefix);
    Qub::PString shown(messagePath);
    ErrorHandler& errors = ErrorHandler::Instance();
    if (holder.GetAttachmentCount() == 0 && holder.GetAnimations().empty())
        errors.ContainerWarning(Message(kMsgNoAttachmentsOrAnimations, {shown}), owner);
    MeshInstance* instance = holder.GetInstance();
    if (!instance) return;
    int32_t levels = instance->LODLevelCount();
    if (levels == 1) errors.ContainerWarning(Message(kMsgSingleLODLevel, {shown}), owner);
    instance->SetLODLevel(levels - 1);
    if (holder.SumChunkCounts() < 300) errors.ContainerWarning(Message(kMsgFewChunks, {shown}), owner);
}

void DataManager::PurgeMeshes() {
    meshes_.clear();
    attachmentNames_.clear();
    currentMesh_ = nullptr;
}

void DataManager::RemoveContainerMesh(const Container* container) {
    auto it = meshes_.find(container);
    if (it == meshes_.end()) return;
    if (currentMesh_ == it->second.get()) currentMesh_ = nullptr;
    CountAttachments(*it->second, -1);
    meshes_.erase(it);
    OnComboTagAdded();
    OnUniqueComboTagAdded();
}

MeshData* DataManager::FindContainerMesh(const Container* container) const {
    auto it = meshes_.find(container);
    return it == meshes_.end() ? nullptr : it->second.get();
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
