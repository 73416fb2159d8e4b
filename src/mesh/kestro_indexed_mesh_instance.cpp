/*
 * Sets up, clones, edits and draws mesh instances. SetUpFromResource takes hold of the resource,
 * then shares the definition's arrays and bounds, then adds a skeleton clone and the attachment
 * points; InitClone takes its values from a living instance instead. In a frame, Cull registers
 * the instance with the view point, and Render draws the chunks, leaving out those whose bone was
 * not culled in that same frame. The methods that add or replace chunks and materials first give
 * the instance an array of its own.
 */
#include "mesh/kestro_indexed_mesh_instance.h"

#include "engine/display.h"
#include "engine/render_kernel.h"
#include "mesh/kestro_indexed_mesh_definition.h"
#include "mesh/kestro_mesh_resources.h"

using Qub::Matrix4;
using Qub::Vector3;

namespace {

// Either form of skinning counts: the software flag, or influence matrices on the chunk. AddChunk
// and AppendToChunk turn such chunks away.
bool IsSkinnedChunk(const Qub::GeometryChunk& chunk) {
    return (chunk.GetFlags() & Qub::GeometryChunk::kSoftwareSkinned) || !chunk.GetInfluenceMatrices().empty();
}

}  // namespace

// The root's own name is compared first, so a chunk named after the root finds it without relying
// on FindByName to consider the particle it is called on.
Qub::Particle* BoneNamed(Qub::Particle& skeleton, const Qub::PString& name) {
    if (name.IsEmpty()) return nullptr;
    return name == skeleton.GetName() ? &skeleton : skeleton.FindByName(name);
}

// Row 3 and column 3 stay as they are, so a translation kept there is not scaled. A scale of {2,
// 1, 1} doubles the first three entries of row 0 and nothing else.
void ScaleMatrixRows(Matrix4& matrix, const Vector3& scale) {
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) matrix(row, column) *= s[row];
}

// The comparison is exact: a scale of 1.0001 on one axis already takes the scaling path in Render
// and UpdateBoundingVolume.
bool IsUnitScale(const Vector3& scale) { return scale.x == 1 && scale.y == 1 && scale.z == 1; }

KestroIndexedMeshInstance::KestroIndexedMeshInstance(Qub::RenderKernel* kernel) : renderKernel_(kernel) {}

// Passing null gives back the lock and the reference without taking new ones.
KestroIndexedMeshInstance::~KestroIndexedMeshInstance() { SetResource(nullptr); }

Qub::Display* KestroIndexedMeshInstance::GetDisplay() const {
    return renderKernel_ ? renderKernel_->GetDisplay() : nullptr;
}

void KestroIndexedMeshInstance::SetResource(KestroGeometryBaseResource* resource) {
    if (resource_) {
        // The lock is given back while the reference is still held, because releasing the last
        // reference may end the resource.
        resource_->Unlock();
        resource_->ReleaseReference();
    }
    resource_ = resource;
    if (resource_) {
        resource_->AddReference();
        resource_->Lock();
    }
}

void KestroIndexedMeshInstance::SetUpFromResource(KestroGeometryBaseResource& resource,
                                                  const KestroIndexedMeshDefinition& definition) {
    // The resource is held before anything is taken from the definition, since InitSharedParts
    // keeps a plain pointer to it for GetMipFactor.
    SetResource(&resource);
    InitFromDefinition(definition);
    if (const Qub::Particle* root = definition.GetRootBone()) {
        std::unique_ptr<Qub::Particle> clone = root->CreateInstance();
        // The plain pointer is taken before the move: afterwards the clone variable is empty, and
        // the instance owns the skeleton.
        Qub::Particle* skeleton = clone.get();
        Add(std::move(clone));
        for (uint32_t i = 0; i < chunkCount_; ++i) {
            Qub::PString name = definition.GetChunkName(i);
            // A null is stored as well when no bone matches, which keeps entry i in step with
            // chunk i. Render reads it by that index.
            chunkBones_.push_back(BoneNamed(*skeleton, name));
        }
    }
    definition.CreateAttachmentPoints(*this);
}

void KestroIndexedMeshInstance::InitFromDefinition(const KestroIndexedMeshDefinition& definition) {
    chunkCount_ = definition.GetChunkCount();
    chunks_ = definition.GetChunks();
    materials_ = definition.GetMaterials();
    // The count and arrays must be set before the last step, which walks them to find the chunks
    // that need a private copy.
    InitSharedParts(definition);
    UnsharePerInstanceChunks();
}

void KestroIndexedMeshInstance::InitSharedParts(const KestroIndexedMeshDefinition& definition) {
    // Only the pointer is noted here; GetMipFactor asks for the density on its first call.
    mipFactorSource_ = &definition;
    boundsMax_ = definition.GetBoundsMax();
    boundsMin_ = definition.GetBoundsMin();
    box_ = definition.GetOrientedBox();
    for (const AttachmentRecord& record : definition.GetAttachments()) {
        Qub::PString first, second;
        Qub::ReferencePoint::GetSubNames(record.name, first, second);
        // Only attachments whose first sub-name begins with 'p' become reference points, so
        // "p.view" is kept here and "a.light" is passed over.
        if (!NameBeginsWith(first, 'p')) continue;
        AddReferencePoint({first, record.position, Qub::Quaternion::FromMatrix(record.orientation)});
    }
    SetName(definition.GetName());
    // This reads box_ and scale_, so it has to follow the assignment of the box.
    UpdateBoundingVolume();
}

void KestroIndexedMeshInstance::UnsharePerInstanceChunks() {
    Qub::Display* display = GetDisplay();
    for (uint32_t i = 0; i < chunkCount_; ++i) {
        if (!(chunks_[i]->GetFlags() & Qub::GeometryChunk::kPerInstanceData)) continue;
        UnshareChunk(i);
        // The chunk is looked up again because UnshareChunk has just put the copy in its place;
        // the arrays must be duplicated for that copy, not for the shared chunk.
        if (display) chunks_[i]->DuplicateUnsharedArrays(*display);
    }
}

// The bone table is not copied: its pointers name particles of this instance's skeleton. With the
// table empty, Render draws the clone's chunks with the plain matrix.
void KestroIndexedMeshInstance::InitClone(KestroIndexedMeshInstance& clone) const {
    clone.ParticleStructure::InitInstance(*this);
    clone.CopyChildren(*this);
    clone.SetUpdateLighting(GetUpdateLighting());
    for (const Qub::DisplayLight& light : GetLights().lights) clone.AddLight(light);
    clone.chunks_ = chunks_;
    clone.materials_ = materials_;
    clone.chunkCount_ = chunkCount_;
    clone.boundsMax_ = boundsMax_;
    clone.boundsMin_ = boundsMin_;
    clone.box_ = box_;
    clone.mipFactor_ = mipFactor_;
    // Value and source are copied together, so the clone gets the right factor whether or not this
    // instance has fetched it yet.
    clone.mipFactorSource_ = mipFactorSource_;
    clone.opacity_ = opacity_;
    clone.scale_ = scale_;
    clone.SetResource(resource_);
    // Chunks with per-instance data are copied once more, otherwise the clone and this instance
    // would write to the same ones.
    clone.UnsharePerInstanceChunks();
}

std::unique_ptr<Qub::Particle> KestroIndexedMeshInstance::CreateInstance() const {
    auto clone = std::make_unique<KestroIndexedMeshInstance>(renderKernel_);
    InitClone(*clone);
    return clone;
}

void KestroIndexedMeshInstance::Cull(Qub::ViewPoint& viewPoint, const Matrix4& matrix) {
    // The base call precedes the opacity test, so it also happens for an instance that is itself
    // invisible.
    Particle::Cull(viewPoint, matrix);
    // Written as a negated comparison, the test also stops a NaN opacity, which "opacity_ <= 0"
    // would let through.
    if (!(opacity_ > 0)) return;
    int level = viewPoint.CalcWantedMipLevelsForCull(matrix, GetMipFactor());
    for (uint32_t i = 0; i < chunkCount_; ++i)
        if (Qub::Material* material = materials_[i]) material->Activate(level);
    viewPoint.Add(this, matrix);
    storedMatrix_ = matrix;
}

float KestroIndexedMeshInstance::GetMipFactor() const {
    if (mipFactorSource_) {
        mipFactor_ = mipFactorSource_->GetTextureDensity();
        // The null pointer marks the value as fetched, so later calls return the stored factor and
        // no longer touch the definition.
        mipFactorSource_ = nullptr;
    }
    return mipFactor_;
}

void KestroIndexedMeshInstance::Render(Qub::Display& display, Qub::Viewport& viewport, Matrix4& matrix) {
    // Scaling comes first, so that both the lighting and the chunk transforms below see the scaled
    // matrix.
    if (!IsUnitScale(scale_)) ScaleMatrixRows(matrix, scale_);
    UpdateLighting(display, viewport, matrix, false);
    for (uint32_t i = 0; i < chunkCount_; ++i) {
        Qub::GeometryChunk* chunk = chunks_[i];
        if (chunk->GetPrimitiveCount() == 0) continue;
        Matrix4 transform = matrix;
        if (!chunkBones_.empty()) {
            Qub::Particle* bone = chunkBones_[i];
            // Once there is a bone table, a chunk without a bone is not drawn, nor is one whose
            // bone was not culled in the display's current frame.
            if (!bone || bone->GetLastCulledFrame() != display.GetFrameNumber()) continue;
            transform = bone->GetGlobalMatrix() * matrix;
        }
        materials_[i]->CacheChunk(display, &viewport, *chunk, &GetLights(), transform);
    }
}

// Unlike Render, this applies neither scale_ nor the bones and does not recompute the lights;
// opacity reaches the display only through the lighting state, when lit is true.
void KestroIndexedMeshInstance::RenderChunksDirect(Qub::Display& display, Qub::Viewport& viewport,
                                                   const Matrix4& matrix, bool lit) {
    for (uint32_t i = 0; i < chunkCount_; ++i) {
        Qub::GeometryChunk* chunk = chunks_[i];
        if (chunk->GetPrimitiveCount() == 0) continue;
        display.SetWorldTransform(matrix);
        Qub::VertexProgram* program = chunk->GetVertexProgram(0);
        if (lit) {
            Matrix4 view = viewport.camera.viewTransform;
            materials_[i]->SetLightingState(display, &view, *chunk, program, &GetLights(), matrix, opacity_);
        }
        chunk->RenderGeometry(display, &viewport, program);
    }
}

void KestroIndexedMeshInstance::UpdateLighting(Qub::Display& display, Qub::Viewport& viewport, const Matrix4& matrix,
                                               bool force) {
    if (GetUpdateLighting() || force) CalculateLighting(display, viewport, matrix, chunkCount_, chunks_, materials_);
    // After this, an unforced call does no work until the flag is set again.
    SetUpdateLighting(false);
}

void KestroIndexedMeshInstance::SetOpacity(float opacity) {
    opacity_ = opacity;
    for (uint32_t i = 0; i < chunkCount_; ++i) chunks_[i]->SetOpacity(opacity);
}

void KestroIndexedMeshInstance::UnshareChunkArray() {
    // Resizing to the present count yields a separate array with the same elements. An instance
    // with no array and no chunks is left alone.
    if (chunks_.Size() || chunkCount_) chunks_ = chunks_.Resized(chunkCount_);
}

void KestroIndexedMeshInstance::UnshareMaterialArray() {
    if (materials_.Size() || chunkCount_) materials_ = materials_.Resized(chunkCount_);
}

void KestroIndexedMeshInstance::UnshareChunk(uint32_t i) {
    if (i >= chunkCount_) return;
    // The array is made private first, so a sharer never sees the change.
    if (chunks_.IsShared()) UnshareChunkArray();
    // The local reference keeps the new chunk alive until the array has taken it.
    Qub::AutoReference<Qub::GeometryChunk> copy = chunks_[i]->CreateInstance();
    chunks_.Set(i, copy.Get());
}

void KestroIndexedMeshInstance::UnshareMaterial(uint32_t i) {
    if (i >= chunkCount_) return;
    if (materials_.IsShared()) UnshareMaterialArray();
    Qub::AutoReference<Qub::Material> copy = materials_[i]->CreateInstance();
    materials_.Set(i, copy.Get());
}

bool KestroIndexedMeshInstance::AddChunk(Qub::GeometryChunk* chunk, Qub::Material* material) {
    // An instance whose chunk array is still empty refuses too, so this cannot supply the first
    // chunk.
    if (!chunk || !material || IsSkinnedChunk(*chunk) || !chunks_.Size()) return false;
    Qub::AutoReference<Qub::GeometryChunk> added(chunk);
    if (chunk->GetFlags() & Qub::GeometryChunk::kPerInstanceData) {
        added = chunk->CreateInstance();
        if (Qub::Display* display = GetDisplay()) added->DuplicateUnsharedArrays(*display);
    }
    chunks_ = chunks_.Resized(chunkCount_ + 1);
    materials_ = materials_.Resized(chunkCount_ + 1);
    // The old count is the new slot's index, so it is raised last: with 2 chunks the arrays grow
    // to 3 and slot 2 is filled.
    chunks_.Set(chunkCount_, added.Get());
    materials_.Set(chunkCount_, material);
    ++chunkCount_;
    return true;
}

bool KestroIndexedMeshInstance::AppendToChunk(const Qub::GeometryChunk& chunk, uint32_t index) {
    constexpr uint32_t kList = Qub::GeometryChunk::kPrimitiveTriangleList;
    Qub::Display* display = GetDisplay();
    if (!display || IsSkinnedChunk(chunk) || index >= chunkCount_) return false;
    const Qub::GeometryChunk& target = *chunks_[index];
    // Both must be triangle lists with the same vertex type, as the appended geometry is drawn as
    // part of one chunk.
    if (chunk.GetPrimitiveType() != kList || target.GetPrimitiveType() != kList ||
        target.GetVertexTypeID() != chunk.GetVertexTypeID())
        return false;
    UnshareChunkArray();
    UnshareChunk(index);
    // The chunk is fetched by index again, since target still refers to the chunk from before the
    // copy. If appending fails, the private copy stays.
    return chunks_[index]->AppendChunk(*display, chunk);
}

void KestroIndexedMeshInstance::SetScale(const Vector3& scale) {
    scale_ = scale;
    UpdateBoundingVolume();
}

uint32_t KestroIndexedMeshInstance::GetPrimitiveCount() const {
    uint32_t count = 0;
    for (uint32_t i = 0; i < chunkCount_; ++i) count += chunks_[i]->GetPrimitiveCount();
    return count;
}

// The result is worked out from the unscaled box_, so repeated scales replace one another rather
// than multiply. Extents of {2, 2, 1} under a scale of {2, 2, 2} become {4, 4, 2}.
void KestroIndexedMeshInstance::UpdateBoundingVolume() {
    Qub::OrientedBox box = box_;
    if (!IsUnitScale(scale_)) box.extents = {box.extents.x * scale_.x, box.extents.y * scale_.y, box.extents.z * scale_.z};
    SetLocalVolume(box);
}
