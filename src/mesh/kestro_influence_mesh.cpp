/*
 * Poses vertices from a tree of bones, either by filling matrices that the chunks read (hardware
 * levels) or by summing weighted bone-space offsets into the chunks' positions (software levels).
 * An Init method or CopyFrom builds the bones and links them by name, BindSkeleton ties them to
 * particles and records the bind pose, and UpdateSkin then walks the tree from the root. Child
 * links, the root and hardware chunks hold addresses inside bones_, so replacing or resizing that
 * array means linking and assigning matrices again.
 */
#include "mesh/kestro_influence_mesh.h"

#include "engine/vertex.h"
#include "mesh/kestro_indexed_mesh_definition.h"

using Qub::Matrix4;
using Qub::Vector3;

namespace {

// The bone relative to its parent: the live particle's matrix when one is bound, else the rest
// pose from the definition.
Matrix4 LocalMatrix(const InfluenceBone& bone) {
    if (bone.particle) return bone.particle->GetLocalMatrix();
    return Matrix4::Frame(bone.restOrientation, bone.restPosition);
}

// A bone particle's own scale, on the rows of the matrix's 3x3 part.
void ApplyBoneScale(const InfluenceBone& bone, Matrix4& matrix) {
    if (!bone.particle || bone.particle->GetID() != Qub::ParticleBone::kId) return;
    const auto& particle = static_cast<const Qub::ParticleBone&>(*bone.particle);
    if (!particle.IsScalingEnabled()) return;
    const float s[3] = {particle.GetScale().x, particle.GetScale().y, particle.GetScale().z};
    // Scaling rows makes the scale act along the bone's own axes, before its rotation; the
    // translation row is left alone.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) matrix(row, column) *= s[row];
}

// Bounds the recursion of the tree walks. The root is depth 0; a bone at this depth is still
// handled, its children are not.
constexpr int kMaxDepth = KestroIndexedMeshDefinition::kMaxBoneDepth;

}  // namespace

namespace {

InfluenceList ListOf(const InfluenceGroup& group) {
    InfluenceList list{group.chunk, {}};
    list.records.reserve(group.entries.size());
    for (const InfluenceEntry& entry : group.entries) list.records.push_back({entry.vertex, entry.weight, entry.offset});
    return list;
}

}  // namespace

void KestroInfluenceMesh::InitBone(InfluenceBone& bone, const InfluenceDefinition& definition) {
    bone.name = definition.name;
    bone.parentName = definition.parentName;
    bone.restPosition = definition.position;
    bone.restOrientation = Qub::Quaternion::FromMatrix(definition.orientation);
}

// Builds a mesh with a single level, so each bone gets one InfluenceLevel, at index 0.
void KestroInfluenceMesh::InitFromBones(const std::vector<InfluenceDefinition>& definitions, bool hardware,
                                        uint32_t chunkCount, const Qub::AutoReferenceArray<Qub::GeometryChunk>& chunks) {
    bones_.assign(definitions.size(), InfluenceBone());
    lastSkinnedFrame_.clear();
    for (size_t i = 0; i < definitions.size(); ++i) {
        InfluenceBone& bone = bones_[i];
        InitBone(bone, definitions[i]);
        InfluenceLevel level;
        level.hardware = hardware;
        // Hardware levels keep no lists, since their chunks need only the bone matrices.
        if (!hardware)
            for (const InfluenceGroup& group : definitions[i].groups) level.lists.push_back(ListOf(group));
        bone.levels.push_back(std::move(level));
        lastSkinnedFrame_.push_back(0);
    }
    // Comes after the loop because the chunks take addresses of elements of bones_.
    if (hardware) AssignBoneMatrices(chunkCount, chunks);
    LinkBones();
}

void KestroInfluenceMesh::InitFromLevels(const std::vector<InfluenceDefinition>& definitions,
                                         const std::vector<std::vector<InfluenceSet>>& sets,
                                         const std::vector<LODLevel>& levels) {
    // The bones are all made before any chunk takes their matrices' addresses.
    bones_.assign(definitions.size(), InfluenceBone());
    lastSkinnedFrame_.assign(levels.size(), 0);
    for (size_t i = 0; i < definitions.size(); ++i) {
        InfluenceBone& bone = bones_[i];
        InitBone(bone, definitions[i]);
        for (size_t j = 0; j < levels.size(); ++j) {
            InfluenceLevel level;
            level.hardware = levels[j].hardwareSkinned;
            // sets is indexed by bone, then level. Where it is too short the level is still added
            // with no lists, so level indices stay the same for each bone.
            if (!level.hardware && i < sets.size() && j < sets[i].size())
                for (const InfluenceGroup& group : sets[i][j]) level.lists.push_back(ListOf(group));
            bone.levels.push_back(std::move(level));
        }
    }
    // Every hardware level's chunks point at the same bone matrices, so skinning one such level
    // updates the matrices of the others too.
    for (const LODLevel& level : levels)
        if (level.hardwareSkinned) AssignBoneMatrices(level.chunkCount, level.chunks);
    LinkBones();
}

// Rebuilds the tree from parent names. The first bone without a parent name becomes the root; a
// further one, or a bone whose parent is not found, stays outside the tree and is not skinned.
// With duplicate names the first match is the parent. For example, "root" with no parent and
// "b.arm" under "root" give a root with one child.
void KestroInfluenceMesh::LinkBones() {
    root_ = nullptr;
    // After CopyFrom these pointers still lead to the other object's bones, so they must go before
    // new ones are added.
    for (InfluenceBone& bone : bones_) bone.children.clear();
    for (size_t i = 0; i < bones_.size(); ++i) {
        InfluenceBone& bone = bones_[i];
        if (bone.parentName.IsEmpty()) {
            if (!root_) root_ = &bone;
            continue;
        }
        for (size_t j = 0; j < bones_.size(); ++j)
            if (j != i && bones_[j].name == bone.parentName) {
                bones_[j].children.push_back(&bone);
                break;
            }
    }
}

void KestroInfluenceMesh::AssignBoneMatrices(uint32_t chunkCount,
                                             const Qub::AutoReferenceArray<Qub::GeometryChunk>& chunks) {
    for (uint32_t c = 0; c < chunkCount && c < chunks.Size(); ++c) AssignBoneMatrices(*chunks[c]);
}

void KestroInfluenceMesh::AssignBoneMatrices(Qub::GeometryChunk& chunk) {
    // A chunk's influence index is the bone's index in bones_. The chunk keeps the address, so
    // later changes to transform reach it without another call.
    for (size_t i = 0; i < bones_.size(); ++i) chunk.AssignInfluenceMatrix(static_cast<int>(i), &bones_[i].transform);
}

// Matches bones to particles by name, the skeleton's top particle included. A bone without a match
// falls back to its rest pose, and a null skeleton unbinds them all. The pose the particles have
// at this call becomes the bind pose.
void KestroInfluenceMesh::BindSkeleton(const Qub::Particle* skeleton) {
    skeleton_ = skeleton;
    for (InfluenceBone& bone : bones_) {
        if (!skeleton) bone.particle = nullptr;
        else if (skeleton->GetName() == bone.name) bone.particle = skeleton;
        else bone.particle = skeleton->FindByName(bone.name);
    }
    if (root_) ComputeBindPose(*root_, Matrix4::Identity(), 0);
}

void KestroInfluenceMesh::ComputeBindPose(InfluenceBone& bone, const Matrix4& parent, int depth) {
    bone.transform = LocalMatrix(bone) * parent;
    if (bone.particle) {
        bone.bindInverse = bone.transform;
        // A matrix that cannot be inverted, such as one flattened by a zero scale, gets the
        // identity instead of an unusable inverse.
        if (!bone.bindInverse.Invert()) bone.bindInverse = Matrix4::Identity();
    }
    if (depth >= kMaxDepth) return;
    for (InfluenceBone* child : bone.children) ComputeBindPose(*child, bone.transform, depth + 1);
}

// The first bone answers for all, as both Init methods give every bone the same flag at a given
// level. No bones, or a level past the end, counts as software.
bool KestroInfluenceMesh::IsHardwareLevel(uint32_t level) const {
    return !bones_.empty() && level < bones_[0].levels.size() && bones_[0].levels[level].hardware;
}

void KestroInfluenceMesh::ClearSkinnedPositions(uint32_t chunkCount,
                                                const Qub::AutoReferenceArray<Qub::GeometryChunk>& chunks,
                                                uint32_t level) {
    // Hardware chunks keep their original positions as input to the matrices, so only software
    // levels are zeroed.
    if (IsHardwareLevel(level)) return;
    for (uint32_t c = 0; c < chunkCount && c < chunks.Size(); ++c) {
        Qub::StridedArray<Vector3> positions = chunks[c]->GetVector3Array(Qub::kItemPosition);
        if (!positions) continue;
        // SkinVertices adds to the positions, so each update must start from zero. A vertex that
        // no bone influences therefore stays at the origin.
        for (uint32_t v = 0; v < chunks[c]->GetVertexCount(); ++v) positions[v] = Vector3{};
    }
}

void KestroInfluenceMesh::UpdateSkin(uint32_t chunkCount, const Qub::AutoReferenceArray<Qub::GeometryChunk>& chunks,
                                     uint32_t frameNumber, uint32_t level) {
    if (level >= lastSkinnedFrame_.size() || !root_) return;
    // Skins a level once per frame: a second call with frame 7 returns here. Frame 0 is never
    // treated as done, so it forces an update.
    if (frameNumber != 0 && frameNumber == lastSkinnedFrame_[level]) return;
    lastSkinnedFrame_[level] = frameNumber;
    ClearSkinnedPositions(chunkCount, chunks, level);
    if (IsHardwareLevel(level)) ComputeSkinMatrices(*root_, Matrix4::Identity(), 0);
    else SkinVertices(*root_, level, Matrix4::Identity(), chunkCount, chunks, 0);
}

void KestroInfluenceMesh::ComputeSkinMatrices(InfluenceBone& bone, const Matrix4& parent, int depth) {
    bone.transform = LocalMatrix(bone) * parent;
    // The children go first because they need this bone's plain transform; the scale and bind
    // inverse applied below must not reach them.
    if (depth < kMaxDepth)
        for (InfluenceBone* child : bone.children) ComputeSkinMatrices(*child, bone.transform, depth + 1);
    if (!bone.particle) return;
    ApplyBoneScale(bone, bone.transform);
    // Takes a vertex from its bind position into bone space and on to the current pose. A bone
    // bound at (0, 1, 0) and now at (0, 3, 0), unrotated, moves its vertices by (0, 2, 0); unmoved
    // and unscaled, it leaves them in place.
    bone.transform = bone.bindInverse * bone.transform;
}

void KestroInfluenceMesh::SkinVertices(InfluenceBone& bone, uint32_t level, const Matrix4& parent,
                                       uint32_t chunkCount, const Qub::AutoReferenceArray<Qub::GeometryChunk>& chunks,
                                       int depth) {
    // A local matrix, so software skinning leaves bone.transform alone. The offsets are already in
    // bone space and need no bind inverse.
    Matrix4 t = LocalMatrix(bone) * parent;
    if (depth < kMaxDepth)
        for (InfluenceBone* child : bone.children) SkinVertices(*child, level, t, chunkCount, chunks, depth + 1);
    ApplyBoneScale(bone, t);
    if (level >= bone.levels.size()) return;
    for (const InfluenceList& list : bone.levels[level].lists) {
        // Chunk and vertex indices come from the file: each is checked against what it names.
        if (list.chunk >= chunkCount || list.chunk >= chunks.Size()) continue;
        Qub::GeometryChunk& chunk = *chunks[list.chunk];
        Qub::StridedArray<Vector3> positions = chunk.GetVector3Array(Qub::kItemPosition);
        if (!positions) continue;
        // Sums the weighted points: weights 0.25 at (0, 0, 0) and 0.75 at (4, 0, 0) give (3, 0,
        // 0). Weights are not normalised, so a total below 1 pulls the vertex towards the origin.
        for (const VertexInfluence& record : list.records)
            if (record.vertex < chunk.GetVertexCount())
                positions[record.vertex] = positions[record.vertex] + t.TransformPoint(record.offset) * record.weight;
    }
}

// Copies the bones but not their particles, which belong to the other skeleton; BindSkeleton has
// to follow. Chunks are not touched, so hardware ones need AssignBoneMatrices to read the new
// bones.
void KestroInfluenceMesh::CopyFrom(const KestroInfluenceMesh& other) {
    bones_ = other.bones_;
    for (InfluenceBone& bone : bones_) bone.particle = nullptr;
    skeleton_ = nullptr;
    lastSkinnedFrame_.assign(other.lastSkinnedFrame_.size(), 0);
    LinkBones();
}

// The pointer leads into bones_ and lasts until the bones are rebuilt. Of duplicate names the
// first is returned; null means no such bone.
InfluenceBone* KestroInfluenceMesh::FindBone(const Qub::PString& name) {
    for (InfluenceBone& bone : bones_)
        if (bone.name == name) return &bone;
    return nullptr;
}
