/*
 * Holds the data that instances of an indexed mesh are made from: the raw file bytes, chunks,
 * materials, bone influences, attachment records and bounds. BuildSkeleton turns the influences
 * into a tree of bones under rootBone_, and BindInfluences writes them into the vertices of chunks
 * that are not software skinned. CreateAttachmentPoints chooses its placement by rootBone_, so the
 * skeleton must be built before it runs. Texture density and triangle trees are computed on first
 * request under a mutex, from const methods. The chunk accessors at the end read chunks_ and
 * materials_ by the same chunk index.
 */
#include "mesh/kestro_indexed_mesh_definition.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/file.h"
#include "engine/particle_structure.h"
#include "engine/vertex.h"
#include "mesh/kestro_mesh_resources.h"
#include "mesh/mesh_file_reading.h"
#include "mesh/texture_density.h"

using Qub::Vector2;
using Qub::Vector3;

KestroIndexedMeshDefinition::KestroIndexedMeshDefinition(const MeshOptions& options) : options_(options) {}

KestroIndexedMeshDefinition::~KestroIndexedMeshDefinition() = default;

int32_t KestroIndexedMeshDefinition::OpenMeshFile(const KestroGeometryBaseResource& resource) {
    return OpenMeshFile(std::string(resource.Subst().View()), resource.FilePath());
}

// Reads the whole file into file_ in one go. The name is set as soon as the file opens, so it
// stays set even when the size or the read then fails.
int32_t KestroIndexedMeshDefinition::OpenMeshFile(const std::string& subst, const std::string& filePath) {
    Qub::File file;
    if (!file.Open(subst, filePath, Qub::File::kRead)) return kMeshNotOpened;
    NameAfterPath(subst, filePath);
    int64_t size = file.Size();
    if (size < 0) return kMeshNotOpened;
    fileSize_ = static_cast<size_t>(size);
    file_.reset(new uint8_t[fileSize_]);
    // A short read counts as a failure, and the buffer is dropped so that no half-filled data
    // stays behind.
    if (file.Read(file_.get(), fileSize_) != fileSize_) {
        DropFile();
        return kMeshNotOpened;
    }
    return kMeshOk;
}

// Falls back to the path as given when SubstPath cannot resolve it.
void KestroIndexedMeshDefinition::NameAfterPath(const std::string& subst, const std::string& filePath) {
    std::string path;
    name_ = Qub::PString(Qub::File::SubstPath(subst, filePath, path) ? path : filePath);
}

void KestroIndexedMeshDefinition::DropFile() {
    file_.reset();
    fileSize_ = 0;
}

// Gives an empty name both for an index past the chunks and for a chunk that has no entry in
// chunkNames_.
Qub::PString KestroIndexedMeshDefinition::GetChunkName(uint32_t i) const {
    return i < chunkCount_ && i < chunkNames_.size() ? chunkNames_[i] : Qub::PString();
}

// Translates a chunk number of the file into an index of the chunks kept in memory; -1 for a
// number past the table.
int32_t KestroIndexedMeshDefinition::KeptChunkOfFileChunk(uint32_t fileChunk) const {
    return fileChunk < fileChunks_.size() ? fileChunks_[fileChunk] : -1;
}

void KestroIndexedMeshDefinition::ComputeTotals() {
    // Starting from zero lets the totals be computed again without counting chunks twice.
    vertexTotal_ = 0;
    faceTotal_ = 0;
    for (uint32_t i = 0; i < chunkCount_; ++i) {
        vertexTotal_ += chunks_[i]->GetVertexCount();
        faceTotal_ += chunks_[i]->GetPrimitiveCount();
    }
}

// Makes the first bone without a parent the root and hangs each other bone under its parent.
// Parent names that are empty or unknown are rewritten to the root's name in influences_ itself.
// Returns true with rootBone_ untouched when there are no bones or no root, and false only when a
// parent chain is cyclic or too deep.
bool KestroIndexedMeshDefinition::BuildSkeleton() {
    if (influences_.empty()) return true;
    size_t count = influences_.size();
    size_t root = count;
    for (size_t i = 0; i < count && root == count; ++i)
        if (influences_[i].parentName.IsEmpty()) root = i;
    if (root == count) return true;  // no bone without a parent: no skeleton

    // Each bone's parent: the first bone of its parent's name, or the root.
    std::vector<size_t> parent(count, count);
    for (size_t i = 0; i < count; ++i) {
        if (i == root) continue;
        InfluenceDefinition& bone = influences_[i];
        if (bone.parentName.IsEmpty()) bone.parentName = influences_[root].name;
        size_t j = 0;
        while (j < count && influences_[j].name != bone.parentName) ++j;
        if (j == count) {
            bone.parentName = influences_[root].name;
            j = root;
        }
        parent[i] = j;
    }
    // Every chain must reach the root within the depth limit: this refuses
    // a bone that is its own parent and parents that form a cycle.
    for (size_t i = 0; i < count; ++i) {
        int depth = 0;
        // A chain of exactly kMaxBoneDepth steps still passes. In a cycle at never equals root, so
        // the counter is what ends the loop.
        for (size_t at = i; at != root; at = parent[at])
            if (++depth > kMaxBoneDepth) return false;
    }

    std::vector<std::unique_ptr<Qub::ParticleBone>> bones(count);
    for (size_t i = 0; i < count; ++i) {
        auto bone = std::make_unique<Qub::ParticleBone>();
        bone->SetName(influences_[i].name);
        bone->SetReferenceFrame(influences_[i].position, Qub::Quaternion::FromMatrix(influences_[i].orientation));
        bone->SetLocalVolume(mesh_file::BoneVolume());
        bones[i] = std::move(bone);
    }
    // Children are handed over deepest first, so every bone is complete when its parent takes it.
    std::vector<std::pair<int, size_t>> byDepth;
    for (size_t i = 0; i < count; ++i) {
        int depth = 0;
        // This walk needs no limit of its own, because the check above has proved that each chain
        // ends at the root.
        for (size_t at = i; at != root; at = parent[at]) ++depth;
        byDepth.emplace_back(depth, i);
    }
    // For a root 0 with child 1 and grandchild 2 the order is 2, 1, 0: bone 1 takes bone 2 first,
    // then the root takes bone 1 with its child. The stable sort keeps bones of equal depth in
    // their index order.
    std::stable_sort(byDepth.begin(), byDepth.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::vector<size_t>> children(count);
    for (size_t i = 0; i < count; ++i)
        if (i != root) children[parent[i]].push_back(i);
    // Each bone but the root stands in exactly one child list, so it is moved once and its entry
    // in bones is null afterwards.
    for (const auto& [depth, i] : byDepth)
        for (size_t child : children[i]) bones[i]->Add(std::move(bones[child]));
    // By now the root owns the whole tree, directly or through its children.
    rootBone_ = std::move(bones[root]);
    return true;
}

// With a shared bone table, k counts in that table and the influence is found by name. Without
// one, or when the name is not found, k indexes influences_ directly and must be below its size.
const InfluenceDefinition& KestroIndexedMeshDefinition::GetInfluenceForBone(uint32_t k) const {
    if (sharedBoneTable_ && k < sharedBoneTable_->size())
        for (const InfluenceDefinition& definition : influences_)
            if (definition.name == (*sharedBoneTable_)[k]) return definition;
    return influences_[k];
}

bool NameBeginsWith(const Qub::PString& name, char lowerCaseLetter) {
    std::string_view text = name.View();
    // Setting bit 0x20 turns an ASCII capital into its small letter, so 'A' (0x41) compares as 'a'
    // (0x61). The letter passed in must already be lower case.
    return !text.empty() && (text[0] | 0x20) == lowerCaseLetter;
}

// Maps 0 to 1 onto 0 to 255, rounding to nearest: 0.5 gives 127.5 + 0.5 = 128. Larger weights are
// held at 255.
uint8_t PackedWeight(float weight) {
    float scaled = weight * 255.0f + 0.5f;
    // Written as a negated comparison so that a NaN also ends up as 0 and never reaches the cast.
    if (!(scaled > 0)) return 0;
    return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

// Fetches a view for each weight layout a chunk can have; Add tests the views to find the one that
// is present.
ChunkSkinItems::ChunkSkinItems(Qub::GeometryChunk& chunk)
    : packed_(chunk.GetUDwordArray(Qub::kItemPackedWeights)),
      one_(chunk.GetFloatArray(Qub::kItemWeight1)),
      two_(chunk.GetVector2Array(Qub::kItemWeight2)),
      three_(chunk.GetVector3Array(Qub::kItemWeight3)),
      four_(chunk.GetVector4Array(Qub::kItemWeight4)),
      indices_(chunk.GetUDwordArray(Qub::kItemPackedIndices)) {}

namespace {

// Index bytes are multiples of 3, and 0xFE (254) is not one, so the marker cannot be mistaken for
// a slot as long as three times the slot fits in a byte.
constexpr uint8_t kFreeSlot = 0xFE;

uint8_t ByteOf(uint32_t word, int i) { return static_cast<uint8_t>(word >> (8 * i)); }
uint32_t WithByte(uint32_t word, int i, uint8_t value) {
    return (word & ~(0xFFu << (8 * i))) | uint32_t{value} << (8 * i);
}

// The slot below `slots` whose index byte holds the free marker, from the
// highest down; -1 when there is none (the vertex starts afresh).
int FreeSlot(uint32_t indices, int slots) {
    for (int i = slots - 1; i >= 1; --i)
        if (ByteOf(indices, i) == kFreeSlot) return i;
    return -1;
}

}  // namespace

// Fills the vertex's influence slots one call at a time, with a marker in the index word showing
// where the next one goes. With four slots, p = 2 gives 0x0000FE06, and p = 5 then gives
// 0x00FE0F06. The weight goes into the same slot of whichever layout the chunk has.
void ChunkSkinItems::Add(uint32_t v, int p, float w) {
    uint32_t& index = indices_[v];
    uint8_t bone = static_cast<uint8_t>(3 * p);
    int slots = packed_ ? 4 : one_ ? 1 : two_ ? 2 : three_ ? 3 : 4;
    int slot = FreeSlot(index, slots);
    if (slot < 0) {
        index = bone | (slots > 1 ? uint32_t{kFreeSlot} << 8 : 0);
        slot = 0;
    } else {
        index = WithByte(index, slot, bone);
        if (slot + 1 < slots) index = WithByte(index, slot + 1, kFreeSlot);
    }
    if (packed_) {
        // Slot 0 overwrites the whole word and so clears the other weights; later slots change
        // only their own byte. The float layouts below do the same with their components.
        packed_[v] = slot == 0 ? PackedWeight(w) : WithByte(packed_[v], slot, PackedWeight(w));
    } else if (one_) {
        one_[v] = w;
    } else if (two_) {
        if (slot == 0) two_[v] = {w, 0};
        else two_[v].y = w;
    } else if (three_) {
        if (slot == 0) three_[v] = {w, 0, 0};
        else if (slot == 1) three_[v].y = w;
        else three_[v].z = w;
    } else {
        if (slot == 0) four_[v] = {w, 0, 0, 0};
        else four_[v][slot] = w;
    }
}

void KestroIndexedMeshDefinition::BindInfluences() {
    // The loop number k, not the position of the influence found for it, is the bone number that
    // goes into the chunk's matrix array.
    for (uint32_t k = 0; k < influences_.size(); ++k)
        for (const InfluenceGroup& group : GetInfluenceForBone(k).groups)
            if (!group.entries.empty() && group.chunk < chunkCount_) BindGroup(k, group, *chunks_[group.chunk]);
}

// Leaves software-skinned chunks alone, as well as a group with more entries than the chunk has
// vertices.
void KestroIndexedMeshDefinition::BindGroup(uint32_t bone, const InfluenceGroup& group, Qub::GeometryChunk& chunk) {
    if ((chunk.GetFlags() & Qub::GeometryChunk::kSoftwareSkinned) || group.entries.size() > chunk.GetVertexCount())
        return;
    ChunkSkinItems items(chunk);
    if (!items.Usable()) return;
    int p = chunk.AddInfluenceMatrix(static_cast<int>(bone));
    // Add keeps 3 * p in one byte, which holds p up to 85 (255) while 86 would wrap round to 2, so
    // slot numbers need an upper limit.
    if (p > kMaxPaletteSlot) return;
    for (const InfluenceEntry& entry : group.entries)
        if (entry.vertex < chunk.GetVertexCount()) items.Add(entry.vertex, p, entry.weight);
}

void KestroIndexedMeshDefinition::ComputeBoundsAndBox() {
    Bounds bounds;
    for (uint32_t i = 0; i < chunkCount_; ++i) {
        const Qub::GeometryChunk& chunk = *chunks_[i];
        Qub::StridedArray<const Vector3> positions = chunk.GetVector3Array(Qub::kItemPosition);
        // A chunk without positions adds nothing to the bounds.
        if (!positions) continue;
        for (uint32_t v = 0; v < chunk.GetVertexCount(); ++v) bounds.Add(positions[v]);
    }
    SetBounds(bounds);
}

// Computed by the first caller and kept. The acquire load pairs with the release store below, so a
// thread that sees the flag cleared also sees the finished value without taking the lock.
float KestroIndexedMeshDefinition::GetTextureDensity() const {
    if (!densityPending_.load(std::memory_order_acquire)) return textureDensity_;
    std::lock_guard<std::mutex> hold(densityLock_);
    // Another thread may have done the work while this one waited. A relaxed load is enough here,
    // since the mutex already orders the two threads.
    if (!densityPending_.load(std::memory_order_relaxed)) return textureDensity_;
    TextureDensity density;
    for (uint32_t i = 0; i < chunkCount_; ++i) {
        const Qub::GeometryChunk& chunk = *chunks_[i];
        Qub::StridedArray<const Vector3> positions = chunk.GetVector3Array(Qub::kItemPosition);
        Qub::StridedArray<const Vector2> coords = chunk.GetVector2Array(Qub::kItemTexCoord0);
        if (positions && coords) density.AddTriangles(positions, coords, chunk.GetIndexArray(), chunk.GetIndexCount());
    }
    textureDensity_ = density.Value();
    // Must follow the write of textureDensity_; cleared earlier, the flag would let other threads
    // read an unfinished value.
    densityPending_.store(false, std::memory_order_release);
    return textureDensity_;
}

void KestroIndexedMeshDefinition::SetBounds(const Bounds& bounds) {
    // Each chunk's box is aligned with the mesh's axes, so the box around
    // their corners is the box around the bounds.
    boundsMin_ = bounds.seen ? bounds.low : Vector3{};
    boundsMax_ = bounds.seen ? bounds.high : Vector3{};
    // With no vertex seen, the corners are zero and box_ keeps its former value.
    if (!bounds.seen) return;
    box_ = Qub::OrientedBox();
    box_.centre = (bounds.low + bounds.high) * 0.5f;
    // Extents are half sizes: from -1 to 3 the centre is 1 and the extent 2.
    box_.extents = (bounds.high - bounds.low) * 0.5f;
}

void KestroIndexedMeshDefinition::CreateAttachmentPoints(Qub::ParticleStructure& structure) const {
    for (const AttachmentRecord& record : attachments_) {
        Qub::PString first, second;
        Qub::AttachmentPoint::GetSubNames(record.name, first, second);
        // Only records whose first sub-name begins with 'a' or 'A' become attachment points.
        if (!NameBeginsWith(first, 'a')) continue;
        auto point = std::make_unique<Qub::AttachmentPoint>(first, second);
        Qub::Quaternion orientation = Qub::Quaternion::FromMatrix(record.orientation);
        Vector3 position = record.position;
        if (!rootBone_) {
            point->SetReferenceFrame(position, orientation);
            structure.AddAttachmentPoint(point, false);
            continue;
        }
        // Kept because point may no longer own the object once AddAttachmentPoint succeeds. In the
        // failing branch point is still used, and its ownership goes to the structure.
        Qub::AttachmentPoint* placed = point.get();
        if (structure.AddAttachmentPoint(point, true)) {
            // The record's frame is relative to the mesh, so it is converted to the point's local
            // frame, which is possible only once the point has its place in the structure.
            placed->GlobalToLocal(position, orientation);
            placed->SetReferenceFrame(position, orientation);
        } else {
            point->SetReferenceFrame(position, orientation);
            structure.Add(std::move(point));
        }
    }
}

uint32_t KestroIndexedMeshDefinition::EstimateSize() const {
    uint64_t size = sizeof(*this) + 496 * uint64_t{influences_.size()} + sizeof(AttachmentRecord) * attachments_.size();
    for (uint32_t i = 0; i < chunkCount_; ++i)
        size += uint64_t{chunks_[i]->GetVertexCount()} * chunks_[i]->GetVertexSize(-1) + 2 * chunks_[i]->GetIndexCount();
    // Summed in 64 bits and capped, so a huge mesh reports UINT32_MAX and not a small wrapped
    // number.
    return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

// Builds a chunk's tree on first request and keeps it. The definition owns the tree, and because
// trees_ holds pointers, a later resize does not move trees already handed out. Gives null for an
// index past the chunks.
const TriangleTree* KestroIndexedMeshDefinition::GetTriangleTree(uint32_t i) const {
    if (i >= chunkCount_) return nullptr;
    std::lock_guard<std::mutex> hold(treesLock_);
    if (trees_.size() < chunkCount_) trees_.resize(chunkCount_);
    if (!trees_[i]) trees_[i] = std::make_unique<TriangleTree>(*chunks_[i]);
    return trees_[i].get();
}

// This and the following chunk accessors do not check the index: the caller must keep it below the
// chunk count.
uint32_t KestroIndexedMeshDefinition::GetChunkVertexCount(uint32_t chunk) const { return chunks_[chunk]->GetVertexCount(); }
uint32_t KestroIndexedMeshDefinition::GetChunkIndexCount(uint32_t chunk) const { return chunks_[chunk]->GetIndexCount(); }
uint32_t KestroIndexedMeshDefinition::GetChunkFaceNormalCount(uint32_t chunk) const {
    return chunks_[chunk]->GetNumFaceNormals();
}

uint32_t KestroIndexedMeshDefinition::GetChunkTexCoordSetCount(uint32_t chunk) const {
    uint32_t sets = 0;
    // The eight texture coordinate items are numbered in sequence, and a negative offset marks one
    // the chunk lacks.
    for (int item = Qub::kItemTexCoord0; item < Qub::kItemTexCoord0 + 8; ++item)
        if (chunks_[chunk]->GetItemOffset(item) >= 0) ++sets;
    return sets;
}

// Counts, for each vertex, the entries that name it across the bones and keeps the highest count:
// a vertex listed by three bones gives 3. The result is 0 for a chunk without influences.
uint32_t KestroIndexedMeshDefinition::GetChunkMaxVertexInfluences(uint32_t chunk) const {
    std::vector<uint32_t> perVertex(chunks_[chunk]->GetVertexCount());
    uint32_t most = 0;
    for (const InfluenceDefinition& bone : influences_)
        for (const InfluenceGroup& group : bone.groups)
            if (group.chunk == chunk)
                for (const InfluenceEntry& entry : group.entries)
                    if (entry.vertex < perVertex.size()) most = std::max(most, ++perVertex[entry.vertex]);
    return most;
}

namespace {
// Leaves the target untouched when either side is absent; otherwise it must have room for count
// elements.
template <typename T, typename U>
void CopyItem(Qub::StridedArray<const T> from, uint32_t count, Qub::StridedArray<U> to) {
    if (!from || !to) return;
    for (uint32_t i = 0; i < count; ++i) to[i] = from[i];
}
}  // namespace

void KestroIndexedMeshDefinition::CopyChunkPositions(uint32_t chunk, Qub::StridedArray<Vector3> out) const {
    const Qub::GeometryChunk& c = *chunks_[chunk];
    CopyItem(c.GetVector3Array(Qub::kItemPosition), c.GetVertexCount(), out);
}

void KestroIndexedMeshDefinition::CopyChunkTexCoords(uint32_t chunk, uint32_t set,
                                                     Qub::StridedArray<Vector2> out) const {
    const Qub::GeometryChunk& c = *chunks_[chunk];
    for (int item = Qub::kItemTexCoord0; item < Qub::kItemTexCoord0 + 8; ++item) {
        if (c.GetItemOffset(item) < 0) continue;
        // Only sets that are present are counted: with items 0 and 2 present, set 1 means item 2.
        // A set number past the last one copies nothing.
        if (set-- == 0) return CopyItem(c.GetVector2Array(item), c.GetVertexCount(), out);
    }
}

void KestroIndexedMeshDefinition::CopyChunkIndices(uint32_t chunk, uint16_t* out) const {
    const Qub::GeometryChunk& c = *chunks_[chunk];
    std::copy(c.GetIndexArray(), c.GetIndexArray() + c.GetIndexCount(), out);
}

void KestroIndexedMeshDefinition::CopyChunkNormals(uint32_t chunk, Qub::StridedArray<Vector3> out) const {
    const Qub::GeometryChunk& c = *chunks_[chunk];
    CopyItem(c.GetVector3Array(Qub::kItemNormal), c.GetVertexCount(), out);
}

void KestroIndexedMeshDefinition::CopyChunkColours(uint32_t chunk, Qub::StridedArray<uint32_t> out,
                                                   uint32_t defaultColour, bool primary) const {
    const Qub::GeometryChunk& c = *chunks_[chunk];
    Qub::StridedArray<const uint32_t> colours = c.GetUDwordArray(primary ? Qub::kItemColour : Qub::kItemSecondColour);
    // Unlike the other copies, this one fills the output even when the chunk has no such colours,
    // using the default for each vertex.
    for (uint32_t i = 0; i < c.GetVertexCount(); ++i) out[i] = colours ? colours[i] : defaultColour;
}

void KestroIndexedMeshDefinition::CopyChunkFaceNormals(uint32_t chunk, Vector3* out) const {
    const Qub::GeometryChunk& c = *chunks_[chunk];
    std::copy(c.GetFaceNormalArray(), c.GetFaceNormalArray() + c.GetNumFaceNormals(), out);
}

const Qub::PString& KestroIndexedMeshDefinition::GetChunkMaterialName(uint32_t chunk) const {
    return materials_[chunk]->GetRequestName();
}

const std::map<int, Qub::Material::TextureDefinition>& KestroIndexedMeshDefinition::GetChunkMaterialTextures(
    uint32_t chunk) const {
    return materials_[chunk]->GetTextureDefinitions();
}

bool KestroIndexedMeshDefinition::GetChunkMaterialFlag(uint32_t chunk) const {
    return (materials_[chunk]->GetFlags() & Qub::Material::kFlagTwoSided) != 0;
}

float KestroIndexedMeshDefinition::GetChunkMaterialValue(uint32_t chunk) const { return materials_[chunk]->GetValue(); }

Qub::DisplayMaterial KestroIndexedMeshDefinition::GetChunkDisplayMaterial(uint32_t chunk) const {
    return materials_[chunk]->GetDisplayMaterial();
}

uint32_t KestroIndexedMeshDefinition::GetChunkMaterialPropertyCount(uint32_t chunk) const {
    return static_cast<uint32_t>(materials_[chunk]->GetNumProperties());
}

// A property is reached by index through its name; for the value, that name is looked up in a
// second call.
std::string KestroIndexedMeshDefinition::GetChunkMaterialProperty(uint32_t chunk, uint32_t index, bool value) const {
    const Qub::Material& material = *materials_[chunk];
    Qub::PString name = material.GetPropertyString(static_cast<int>(index));
    return std::string(value ? material.GetPropertyString(name).View() : name.View());
}

Qub::Quaternion KestroIndexedMeshDefinition::GetInfluenceOrientation(uint32_t i) const {
    return Qub::Quaternion::FromMatrix(influences_[i].orientation);
}

Qub::Quaternion KestroIndexedMeshDefinition::GetAttachmentOrientation(uint32_t i) const {
    return Qub::Quaternion::FromMatrix(attachments_[i].orientation);
}
