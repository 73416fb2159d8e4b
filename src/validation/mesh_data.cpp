/*
 * Loads a named mesh through the registered mesh services and checks what it refers to. Load and
 * LoadAnimation keep their arguments in members, post a job and return the bool that the job
 * wrote. The load job finds the resource, locks it, makes an instance, unlocks it and makes the
 * animator; then it copies attachments and bones and checks textures. LoadAnimation depends on
 * that animator, so a mesh must have been loaded first. The render kernel pointer is shared by the
 * holders and must be set before a load, or no texture is found.
 */
#include "validation/mesh_data.h"

#include <atomic>

#include "assetdb/archive_database.h"
#include "base/file_utils.h"
#include "base/job_queue.h"
#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/render_kernel.h"
#include "validation/data_manager.h"
#include "validation/error_handler.h"
#include "validation/messages.h"

namespace VeskLib {

namespace {

// The name without its first path part ("a/b/c.im" gives "b/c.im").
Qub::PString WithoutFirstPart(const Qub::PString& name) {
    std::string_view text = name.View();
    // Either slash ends the first part; a name without one comes back whole.
    size_t separator = text.find_first_of("/\\");
    return separator == std::string_view::npos ? name : Qub::PString(text.substr(separator + 1));
}

// The folder of the asset's location: root folder and location name.
std::string LocationFolder(const DataManager& data) {
    std::string location(data.GetAssetLocation().View());
    std::string root = GetRootFolder();
    // A location equal to the root is not joined to it a second time.
    return location == root ? root : Qub::Path::Join(root, location);
}

// The image that a texture description's "Primary=" line names, lower-cased
// and in the description's folder; empty when the file has no such line.
std::string PrimaryImagePath(const std::string& descriptionPath) {
    Qub::File file;
    // A file that cannot be opened gives the same empty result as one without the line.
    if (!file.Open(descriptionPath, Qub::File::kRead)) return std::string();
    std::string line;
    while (file.ReadLine(line)) {
        if (line.rfind("Primary=", 0) != 0) continue;
        // 8 is the length of "Primary=". The cut at CR or LF keeps the line end out of the path:
        // "Primary=Wood.TGA\r\n" gives "wood.tga".
        std::string name = line.substr(8);
        size_t end = name.find_first_of("\r\n");
        if (end != std::string::npos) name.resize(end);
        return Qub::Path::Join(Qub::Path::Folder(descriptionPath), LowerCaseString(name));
    }
    return std::string();
}

// The callers read a local bool right after PostJob, so a job with these flags must be finished
// when PostJob returns.
constexpr int32_t kMeshJobFlags = kJobMainThreadOnly | kJobCarried;

std::atomic<Qub::RenderKernel*> gRenderKernel{nullptr};

// Whether the kernel's texture manager finds the texture in the database;
// with checkFailure, one that failed to load counts as not found.
bool FindTexture(KestroResourceDatabase* database, const Qub::PString& name, bool checkFailure) {
    Qub::RenderKernel* kernel = gRenderKernel.load();
    if (!kernel) return false;
    Qub::AutoReference<Qub::Texture> texture = kernel->GetTextureManager().LoadTexture(database, name);
    // A texture object that exists but is not loaded still counts as found unless checkFailure is
    // set.
    return texture && !(checkFailure && !texture->IsLoaded());
}

}  // namespace

MeshData::MeshData() : MeshData(false) {}
MeshData::MeshData(bool lod) : lod_(lod) { SetName(Qub::PString("some name")); }
// Members die in reverse order of declaration, so animator_ goes before the instance_ it was made
// for.
MeshData::~MeshData() = default;

// The flag also keeps a progressive mesh from the early success in LoadMesh.
LODMeshData::LODMeshData() : MeshData(true) {}

void MeshData::SetRenderKernel(Qub::RenderKernel* kernel) { gRenderKernel.store(kernel); }

Qub::RenderKernel* MeshData::GetRenderKernel() { return gRenderKernel.load(); }

void MeshData::SetShown(bool shown) {
    // Clears just the shown bit, so the particle's other flags survive; the cast brings the
    // promoted int back to 8 bits.
    uint8_t flags = GetFlags() & static_cast<uint8_t>(~kFlagShown);
    SetFlags(shown ? flags | kFlagShown : flags);
}

int32_t MeshData::SumChunkCounts() const { return instance_ ? instance_->SumChunkCounts() : 0; }

bool MeshData::FindByName(const Qub::PString& name) const { return instance_ && instance_->HasParticle(name); }

void MeshData::SetLighting(bool force) {
    if (instance_) instance_->UpdateLighting(force);
}

// The job gets one pointer, for the result, so name and owner travel in members. The owner is kept
// as a raw pointer and later animation findings go to it too, so it must outlive them.
bool MeshData::Load(const Qub::PString& name, Container* owner) {
    owner_ = owner;
    meshName_ = name;
    bool result = false;
    PostJob(std::make_unique<CXCallbackCPPVoidPtr<MeshData>>(this, &MeshData::LoadJob), JobQueue::Instance(),
            kMeshJobFlags, &result);
    return result;
}

void MeshData::LoadJob(void* result) { *static_cast<bool*>(result) = LoadMesh(); }

void MeshData::Report(int message, std::initializer_list<TextArg> args) {
    Qub::PString text = DataManager::Instance().Message(message, args);
    if (owner_)
        ErrorHandler::Instance().ContainerError(text, owner_);
    else
        ErrorHandler::Instance().Error(text);
}

// Without an owner the finding is dropped, and the caller learns of the failure from the false
// result alone.
void MeshData::ReportOwnedOnly(int message, const Qub::PString& argument) {
    if (owner_) ErrorHandler::Instance().ContainerError(DataManager::Instance().Message(message, {argument}), owner_);
}

bool MeshData::LoadMesh() {
    DataManager& data = DataManager::Instance();
    // Set before anything can fail, so the label is there after a failed load too.
    meshLabel_ = meshName_;
    Qub::PString messageName = WithoutFirstPart(meshName_);
    MeshServices* services = GetMeshServices();
    std::unique_ptr<MeshResource> resource;
    // The lookup uses the lower-cased name while messages keep the given spelling:
    // "hash-01/a/L.IM" is looked up as "hash-01/a/l.im" and reported as "a/L.IM".
    if (services) resource = services->GetMeshResource(data.GetArchiveDatabase(), LowerCaseString(meshName_.View()));

    if (!resource) {
        if (owner_ && !data.GetAliasFlag()) ReportOwnedOnly(kMsgNoMeshResource, messageName);
        return false;
    }
    // The progressive case below returns true with no instance, so success does not promise that
    // GetInstance is non-null.
    MeshResource::Kind kind = resource->GetKind();
    // A progressive mesh counts as loaded without being opened.
    if (!lod_ && kind == MeshResource::kProgressive) return true;
    if (kind == MeshResource::kOther) {
        Report(kMsgNoMeshResource, {messageName});
        return false;
    }
    // A failed lock is not paired with Unlock; the exits after a successful one are.
    if (resource->Lock() != 0) {
        ReportOwnedOnly(kMsgMeshLockFailed, messageName);
        return false;
    }
    std::unique_ptr<MeshInstance> instance = resource->CreateMeshInstance();
    // A LOD holder turns down an indexed mesh here, with the same message as a failed lock.
    if (!instance || (lod_ && !instance->IsLOD())) {
        ReportOwnedOnly(kMsgMeshLockFailed, messageName);
        resource->Unlock();
        return false;
    }
    instance_ = std::move(instance);
    resource->Unlock();
    animator_ = services->CreateAnimator(*instance_, data.GetArchiveDatabase());
    skeleton_ = animator_ != nullptr;

    // The definition stays valid while an instance lives, so it can still be read after the unlock
    // because instance_ holds one.
    const MeshDefinitionInfo& definition = resource->GetDefinition();
    CopyAttachments(definition);
    // Texture findings are reported but do not make the load fail.
    CheckTextures(definition);
    CollectBones(definition);
    return true;
}

void MeshData::CopyAttachments(const MeshDefinitionInfo& definition) {
    attachments_ = definition.attachmentPoints;
    for (AttachmentRecord& record : attachments_) {
        std::string_view name = record.name.View();
        size_t slash = name.rfind('/');
        // "body/a.lamp" becomes "a.lamp". The new string is built from the view before the
        // assignment replaces the text it points into.
        if (slash != std::string_view::npos) record.name = Qub::PString(name.substr(slash + 1));
    }
}

void MeshData::CheckTextures(const MeshDefinitionInfo& definition) {
    DataManager& data = DataManager::Instance();
    std::string locationFolder = LocationFolder(data);
    std::string assetFolder = data.GetAssetFolder();
    for (const Qub::PString& name : definition.failedTextures) {
        std::string path = Qub::Path::Join(locationFolder, std::string(name.View()));
        std::string relative;
        // With the asset folder local/hash-01/a, the texture hash-01/a/bad.tga is reported as
        // "bad.tga"; a path that cannot be made relative is reported in full.
        if (!Qub::Path::MakeRelativeTo(path, assetFolder, relative)) relative = path;
        Report(kMsgMeshTextureFailed, {relative, meshLabel_});
    }

    for (const std::vector<Qub::PString>& textures : definition.materialTextures) {
        for (const Qub::PString& texture : textures) {
            std::string name(texture.View());
            std::string description;
            // A name that climbs out of the location is never read.
            if (!Qub::Path::ClimbsOut(name)) {
                if (Qub::Path::IsExt(name, "txt"))
                    description = Qub::Path::Join(locationFolder, name);
                else if (Qub::Path::IsExt(name, "texture"))
                    description = Qub::Path::Join(locationFolder, name) + ".txt";
            }
            // Exists gives 0 for a file that is there. This check and the kernel lookup below are
            // independent, so one texture can cause two findings.
            if (!description.empty() && Qub::File::Exists(description) == 0) {
                std::string image = PrimaryImagePath(description);
                if (!image.empty() && Qub::File::Exists(image) != 0) Report(kMsgTextureNotFound, {image});
            }
            if (!FindTexture(data.GetArchiveDatabase(), texture, data.HasOS())) Report(kMsgTextureNotFound, {texture});
        }
    }
}

void MeshData::CollectBones(const MeshDefinitionInfo& definition) {
    if (definition.hasSkeleton) bones_ = definition.skeleton;
}

bool MeshData::LoadAnimation(const Qub::PString& name) {
    animationName_ = name;
    bool result = false;
    PostJob(std::make_unique<CXCallbackCPPVoidPtr<MeshData>>(this, &MeshData::AnimationJob), JobQueue::Instance(),
            kMeshJobFlags, &result);
    return result;
}

void MeshData::AnimationJob(void* result) {
    bool& loaded = *static_cast<bool*>(result);
    loaded = false;
    // The animator is missing before a load, after a failed first one and after a progressive
    // mesh.
    if (!animator_) {
        Report(kMsgAnimationWithoutMesh, {animationName_});
        return;
    }
    // 2, 3 and 4 are refusals; any other code falls through and the animation is recorded under
    // its given spelling.
    switch (animator_->Add(LowerCasePString(animationName_))) {
        case 4: Report(kMsgAnimationCode4, {animationName_}); return;
        case 3: Report(kMsgAnimationCode3, {animationName_}); return;
        case 2: Report(kMsgAnimationCode2, {animationName_}); return;
        default: break;
    }
    animations_.push_back({animationName_, animator_->AnimationValue(animationName_)});
    loaded = true;
}

}  // namespace VeskLib
