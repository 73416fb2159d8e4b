/*
 * Shows a progressive mesh with a variable number of faces by applying and undoing the
 * definition's steps on the instance's own chunks. recordIndex_ names the last step applied and
 * faceCount_ the faces now shown; ChangeStep edits the chunks and faceCount_, while IncreaseDetail
 * and DecreaseDetail move recordIndex_ along with it. Because the edits are differences, steps
 * must be applied in order and undone in reverse. The skinned variant adds private vertices and a
 * skeleton of its own, and updates the skin before it draws.
 */
#include "mesh/kestro_progressive_mesh_instance.h"

#include "engine/display.h"
#include "engine/render_kernel.h"
#include "mesh/kestro_progressive_mesh_definition.h"

void KestroProgressiveMeshInstance::SetUpProgressiveFromResource(KestroGeometryBaseResource& resource,
                                                                 const KestroProgressiveMeshDefinition& definition) {
    SetUpFromResource(resource, definition);
}

// The base call comes first because it provides the chunks that are then unshared. The definition
// is kept as a plain pointer and has to outlive the instance.
void KestroProgressiveMeshInstance::InitFromDefinition(const KestroIndexedMeshDefinition& definition) {
    KestroIndexedMeshInstance::InitFromDefinition(definition);
    definition_ = static_cast<const KestroProgressiveMeshDefinition*>(&definition);
    UnshareIndexArrays();
    uint32_t steps = static_cast<uint32_t>(definition_->GetSteps().size());
    // The mesh starts at full detail, so the last step counts as applied: 8 steps give index 7.
    // Without steps the index is 0 and no detail change takes place.
    recordIndex_ = steps ? steps - 1 : 0;
    Init(definition.GetFaceTotal());
}

// ChangeStep writes to chunk counts and indices in place, so sharing them would change other
// instances too. The chunk array is unshared first, then each chunk, then its indices.
void KestroProgressiveMeshInstance::UnshareIndexArrays() {
    Qub::Display* display = GetDisplay();
    UnshareChunkArray();
    for (uint32_t i = 0; i < chunkCount_; ++i) {
        UnshareChunk(i);
        if (display) chunks_[i]->DuplicateIndexArray(*display);
    }
}

// InitFromDefinition is not run for a clone, so the definition pointer and the detail state are
// carried over here. Its index arrays are separated last, after which both can change detail
// independently.
void KestroProgressiveMeshInstance::InitProgressiveClone(KestroProgressiveMeshInstance& clone) const {
    InitClone(clone);
    clone.ScalableDetail::InitInstance(*this);
    clone.definition_ = definition_;
    clone.UnshareIndexArrays();
}

std::unique_ptr<Qub::Particle> KestroProgressiveMeshInstance::CreateInstance() const {
    auto clone = std::make_unique<KestroProgressiveMeshInstance>(renderKernel_);
    InitProgressiveClone(*clone);
    return clone;
}

void KestroProgressiveMeshInstance::ChangeStep(uint32_t s, bool apply) {
    const ProgressiveStep& step = definition_->GetSteps()[s];
    const std::vector<ProgressiveChunkChange>& chunkChanges = definition_->GetChunkChanges();
    const std::vector<ProgressiveChange>& changes = definition_->GetChanges();
    const std::vector<uint32_t>& positions = definition_->GetIndexPositions();
    for (uint32_t c = 0; c < step.chunkChangeCount; ++c) {
        const ProgressiveChunkChange& chunkChange = chunkChanges[step.firstChunkChange + c];
        Qub::GeometryChunk& chunk = *chunks_[chunkChange.chunk];
        uint16_t* indices = chunk.GetIndexArray();
        for (uint32_t e = 0; e < chunkChange.changeCount; ++e) {
            const ProgressiveChange& change = changes[chunkChange.firstChange + e];
            // The definition checked that undoing never takes a count below zero.
            uint32_t sign = apply ? 1u : ~0u;
            // Multiplying by ~0u negates modulo 2^32, so one expression serves both directions:
            // undoing a delta of 3 on 100 vertices wraps round to 97.
            chunk.SetVertexCount(chunk.GetVertexCount() + sign * change.vertexDelta);
            chunk.SetPrimitiveCount(chunk.GetPrimitiveCount() + sign * change.faceDelta);
            chunk.SetIndexCount(chunk.GetIndexCount() + sign * 3 * change.faceDelta);
            // The same wrap in 16 bits: undoing a delta of 5 gives 65531, and index 12 + 65531
            // wraps to 7.
            auto delta = static_cast<uint16_t>(sign * change.indexDelta);
            for (uint32_t p = 0; p < change.positionCount; ++p) {
                uint16_t& index = indices[positions[change.firstPosition + p]];
                index = static_cast<uint16_t>(index + delta);
            }
            faceCount_ += sign * change.faceDelta;
        }
        chunk.SetIndexDataDirty(true);
    }
}

// Steps are applied whole, so the count may pass the target: from 100 faces with a target of 120,
// a step of 30 ends at 130. Comparing recordIndex_ + 1 with the step count also covers an empty
// list.
void KestroProgressiveMeshInstance::IncreaseDetail(uint32_t target) {
    uint32_t steps = definition_ ? static_cast<uint32_t>(definition_->GetSteps().size()) : 0;
    while (faceCount_ < target && recordIndex_ + 1 < steps) ChangeStep(++recordIndex_, true);
}

void KestroProgressiveMeshInstance::DecreaseDetail(uint32_t target) {
    if (!definition_ || definition_->GetSteps().empty()) return;
    // Step 0 stays: it is the coarsest mesh.
    while (faceCount_ > target && recordIndex_ > 0) {
        // Stops before a step whose removal would fall below the target: at 130 faces, target 120
        // and a last step of 30, 130 < 150 and the step stays. Increase and decrease thus settle
        // on the same count instead of alternating. Adding to the target avoids an unsigned
        // subtraction below zero.
        if (faceCount_ < target + definition_->StepFaces(recordIndex_)) return;
        // Undoes the current step and only then moves the index back, the mirror of the
        // pre-increment in IncreaseDetail.
        ChangeStep(recordIndex_--, false);
    }
}

void KestroDynamicProgressiveMeshInstance::SetUpSkinnedFromResource(KestroGeometryBaseResource& resource,
                                                                    const KestroProgressiveMeshDefinition& definition) {
    SetResource(&resource);
    InitFromDefinition(definition);
    // Software skinning rewrites vertex positions, so shared vertices must be copied before the
    // first update.
    MakeVerticesPrivate();
    InitFromBones(definition.GetInfluences(), false, chunkCount_, chunks_);
    if (const Qub::Particle* root = definition.GetRootBone()) {
        // Each instance gets its own copy of the skeleton, so posing one does not move another.
        std::unique_ptr<Qub::Particle> clone = root->CreateInstance();
        // Bound before the move below empties the pointer; the particle itself stays at the same
        // address.
        BindSkeleton(clone.get());
        Add(std::move(clone));
    }
    definition.CreateAttachmentPoints(*this);
}

void KestroDynamicProgressiveMeshInstance::MakeVerticesPrivate() {
    Qub::Display* display = GetDisplay();
    if (!display) return;
    for (uint32_t i = 0; i < chunkCount_; ++i)
        if (chunks_[i]->SharesVertexData()) chunks_[i]->DuplicateVertexArray(*display);
}

// The base part is cloned first, so that the skeleton can be looked up in the clone. The copied
// bones are then bound to that skeleton, not to the source's.
std::unique_ptr<Qub::Particle> KestroDynamicProgressiveMeshInstance::CreateInstance() const {
    auto clone = std::make_unique<KestroDynamicProgressiveMeshInstance>(renderKernel_);
    InitProgressiveClone(*clone);
    clone->CopyFrom(*this);
    if (const InfluenceBone* root = GetRootBone()) clone->BindSkeleton(clone->FindByName(root->name));
    clone->MakeVerticesPrivate();
    return clone;
}

// Level 0 is the single level that InitFromBones sets up. Both drawing paths update the skin
// first, as either may be the first to draw in a frame.
void KestroDynamicProgressiveMeshInstance::Render(Qub::Display& display, Qub::Viewport& viewport,
                                                  Qub::Matrix4& matrix) {
    UpdateSkin(chunkCount_, chunks_, display.GetFrameNumber(), 0);
    KestroProgressiveMeshInstance::Render(display, viewport, matrix);
}

void KestroDynamicProgressiveMeshInstance::RenderChunksDirect(Qub::Display& display, Qub::Viewport& viewport,
                                                              const Qub::Matrix4& matrix, bool lit) {
    UpdateSkin(chunkCount_, chunks_, display.GetFrameNumber(), 0);
    KestroProgressiveMeshInstance::RenderChunksDirect(display, viewport, matrix, lit);
}
