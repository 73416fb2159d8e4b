// The LOD text description (".lm.txt", a config.txt tree; layout and an
// example in docs/formats.md): indexed meshes of the description's folder
// (files, or text descriptions ending in "imtxt"), each a level chosen by
// distance or by name, and the tuning values of the level switch. The
// members' chunks and materials become the levels.
#include <algorithm>

#include "config/soup.h"
#include "config/soup_file.h"
#include "engine/display.h"
#include "engine/file_path.h"
#include "mesh/kestro_indexed_mesh_lod_definition.h"
#include "mesh/kestro_mesh_resources.h"
#include "mesh/mesh_file_reading.h"

namespace {

// A distance: only digits and points (so also the empty text).
bool IsDistanceText(const Qub::PString& text) {
    // A sign or a letter makes the text a name: "80.5" is a distance, "-1" and "1e3" are not.
    // std::all_of is true for an empty range, which is how empty text gets through.
    return std::all_of(text.View().begin(), text.View().end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool ReadsAsTrue(const SoupHandle& item, const Qub::PString& key) {
    return item.GetInt(key, 0) != 0 || item.GetString(key).ToLower() == Qub::PString("true");
}

// Compared in lower case, so "NEAR" gives 1. Any other text, the empty one included, gives 0 and
// is no error.
uint32_t CalcPointOf(const Qub::PString& text) {
    Qub::PString lower = text.ToLower();
    if (lower == Qub::PString("near")) return 1;
    if (lower == Qub::PString("far")) return 2;
    return 0;
}

}  // namespace

// Makes two passes over one item list: first the distance items, then the named ones, which reuse
// the level of an earlier item with the same file or append a new one. distances_ and members_ are
// appended to and not cleared here, so the call needs a fresh object. A failing member's code is
// returned unchanged.
int32_t KestroIndexedMeshLODDefinition::ReadLODText(Qub::Display* display, Qub::MaterialManager* materials,
                                                    KestroGeometryBaseResource& resource, uint32_t defaultColour) {
    if (!materials) return kMeshNoMaterialManager;
    hardwareSkinningCapability_ = display && display->HasCapability(Qub::kCapHardwareSkinning);
    ReadContext context{display, materials, &resource, defaultColour};
    SoupHandle soup;
    if (!LoadSoupFile(resource.FilePath(), resource.Subst(), soup, "txt")) return kMeshNotOpened;
    // A missing version reads as 0 and is refused like a wrong one.
    if (!mesh_file::IsTextVersionOne(soup.GetFloat(Qub::PString("version"), 0))) return kMeshUnsupportedVersion;
    SoupHandle items = soup.GetContainer(Qub::PString("mesh"));
    uint32_t count = items.GetTagCount();
    if (count == 0) return kMeshBadStructure;
    // LoadMemberMesh pushes into levels_, so it must exist before the first item is read.
    levels_ = std::make_shared<std::vector<LODLevel>>();
    namedLevels_ = std::make_shared<std::vector<NamedLevel>>();

    const Qub::PString kLevel("level"), kName("name");
    // The files loaded, in level order, so that a position is a level index.
    std::vector<Qub::PString> loaded;
    // Declared outside the loop because the second loop goes on at the item that ended this one.
    uint32_t i = 0;
    for (; i < count; ++i) {
        SoupHandle item = items.GetContainerAt(i);
        if (!IsDistanceText(item.GetString(kLevel))) break;
        float distance = item.GetFloat(kLevel, 0);
        if (!item.HasTag(kName)) return kMeshBadStructure;
        Qub::PString file = item.GetString(kName);
        // Distances must rise strictly: "10" followed by "10.0" is refused. The first item has
        // nothing to compare with.
        if (!loaded.empty() && !(distance > distances_.back())) return kMeshBadStructure;
        if (int32_t result = LoadMemberMesh(context, std::string(file.View()), loaded.empty())) return result;
        loaded.push_back(file);
        distances_.push_back(distance);
    }
    if (distances_.empty()) return kMeshBadStructure;
    for (; i < count; ++i) {
        SoupHandle item = items.GetContainerAt(i);
        Qub::PString name = item.GetString(kLevel).ToLower();
        // From here on a distance is an error, even a larger one, and so is the empty text. Names
        // are held in lower case, so "top" and "TOP" collide.
        if (FindNamedLevel(namedLevels_.get(), name) >= 0 || IsDistanceText(name)) return kMeshBadStructure;
        Qub::PString file = item.GetString(kName);
        auto at = std::find(loaded.begin(), loaded.end(), file);
        if (at == loaded.end()) {
            if (int32_t result = LoadMemberMesh(context, std::string(file.View()), false)) return result;
            // Growing the vector can invalidate the old iterator, so the one insert returns is
            // taken. Its position is the new level's index: after high.im and low.im, col.im gets
            // 2.
            at = loaded.insert(loaded.end(), file);
        }
        namedLevels_->push_back({name, static_cast<uint32_t>(at - loaded.begin()), ReadsAsTrue(item, Qub::PString("animated"))});
    }
    if (namedLevels_->empty()) namedLevels_.reset();

    name_ = resource.Name();
    levelCount_ = GetLevelCount();
    offset_ = soup.GetFloat(Qub::PString("offset"), 0);
    multiplier_ = soup.GetFloat(Qub::PString("multiplier"), 1);
    animationCutOff_ = soup.GetFloat(Qub::PString("animationcutoff"), 0);
    renderCutOff_ = soup.GetFloat(Qub::PString("rendercutoff"), 0);
    attachmentCutOff_ = soup.GetFloat(Qub::PString("attachmentcutoff"), 0);
    calcPoint_ = CalcPointOf(soup.GetString(Qub::PString("calcpoint")));
    AssignCurrentMesh();
    TakeCullAttachments();
    return kMeshOk;
}

// Loads one member and appends its level. levels_ and members_ grow together at the very end, so a
// member that fails adds to neither. The first member also sets the bones and attachments whose
// counts later ones must match.
int32_t KestroIndexedMeshLODDefinition::LoadMemberMesh(const ReadContext& context, const std::string& fileName,
                                                       bool first) {
    KestroGeometryBaseResource& resource = *context.resource;
    // Members lie in the description's folder; no name leads out of it.
    std::string name = Qub::ToSystemSeparators(fileName);
    // Tested after the separators are converted. A name that climbs out and comes back, such as
    // "../train/high.im", is refused as well.
    if (name.empty() || Qub::Path::IsAbsolute(name) || Qub::Path::ClimbsOut(name)) return kMeshNotOpened;
    const std::string& folder = context.folder;
    std::string path = folder.empty() ? name : Qub::Path::Join(folder, name);
    auto member = std::make_unique<KestroIndexedMeshDefinition>(options_);
    // The first member goes without the table, since the names are refreshed further down, once
    // its bones are known.
    if (!first) member->SetSharedBoneTable(&boneNames_);
    if (Qub::Path::IsExt(name, "imtxt")) {
        int32_t result = member->ReadText(context.display, context.materials, resource, path, context.defaultColour);
        if (result != kMeshOk) return result;
    } else {
        if (int32_t result = member->OpenMeshFile(std::string(resource.Subst().View()), path)) return result;
        if (int32_t result = member->ReadFile(context.display, context.materials, resource, context.defaultColour))
            return result;
    }

    if (first) {
        meshPosition_ = member->GetMeshPosition();
        meshOrientation_ = member->GetMeshOrientation();
        boundsMin_ = member->GetBoundsMin();
        boundsMax_ = member->GetBoundsMax();
        box_ = member->GetOrientedBox();
        attachments_ = member->GetAttachments();
        if (const Qub::Particle* root = member->GetRootBone())
            rootBone_.reset(static_cast<Qub::ParticleBone*>(root->CreateInstance().release()));
        influences_.clear();
        for (const InfluenceDefinition& bone : member->GetInfluences())
            influences_.push_back({bone.name, bone.parentName, bone.position, bone.orientation, {}});
        // One row for each bone; AddMemberInfluences adds a column for each level.
        boneSets_.assign(influences_.size(), {});
        RefreshBoneNames();
    } else if (member->GetAttachments().size() != attachments_.size() ||
               member->GetInfluences().size() != influences_.size()) {
        return kMeshBadStructure;
    }

    LODLevel level;
    level.chunkCount = member->GetChunkCount();
    level.vertexTotal = member->GetVertexTotal();
    level.faceTotal = member->GetFaceTotal();
    level.hardwareSkinned = member->IsHardwareSkinned();
    level.chunks = member->GetChunks();
    level.materials = member->GetMaterials();
    for (uint32_t c = 0; c < level.chunkCount; ++c) level.chunkNames.push_back(member->GetChunkName(c));
    // The box with the longer diagonal replaces the other whole; the two are not merged. A 4 by 4
    // by 0 box has the squared diagonal 32 and a 1 by 1 by 0 box has 2, so the first would stay.
    // box_ remains the first member's.
    Qub::Vector3 mine = boundsMax_ - boundsMin_, theirs = member->GetBoundsMax() - member->GetBoundsMin();
    if (theirs.Dot(theirs) > mine.Dot(mine)) {
        boundsMin_ = member->GetBoundsMin();
        boundsMax_ = member->GetBoundsMax();
    }
    if (!influences_.empty()) AddMemberInfluences(member->GetInfluences());
    levels_->push_back(std::move(level));
    members_.push_back(std::move(member));
    return kMeshOk;
}

// Matches bones by name, so members may list them in different orders. Each bone gets exactly one
// set per call, which keeps the second index of boneSets_ equal to the level index.
void KestroIndexedMeshLODDefinition::AddMemberInfluences(const std::vector<InfluenceDefinition>& member) {
    for (size_t b = 0; b < influences_.size(); ++b) {
        auto namesake = std::find_if(member.begin(), member.end(),
                                     [&](const InfluenceDefinition& bone) { return bone.name == influences_[b].name; });
        // A bone the member lacks moves nothing in its level.
        boneSets_[b].push_back(namesake == member.end() ? InfluenceSet() : namesake->groups);
    }
}
