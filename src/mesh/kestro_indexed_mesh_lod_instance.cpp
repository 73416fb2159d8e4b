/*
 * Puts a LOD mesh into a scene: it picks a level by distance, draws that level's chunks and keeps
 * lighting and skin up to date level by level. Two level numbers run side by side: currentLevel_
 * is the one mirrored in the inherited chunk and material fields, drawLevel_ the one Cull picks
 * and Render draws. Cull therefore has to run before Render. An instance owns its level records,
 * while chunks stay shared until they need data of their own. The dynamic kind makes all its
 * chunks private and updates the skin before it draws.
 */
#include "mesh/kestro_indexed_mesh_lod_instance.h"

#include <algorithm>

#include "engine/display.h"
#include "engine/render_kernel.h"
#include "mesh/kestro_mesh_resources.h"

using Qub::Matrix4;

namespace {

// Beyond a cut-off: a cut-off of 0 (the default) never cuts.
bool Beyond(float measure, float cutOff) { return cutOff > 0 && measure > cutOff; }

void SetShown(Qub::Particle& particle, bool shown) {
    uint8_t flags = particle.GetFlags();
    particle.SetFlags(shown ? flags | Qub::Particle::kFlagShown : flags & ~Qub::Particle::kFlagShown);
}

// Sets the flag on the particle and, by recursion, on everything below it.
void SetShownBelow(Qub::Particle& particle, bool shown) {
    SetShown(particle, shown);
    for (const std::unique_ptr<Qub::Particle>& child : particle.GetChildren()) SetShownBelow(*child, shown);
}

}  // namespace

// Points the inherited single-mesh fields at level n; a number out of range leaves them as they
// are. drawLevel_ is untouched, so this does not change which level is drawn.
void KestroIndexedMeshLODInstance::SetLODLevel(uint32_t n) {
    if (!levels_ || n >= levels_->size()) return;
    const LODLevel& level = (*levels_)[n];
    chunkCount_ = level.chunkCount;
    chunks_ = level.chunks;
    materials_ = level.materials;
    currentLevel_ = n;
}

int32_t KestroIndexedMeshLODInstance::FindNamedLevel(const Qub::PString& name) const {
    return KestroIndexedMeshLODDefinition::FindNamedLevel(namedLevels_.get(), name);
}

// Gives level i chunks of its own: with every set, all of them, otherwise just those flagged as
// holding per-instance data.
void KestroIndexedMeshLODInstance::MakeLevelChunksPrivate(uint32_t i, bool every) {
    LODLevel& level = (*levels_)[i];
    Qub::Display* display = GetDisplay();
    bool copied = false;
    for (uint32_t c = 0; c < level.chunkCount; ++c) {
        const Qub::GeometryChunk& chunk = *level.chunks[c];
        bool perInstance = chunk.GetFlags() & Qub::GeometryChunk::kPerInstanceData;
        if (!every && !perInstance) continue;
        // The array may still be shared with the definition or another instance, so it is cloned
        // before the first replacement. A level with nothing to replace goes on sharing it.
        if (!copied) level.chunks = level.chunks.Clone();
        copied = true;
        Qub::AutoReference<Qub::GeometryChunk> copy = chunk.CreateInstance();
        // Per-instance chunks get copies of their unshared arrays. Software skinning writes vertex
        // positions, so such a chunk needs its own vertex array; that branch is reached only when
        // every is set. Without a display neither duplication takes place.
        if (display && perInstance) copy->DuplicateUnsharedArrays(*display);
        else if (display && (chunk.GetFlags() & Qub::GeometryChunk::kSoftwareSkinned) && copy->SharesVertexData())
            copy->DuplicateVertexArray(*display);
        level.chunks.Set(c, copy.Get());
    }
    // chunks_ mirrors the current level and would otherwise keep the array from before the copy.
    if (i == currentLevel_) chunks_ = level.chunks;
}

void KestroIndexedMeshLODInstance::InitFromLODDefinition(const KestroIndexedMeshLODDefinition& definition) {
    Init(definition.GetDistances(), definition.GetCalcPoint());
    namedLevels_ = definition.GetNamedLevels();
    offset = definition.GetOffset();
    multiplier = definition.GetMultiplier();
    renderCutOff_ = definition.GetRenderCutOff();
    attachmentCutOff_ = definition.GetAttachmentCutOff();
    // A new vector of records: replacing a level's arrays here leaves the definition's records as
    // they were.
    levels_ = std::make_shared<std::vector<LODLevel>>(*definition.GetLevels());
    // One flag per level. pendingLightingCount_ has to equal the number of flags set, so both
    // start at the level count.
    levelLightingPending_.assign(levels_->size(), 1);
    for (uint32_t i = 0; i < levels_->size(); ++i) MakeLevelChunksPrivate(i, false);
    pendingLightingCount_ = static_cast<uint32_t>(levels_->size());
    InitSharedParts(definition);
    int32_t collision = FindNamedLevel(Qub::PString("collision"));
    // The current level is the collision level if one is named, else the coarsest distance level:
    // with distances {0, 100} that is level 1. It is set after the chunks were made private, so
    // the mirrored fields take the final arrays.
    SetLODLevel(collision >= 0 ? static_cast<uint32_t>(collision) : GetDistanceCount() - 1);
    drawLevel_ = 0;
}

std::vector<Qub::Particle*> KestroIndexedMeshLODInstance::FindParticles(const std::vector<Qub::PString>& names) const {
    std::vector<Qub::Particle*> found;
    // Names without a particle are left out, so the result can be shorter than the list.
    for (const Qub::PString& name : names)
        if (Qub::Particle* particle = FindByName(name)) found.push_back(particle);
    return found;
}

void KestroIndexedMeshLODInstance::SetUpLODFromResource(KestroGeometryBaseResource& resource,
                                                        const KestroIndexedMeshLODDefinition& definition) {
    SetResource(&resource);
    InitFromLODDefinition(definition);
    if (const Qub::Particle* root = definition.GetRootBone()) {
        std::unique_ptr<Qub::Particle> clone = root->CreateInstance();
        // The pointer is taken before the move empties clone; the particle itself stays where it
        // is.
        Qub::Particle* skeleton = clone.get();
        Add(std::move(clone));
        // Adds one bone per chunk, looked up by the chunk's name, so chunkBones runs parallel to
        // chunks. Without a root bone the list stays empty, and Render then uses the mesh's matrix
        // alone.
        for (LODLevel& level : *levels_)
            for (uint32_t c = 0; c < level.chunkCount; ++c) level.chunkBones.push_back(BoneNamed(*skeleton, level.chunkNames[c]));
    }
    definition.CreateAttachmentPoints(*this);
    // The attachments are looked up by name, so they must have been created by now.
    cullAttachments_ = FindParticles(definition.GetCullAttachments());
}

void KestroIndexedMeshLODInstance::InitLODClone(KestroIndexedMeshLODInstance& clone) const {
    InitClone(clone);
    clone.ObjectLOD::InitInstance(*this);
    clone.namedLevels_ = namedLevels_;
    // The count and the flags are copied together, as they have to agree.
    clone.pendingLightingCount_ = pendingLightingCount_;
    clone.levelLightingPending_ = levelLightingPending_;
    clone.renderCutOff_ = renderCutOff_;
    clone.attachmentCutOff_ = attachmentCutOff_;
    clone.levels_ = std::make_shared<std::vector<LODLevel>>(*levels_);
    // The chunks are carried by the clone's own bones.
    Qub::Particle* skeleton = nullptr;
    // InitClone must already have given the clone its children, since the skeleton is searched
    // among them.
    for (const std::unique_ptr<Qub::Particle>& child : clone.GetChildren())
        if (child->GetID() == Qub::ParticleBone::kId) skeleton = child.get();
    // The copied records still point at the source's bones. Each is exchanged for the bone of the
    // same name, or null when there is no skeleton; otherwise the clone's chunks would follow the
    // source.
    for (LODLevel& level : *clone.levels_)
        for (Qub::Particle*& bone : level.chunkBones)
            bone = bone && skeleton ? BoneNamed(*skeleton, bone->GetName()) : nullptr;
    for (uint32_t i = 0; i < clone.levels_->size(); ++i) clone.MakeLevelChunksPrivate(i, false);
    clone.SetLODLevel(currentLevel_);
    clone.drawLevel_ = 0;
    // The stored pointers lead to the source's particles, so the clone finds its own by name.
    std::vector<Qub::PString> names;
    for (const Qub::Particle* particle : cullAttachments_) names.push_back(particle->GetName());
    clone.cullAttachments_ = clone.FindParticles(names);
}

std::unique_ptr<Qub::Particle> KestroIndexedMeshLODInstance::CreateInstance() const {
    auto clone = std::make_unique<KestroIndexedMeshLODInstance>(renderKernel_);
    InitLODClone(*clone);
    return clone;
}

void KestroIndexedMeshLODInstance::Cull(Qub::ViewPoint& viewPoint, const Matrix4& matrix) {
    float measure = FindLOD(Qub::BoundingSphere(GetLocalVolume(), matrix), viewPoint.GetEye());
    bool attachmentsShown = !Beyond(measure, attachmentCutOff_);
    // The flags are set before the base class culls, so that they count in this frame.
    for (Qub::Particle* particle : cullAttachments_) SetShown(*particle, attachmentsShown);
    Particle::Cull(viewPoint, matrix);
    // Takes a fully transparent instance out of this frame, so that the next test returns. Written
    // this way, the condition also catches a NaN opacity.
    if (!(opacity_ > 0)) SetLastCulledFrame(0);
    if (GetLastCulledFrame() != viewPoint.FrameNumber()) return;
    // The clamp keeps the index inside the level array.
    drawLevel_ = std::min<uint32_t>(FindLODIndex(measure), GetLODLevelCount() - 1);
    // With a cut-off of 500 a measure of 500 is still drawn and 501 is not. The test follows
    // Particle::Cull, so it holds back only the adding of this mesh.
    if (Beyond(GetMeasure(), renderCutOff_)) return;
    const LODLevel& level = (*levels_)[drawLevel_];
    for (uint32_t i = 0; i < level.chunkCount; ++i)
        if (Qub::Material* material = level.materials[i]) material->Activate(-1);
    viewPoint.Add(this, matrix);
    storedMatrix_ = matrix;
}

void KestroIndexedMeshLODInstance::Render(Qub::Display& display, Qub::Viewport& viewport, Matrix4& matrix) {
    // The matrix is the caller's own and stays scaled after the call.
    if (!IsUnitScale(scale_)) ScaleMatrixRows(matrix, scale_);
    // Lights the drawn level if it is still pending, before its chunks are handed on.
    UpdateLevelLighting(display, viewport, matrix, drawLevel_, false);
    const LODLevel& level = (*levels_)[drawLevel_];
    for (uint32_t i = 0; i < level.chunkCount; ++i) {
        Qub::GeometryChunk* chunk = level.chunks[i];
        if (chunk->GetPrimitiveCount() == 0) continue;
        Matrix4 transform = matrix;
        if (!level.chunkBones.empty()) {
            Qub::Particle* bone = level.chunkBones[i];
            // A bone that this frame's culling did not reach may hold a matrix from an earlier
            // frame, so its chunk is skipped.
            if (!bone || bone->GetLastCulledFrame() != display.GetFrameNumber()) continue;
            transform = bone->GetGlobalMatrix() * matrix;
        }
        level.materials[i]->CacheChunk(display, &viewport, *chunk, &GetLights(), transform);
    }
}

// Draws the chunks at once with the matrix as given, where Render passes them to their materials'
// CacheChunk. The level is the one the last Cull picked.
void KestroIndexedMeshLODInstance::RenderChunksDirect(Qub::Display& display, Qub::Viewport& viewport,
                                                      const Matrix4& matrix, bool lit) {
    const LODLevel& level = (*levels_)[drawLevel_];
    for (uint32_t i = 0; i < level.chunkCount; ++i) {
        Qub::GeometryChunk* chunk = level.chunks[i];
        if (chunk->GetPrimitiveCount() == 0) continue;
        display.SetWorldTransform(matrix);
        Qub::VertexProgram* program = chunk->GetVertexProgram(0);
        if (lit) {
            Matrix4 view = viewport.camera.viewTransform;
            level.materials[i]->SetLightingState(display, &view, *chunk, program, &GetLights(), matrix, opacity_);
        }
        chunk->RenderGeometry(display, &viewport, program);
    }
}

void KestroIndexedMeshLODInstance::SetOpacity(float opacity) {
    opacity_ = opacity;
    // Levels past the distance levels keep their opacity: with two distances and three levels,
    // levels 0 and 1 change.
    for (uint32_t l = 0; l < GetDistanceCount() && l < GetLODLevelCount(); ++l) {
        const LODLevel& level = (*levels_)[l];
        for (uint32_t c = 0; c < level.chunkCount; ++c) level.chunks[c]->SetOpacity(opacity);
    }
}

void KestroIndexedMeshLODInstance::UnshareChunkArray() {
    KestroIndexedMeshInstance::UnshareChunkArray();
    // The base class has just given chunks_ an array of its own. The level record must take it
    // too, or drawing, which reads levels_, would still use the old one.
    if (levels_ && currentLevel_ < levels_->size()) (*levels_)[currentLevel_].chunks = chunks_;
}

void KestroIndexedMeshLODInstance::UnshareMaterialArray() {
    KestroIndexedMeshInstance::UnshareMaterialArray();
    // As with the chunks, the record follows the mirrored field so that later material changes
    // reach the drawn level.
    if (levels_ && currentLevel_ < levels_->size()) (*levels_)[currentLevel_].materials = materials_;
}

void KestroIndexedMeshLODInstance::SetUpdateLighting(bool update) {
    // Sets the flags in step with the count below; a mismatch would switch lighting updates off
    // too early or not at all.
    std::fill(levelLightingPending_.begin(), levelLightingPending_.end(), update ? 1 : 0);
    pendingLightingCount_ = update ? static_cast<uint32_t>(levelLightingPending_.size()) : 0;
    LightTarget::SetUpdateLighting(update);
}

void KestroIndexedMeshLODInstance::UpdateLevelLighting(Qub::Display& display, Qub::Viewport& viewport,
                                                       const Matrix4& matrix, uint32_t level, bool force) {
    if (level >= levelLightingPending_.size()) return;
    const LODLevel& record = (*levels_)[level];
    if (levelLightingPending_[level]) {
        CalculateLighting(display, viewport, matrix, record.chunkCount, record.chunks, record.materials);
        levelLightingPending_[level] = 0;
        // The light target's update flag is cleared once no level is pending. Of three pending
        // levels, lighting one leaves 2 and the flag stays set. A forced recalculation further
        // down leaves the count alone.
        if (--pendingLightingCount_ == 0) LightTarget::SetUpdateLighting(false);
    } else if (force) {
        CalculateLighting(display, viewport, matrix, record.chunkCount, record.chunks, record.materials);
    }
}

void KestroIndexedMeshLODInstance::UpdateAllLevelLighting(Qub::Display& display, Qub::Viewport& viewport,
                                                          const Matrix4& matrix, bool distanceLevelsOnly, bool force) {
    // With distanceLevelsOnly, levels that have no switch distance stay pending.
    uint32_t count = distanceLevelsOnly ? std::min(GetDistanceCount(), GetLODLevelCount()) : GetLODLevelCount();
    for (uint32_t level = 0; level < count; ++level) UpdateLevelLighting(display, viewport, matrix, level, force);
}

// Does for the current level what UpdateLevelLighting does for a given one, but from the mirrored
// fields. Both use the same flags, so a level lit here is not lit again when drawn unless forced.
void KestroIndexedMeshLODInstance::UpdateLighting(Qub::Display& display, Qub::Viewport& viewport,
                                                  const Matrix4& matrix, bool force) {
    if (currentLevel_ >= levelLightingPending_.size()) return;
    if (levelLightingPending_[currentLevel_]) {
        CalculateLighting(display, viewport, matrix, chunkCount_, chunks_, materials_);
        levelLightingPending_[currentLevel_] = 0;
        if (--pendingLightingCount_ == 0) LightTarget::SetUpdateLighting(false);
    } else if (force) {
        CalculateLighting(display, viewport, matrix, chunkCount_, chunks_, materials_);
    }
}

void KestroDynamicIndexedMeshLODInstance::MakeEveryLevelPrivate() {
    // Skinning gives each instance its own pose, so no chunk may stay shared, whatever its flags.
    for (uint32_t i = 0; i < levels_->size(); ++i) MakeLevelChunksPrivate(i, true);
}

void KestroDynamicIndexedMeshLODInstance::SetUpSkinnedLODFromResource(KestroGeometryBaseResource& resource,
                                                                      const KestroIndexedMeshLODDefinition& definition) {
    SetResource(&resource);
    InitFromLODDefinition(definition);
    animationCutOff_ = definition.GetAnimationCutOff();
    // Must precede InitFromLevels, which is handed the chunks: they have to be this instance's own
    // by then.
    MakeEveryLevelPrivate();
    InitFromLevels(definition.GetInfluences(), definition.GetBoneSets(), *levels_);
    if (namedLevels_)
        for (const NamedLevel& record : *namedLevels_)
            if (record.animated) AddAnimatedLevel(record.level);
    if (const Qub::Particle* root = definition.GetRootBone()) {
        std::unique_ptr<Qub::Particle> clone = root->CreateInstance();
        // Binding comes before Add, because clone is empty once moved. The levels get no
        // chunkBones here, so Render places their chunks with the mesh's matrix.
        BindSkeleton(clone.get());
        Add(std::move(clone));
    }
    definition.CreateAttachmentPoints(*this);
}

bool KestroDynamicIndexedMeshLODInstance::AddAnimatedLevel(uint32_t level) {
    // A level already listed counts as success but is not added twice, or it would be skinned
    // twice in an update. A new level must exist, so levels_ has to be filled first.
    if (std::find(animatedLevels_.begin(), animatedLevels_.end(), level) != animatedLevels_.end()) return true;
    if (!levels_ || level >= levels_->size()) return false;
    animatedLevels_.push_back(level);
    return true;
}

std::unique_ptr<Qub::Particle> KestroDynamicIndexedMeshLODInstance::CreateInstance() const {
    auto clone = std::make_unique<KestroDynamicIndexedMeshLODInstance>(renderKernel_);
    InitLODClone(*clone);
    clone->CopyFrom(*this);
    clone->animationCutOff_ = animationCutOff_;
    // Takes kSkinNext from the source and leaves the clone's other flags as they are.
    clone->skinFlags_ = static_cast<uint8_t>((clone->skinFlags_ & ~kSkinNext) | (skinFlags_ & kSkinNext));
    clone->animatedLevels_ = animatedLevels_;
    // InitLODClone has already given the clone its particles, so the root can be found among them
    // by name.
    if (const InfluenceBone* root = GetRootBone()) clone->BindSkeleton(clone->FindByName(root->name));
    // The clone's chunks read the clone's bone matrices and keep its own positions.
    clone->MakeEveryLevelPrivate();
    // Comes after the chunks were made private; assigned earlier, the matrices would go to chunks
    // shared with the source.
    for (const LODLevel& level : *clone->levels_)
        if (level.hardwareSkinned) clone->AssignBoneMatrices(level.chunkCount, level.chunks);
    return clone;
}

void KestroDynamicIndexedMeshLODInstance::SetBoneParticleFlags(bool shown) {
    for (const std::unique_ptr<Qub::Particle>& child : GetChildren()) {
        std::string_view name = child->GetName().View();
        bool isShown = child->GetFlags() & Qub::Particle::kFlagShown;
        // Only direct children whose name goes on after "b." are considered. Their subtree is
        // walked just when the flag has to change, which spares the work in frames where nothing
        // does.
        if (name.size() > 2 && name.substr(0, 2) == "b." && isShown != shown) SetShownBelow(*child, shown);
    }
}

void KestroDynamicIndexedMeshLODInstance::UpdateLODSkin(uint32_t frameNumber) {
    // The offset is a band around the cut-off, so that an instance on it
    // does not start and stop every frame.
    float measure = GetMeasure();
    // With a cut-off of 40 and an offset of 2, a measure of 43 stops the animation (41 > 40) and
    // 37 starts it (39 is not beyond). At 41 neither branch applies and the state stays. A cut-off
    // of 0 keeps it running.
    if (Beyond(measure - offset, animationCutOff_)) {
        skinFlags_ &= static_cast<uint8_t>(~kAnimating);
        SetBoneParticleFlags(false);
    } else if (!Beyond(measure + offset, animationCutOff_)) {
        skinFlags_ |= kAnimating;
        SetBoneParticleFlags(true);
    }
    // kSkinNext asks for one update even while the animation is stopped, and is cleared once taken
    // up.
    if (!(skinFlags_ & (kSkinNext | kAnimating))) return;
    skinFlags_ &= static_cast<uint8_t>(~kSkinNext);
    const LODLevel& drawn = (*levels_)[drawLevel_];
    UpdateSkin(drawn.chunkCount, drawn.chunks, frameNumber, drawLevel_);
    // The drawn level was updated just above, so it is left out here.
    for (uint32_t level : animatedLevels_)
        if (level != drawLevel_) UpdateSkin((*levels_)[level].chunkCount, (*levels_)[level].chunks, frameNumber, level);
}

void KestroDynamicIndexedMeshLODInstance::Render(Qub::Display& display, Qub::Viewport& viewport, Matrix4& matrix) {
    // The skin comes first, so that the chunks are drawn in this frame's pose.
    UpdateLODSkin(display.GetFrameNumber());
    KestroIndexedMeshLODInstance::Render(display, viewport, matrix);
}

void KestroDynamicIndexedMeshLODInstance::RenderChunksDirect(Qub::Display& display, Qub::Viewport& viewport,
                                                             const Matrix4& matrix, bool lit) {
    // This road does not pass through Render, so it has to bring the skin up to date itself.
    UpdateLODSkin(display.GetFrameNumber());
    KestroIndexedMeshLODInstance::RenderChunksDirect(display, viewport, matrix, lit);
}
