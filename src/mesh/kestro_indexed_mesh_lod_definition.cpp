/*
 * Settles a LOD mesh definition once its levels are filled: totals, skin groups, marked
 * attachments and the current-mesh fields, then material sharing and display buffers in
 * CompleteLoad. The steps work in place on the level array behind levels_, and several dereference
 * it unchecked, so the array must exist first. AssignCurrentMesh copies the totals that
 * ComputeLevelTotals stores, so it has to run after it.
 */
#include "mesh/kestro_indexed_mesh_lod_definition.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/display.h"
#include "engine/vertex.h"

namespace {

// Matched whatever its case.
constexpr std::string_view kCullMarker = ":cull";

}  // namespace

KestroIndexedMeshLODDefinition::KestroIndexedMeshLODDefinition(const MeshOptions& options)
    : KestroIndexedMeshDefinition(options) {}

// Members first: their chunks and materials are shared with the levels.
KestroIndexedMeshLODDefinition::~KestroIndexedMeshLODDefinition() { members_.clear(); }

int32_t KestroIndexedMeshLODDefinition::FindNamedLevel(const std::vector<NamedLevel>* table, const Qub::PString& name) {
    if (!table) return -1;
    for (const NamedLevel& record : *table)
        if (record.name == name) return static_cast<int32_t>(record.level);
    return -1;
}

void KestroIndexedMeshLODDefinition::RefreshBoneNames() {
    boneNames_.clear();
    for (const InfluenceDefinition& bone : influences_) boneNames_.push_back(bone.name);
}

void KestroIndexedMeshLODDefinition::ComputeLevelTotals(std::vector<LODLevel>& levels) const {
    for (LODLevel& level : levels) {
        // Starting from zero lets the method run again without doubling the totals.
        level.vertexTotal = 0;
        level.faceTotal = 0;
        for (uint32_t c = 0; c < level.chunkCount; ++c) {
            level.vertexTotal += level.chunks[c]->GetVertexCount();
            level.faceTotal += level.chunks[c]->GetPrimitiveCount();
        }
    }
}

// A bone may have fewer or more sets than there are levels, so the loop stops at the shorter
// count. Groups without entries are skipped, as are groups whose chunk number lies past the level
// and would index outside its chunk array.
void KestroIndexedMeshLODDefinition::BindLevelInfluences() {
    for (uint32_t b = 0; b < boneSets_.size(); ++b)
        for (uint32_t l = 0; l < boneSets_[b].size() && l < levels_->size(); ++l) {
            const LODLevel& level = (*levels_)[l];
            for (const InfluenceGroup& group : boneSets_[b][l])
                if (!group.entries.empty() && group.chunk < level.chunkCount) BindGroup(b, group, *level.chunks[group.chunk]);
        }
}

void KestroIndexedMeshLODDefinition::TakeCullAttachments() {
    cullAttachments_.clear();
    for (AttachmentRecord& record : attachments_) {
        // The position found in the lower-case copy is applied to the original name, which relies
        // on both having the same length. In "a.lamp:CULL.x" the marker starts at 6 and its 5
        // characters go, leaving "a.lamp.x".
        int at = record.name.ToLower().Find(kCullMarker.data());
        if (at < 0) continue;
        std::string name(record.name.View());
        name.erase(static_cast<size_t>(at), kCullMarker.size());
        record.name = Qub::PString(name);
        cullAttachments_.push_back(record.name);
    }
}

void KestroIndexedMeshLODDefinition::AssignCurrentMesh() {
    // Distance levels come first, so with distances {0, 100} this is level 1 even when named-only
    // levels follow. At least one distance is needed, since the unsigned 0 - 1 would wrap.
    const LODLevel& coarsest = (*levels_)[distances_.size() - 1];
    chunkCount_ = coarsest.chunkCount;
    vertexTotal_ = coarsest.vertexTotal;
    faceTotal_ = coarsest.faceTotal;
    hardwareSkinned_ = coarsest.hardwareSkinned;
    chunks_ = coarsest.chunks;
    materials_ = coarsest.materials;
    chunkNames_ = coarsest.chunkNames;
}

uint32_t KestroIndexedMeshLODDefinition::CountChunkBones(uint32_t level, uint32_t chunk) const {
    uint32_t bones = 0;
    for (const std::vector<InfluenceSet>& sets : boneSets_) {
        if (level >= sets.size()) continue;
        for (const InfluenceGroup& group : sets[level])
            if (group.chunk == chunk) {
                // Leaving the loop at the first match counts a bone once even if several of its
                // groups name the chunk.
                ++bones;
                break;
            }
    }
    return bones;
}

int32_t KestroIndexedMeshLODDefinition::CompleteLoad(Qub::Display* display) {
    // Textures are bound through the members, so this must come before they are destroyed.
    for (std::unique_ptr<KestroIndexedMeshDefinition>& member : members_) member->BindDeferredTextures();
    members_.clear();
    if (!levels_) return kMeshOk;

    // A later level's material equal to an earlier one is drawn with the
    // earlier one; level 0 keeps its own.
    std::vector<LODLevel>& levels = *levels_;
    for (size_t i = 1; i < levels.size(); ++i) {
        for (uint32_t j = 0; j < levels[i].chunkCount; ++j) {
            Qub::Material* mine = levels[i].materials[j];
            // The search starts at level 0 and meets levels that were already rewritten, so equal
            // materials of levels 0, 1 and 2 end up as the one of level 0. A null material matches
            // another null and stays null.
            Qub::Material* found = nullptr;
            for (size_t e = 0; e < i && !found; ++e)
                for (uint32_t m = 0; m < levels[e].chunkCount && !found; ++m) {
                    Qub::Material* earlier = levels[e].materials[m];
                    if (earlier == mine || (earlier && mine && earlier->GetTypeName() == mine->GetTypeName() &&
                                            earlier->Equals(*mine)))
                        found = earlier;
                }
            if (found && found != mine) levels[i].materials.Set(j, found);
        }
    }

    int32_t result = kMeshOk;
    if (!display) return result;
    // A failed chunk does not end the loop: the others still get their turn, and the failure stays
    // in the result.
    for (const LODLevel& level : levels)
        for (uint32_t c = 0; c < level.chunkCount; ++c)
            if (!level.chunks[c]->InitializeBuffers(*display, true)) result = kMeshBufferFailed;
    return result;
}

uint32_t KestroIndexedMeshLODDefinition::EstimateLODSize() const {
    uint32_t levelCount = GetLevelCount();
    uint32_t named = namedLevels_ ? static_cast<uint32_t>(namedLevels_->size()) : 0;
    uint32_t size = 4 * (124 * static_cast<uint32_t>(influences_.size()) + 13 * static_cast<uint32_t>(attachments_.size()) +
                         static_cast<uint32_t>(distances_.capacity())) +
                    12 * named + 40 * levelCount;
    for (uint32_t l = 0; l < levelCount; ++l) {
        const LODLevel& level = (*levels_)[l];
        for (uint32_t c = 0; c < level.chunkCount; ++c) {
            const Qub::GeometryChunk& chunk = *level.chunks[c];
            // Indices count 2 bytes each: 6 indices and 4 vertices of 32 bytes add 12 + 128 = 140.
            size += 2 * chunk.GetIndexCount() + chunk.GetVertexSize(-1) * chunk.GetVertexCount();
        }
    }
    if (!boneSets_.empty()) {
        const std::vector<InfluenceSet>& first = boneSets_[0];
        size += 68 + 4 * static_cast<uint32_t>(first.capacity());
        for (const InfluenceSet& set : first) {
            size += 8 + 12 * static_cast<uint32_t>(set.size());
            for (const InfluenceGroup& group : set) size += 20 * static_cast<uint32_t>(group.entries.size());
        }
    }
    return size;
}
