/*
 * Keeps a skinned mesh instance with its own chunks, bones and skeleton, and merges skinned chunks
 * of other meshes into it. Set-up and cloning both make the chunks private and bind a skeleton;
 * both drawing paths then call UpdateSkin before the base class draws. Merging matches bones by
 * name and works on a copy, which enters chunks_ only after the steps that can refuse it.
 * Software-skinned chunks are influenced through the bones' lists, hardware-skinned ones through
 * matrix slots named in their vertices.
 */
#include "mesh/kestro_dynamic_indexed_mesh_instance.h"

#include "engine/display.h"
#include "engine/render_kernel.h"
#include "engine/vertex.h"
#include "mesh/kestro_indexed_mesh_definition.h"

void KestroDynamicIndexedMeshInstance::SetUpSkinnedFromResource(KestroGeometryBaseResource& resource,
                                                                const KestroIndexedMeshDefinition& definition) {
    SetResource(&resource);
    InitFromDefinition(definition);
    // Comes before InitFromBones, which is handed chunks_ and so must get this instance's own
    // chunks.
    MakeChunksPrivate();
    InitFromBones(definition.GetInfluences(), definition.IsHardwareSkinned(), chunkCount_, chunks_);
    if (const Qub::Particle* root = definition.GetRootBone()) {
        std::unique_ptr<Qub::Particle> clone = root->CreateInstance();
        // The raw pointer is bound while clone still owns the skeleton; Add then moves the
        // ownership away and leaves clone empty.
        BindSkeleton(clone.get());
        Add(std::move(clone));
    }
    definition.CreateAttachmentPoints(*this);
}

void KestroDynamicIndexedMeshInstance::MakeChunksPrivate() {
    Qub::Display* display = GetDisplay();
    UnshareChunkArray();
    for (uint32_t i = 0; i < chunkCount_; ++i) {
        UnshareChunk(i);
        // Software skinning writes positions into the vertex data, so each instance needs its own;
        // hardware-skinned chunks are left sharing theirs here.
        if (display && IsSoftwareKind(*chunks_[i]) && chunks_[i]->SharesVertexData())
            chunks_[i]->DuplicateVertexArray(*display);
    }
}

bool KestroDynamicIndexedMeshInstance::IsSoftwareKind(const Qub::GeometryChunk& chunk) const {
    return (chunk.GetFlags() & Qub::GeometryChunk::kSoftwareSkinned) != 0;
}

bool KestroDynamicIndexedMeshInstance::KindMatches(const Qub::GeometryChunk& chunk) const {
    // Chunk 0 stands for the whole instance, so an empty instance matches nothing.
    if (chunkCount_ == 0) return false;
    const Qub::GeometryChunk& first = *chunks_[0];
    bool firstHardware = !first.GetInfluenceMatrices().empty();
    bool hardware = !chunk.GetInfluenceMatrices().empty();
    return (IsSoftwareKind(first) && IsSoftwareKind(chunk)) || (firstHardware && hardware);
}

std::unique_ptr<Qub::Particle> KestroDynamicIndexedMeshInstance::CreateInstance() const {
    auto clone = std::make_unique<KestroDynamicIndexedMeshInstance>(renderKernel_);
    InitClone(*clone);
    clone->CopyFrom(*this);
    // The copied skeleton is found by the root bone's name, since the clone must follow its own
    // particles and not this instance's.
    if (const InfluenceBone* root = GetRootBone()) {
        const Qub::Particle* skeleton = clone->FindByName(root->name);
        clone->BindSkeleton(skeleton);
    }
    // The clone's chunks read the clone's bone matrices and keep its own positions.
    clone->MakeChunksPrivate();
    for (uint32_t i = 0; i < clone->chunkCount_; ++i)
        if (!IsSoftwareKind(*clone->chunks_[i])) clone->AssignBoneMatrices(*clone->chunks_[i]);
    return clone;
}

void KestroDynamicIndexedMeshInstance::Render(Qub::Display& display, Qub::Viewport& viewport, Qub::Matrix4& matrix) {
    UpdateSkin(chunkCount_, chunks_, display.GetFrameNumber(), 0);
    KestroIndexedMeshInstance::Render(display, viewport, matrix);
}

void KestroDynamicIndexedMeshInstance::RenderChunksDirect(Qub::Display& display, Qub::Viewport& viewport,
                                                          const Qub::Matrix4& matrix, bool lit) {
    UpdateSkin(chunkCount_, chunks_, display.GetFrameNumber(), 0);
    KestroIndexedMeshInstance::RenderChunksDirect(display, viewport, matrix, lit);
}

// Goes from source bone number to name, from name to this mesh's bone, and from there to a matrix
// slot of chunk. If source bone 7 is bone 3 here and AddInfluenceMatrix(3) gives slot 0, the entry
// 7 becomes 0. A failure can leave list and chunk half changed, so the caller must discard both.
bool KestroDynamicIndexedMeshInstance::MapInfluenceMatrices(KestroInfluenceMesh& source, Qub::GeometryChunk& chunk,
                                                            std::vector<int>& list, bool reset) {
    if (reset) chunk.ResetMatrixArray();
    if (Bones().empty()) return false;
    for (int& entry : list) {
        if (entry < 0 || static_cast<size_t>(entry) >= source.GetBones().size()) return false;
        const Qub::PString& name = source.GetBones()[static_cast<size_t>(entry)].name;
        InfluenceBone* bone = FindBone(name);
        if (!bone) return false;
        entry = chunk.AddInfluenceMatrix(static_cast<int>(bone - Bones().data()));
    }
    return true;
}

// Each index byte holds three times a matrix slot. With slots[2] equal to 5, byte 6 gives 6 / 3 =
// 2 and becomes 15. Returns false without index data or when no vertex lies at or after
// firstVertex, as in an empty chunk.
bool KestroDynamicIndexedMeshInstance::RemapBlendIndices(uint32_t firstVertex, Qub::GeometryChunk& chunk,
                                                         const std::vector<int>& slots) {
    Qub::StridedArray<uint32_t> indices = chunk.GetUDwordArray(Qub::kItemPackedIndices);
    if (!indices || firstVertex >= chunk.GetVertexCount()) return false;
    size_t matrices = chunk.GetInfluenceMatrices().size();
    for (uint32_t v = firstVertex; v < chunk.GetVertexCount(); ++v) {
        uint32_t word = indices[v];
        for (int i = 0; i < 4; ++i) {
            uint32_t b = word >> (8 * i) & 0xFF;
            // The first byte that names no known slot ends the vertex; it and the bytes above it
            // stay as they are.
            if (b / 3 >= matrices || b / 3 >= slots.size()) break;
            word = (word & ~(0xFFu << (8 * i))) | (static_cast<uint32_t>(slots[b / 3] * 3) & 0xFF) << (8 * i);
        }
        indices[v] = word;
    }
    return true;
}

bool KestroDynamicIndexedMeshInstance::CopyInfluences(KestroInfluenceMesh& source, uint32_t sourceChunk,
                                                      uint32_t newChunk, uint32_t offset, bool append) {
    bool all = true;
    for (const InfluenceBone& from : source.GetBones()) {
        if (from.levels.empty()) continue;
        const InfluenceList* list = nullptr;
        for (const InfluenceList& candidate : from.levels[0].lists)
            if (candidate.chunk == sourceChunk) list = &candidate;
        if (!list) continue;
        InfluenceBone* to = FindBone(from.name);
        // A bone this mesh lacks makes the result false, yet the remaining bones are still copied.
        if (!to || to->levels.empty()) {
            all = false;
            continue;
        }
        InfluenceList* target = nullptr;
        if (append)
            for (InfluenceList& candidate : to->levels[0].lists)
                if (candidate.chunk == newChunk) target = &candidate;
        if (!target) {
            to->levels[0].lists.push_back({newChunk, {}});
            target = &to->levels[0].lists.back();
        }
        // Records are copied by value, so source keeps its own vertex numbers. With offset 100,
        // vertex 5 becomes 105.
        for (VertexInfluence record : list->records) {
            record.vertex += offset;
            target->records.push_back(record);
        }
    }
    return all;
}

bool KestroDynamicIndexedMeshInstance::AddSkinnedChunk(Qub::GeometryChunk* chunk, Qub::Material* material,
                                                       KestroInfluenceMesh& source, uint32_t sourceChunk) {
    Qub::Display* display = GetDisplay();
    if (!chunk || !material || !display || !KindMatches(*chunk)) return false;
    Qub::AutoReference<Qub::GeometryChunk> copy = chunk->CreateInstance();
    copy->DuplicateUnsharedArrays(*display);
    if (IsSoftwareKind(*copy)) {
        // chunkCount_ is the index the copy gets further down, so the influences are already filed
        // under it.
        CopyInfluences(source, sourceChunk, chunkCount_, 0, false);
    } else {
        if (copy->GetItemStream(Qub::kItemPackedIndices) < 0) return false;
        if (copy->SharesVertexData()) copy->DuplicateVertexArray(*display);
        // The bone numbers come from the original chunk, because the mapping resets the copy's
        // matrix array before filling it again.
        std::vector<int> list;
        for (const Qub::GeometryChunk::Influence& influence : chunk->GetInfluenceMatrices())
            list.push_back(influence.bone);
        if (!MapInfluenceMatrices(source, *copy, list, true) || !RemapBlendIndices(0, *copy, list)) return false;
        copy->SetVertexDataDirty(true);
    }
    // No step from here on returns false, so a refused hardware-skinned chunk leaves the arrays
    // and the count as they were.
    chunks_ = chunks_.Resized(chunkCount_ + 1);
    materials_ = materials_.Resized(chunkCount_ + 1);
    chunks_.Set(chunkCount_, copy.Get());
    materials_.Set(chunkCount_, material);
    ++chunkCount_;
    if (!IsSoftwareKind(*copy)) AssignBoneMatrices(*copy);
    return true;
}

bool KestroDynamicIndexedMeshInstance::AppendSkinnedChunk(const Qub::GeometryChunk& chunk, uint32_t index,
                                                          KestroInfluenceMesh& source, uint32_t sourceChunk) {
    constexpr uint32_t kList = Qub::GeometryChunk::kPrimitiveTriangleList;
    Qub::Display* display = GetDisplay();
    if (!display || index >= chunkCount_ || !KindMatches(chunk)) return false;
    const Qub::GeometryChunk& target = *chunks_[index];
    if (chunk.GetPrimitiveType() != kList || target.GetPrimitiveType() != kList ||
        target.GetVertexTypeID() != chunk.GetVertexTypeID())
        return false;
    // A hardware-skinned append needs the vertex program's bone-matrix range,
    // which no vertex program of this engine declares: it is refused.
    if (!IsSoftwareKind(chunk)) return false;
    // The append goes to a copy of the target, so a failed AppendChunk leaves chunks_ as it was.
    Qub::AutoReference<Qub::GeometryChunk> copy = target.CreateInstance();
    // Must be read before AppendChunk raises the count: it is the number the first appended vertex
    // gets.
    uint32_t offset = copy->GetVertexCount();
    if (!copy->AppendChunk(*display, chunk)) return false;
    CopyInfluences(source, sourceChunk, index, offset, true);
    UnshareChunkArray();
    chunks_.Set(index, copy.Get());
    return true;
}
