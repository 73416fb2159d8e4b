// The reader of indexed mesh files ("ZOBH" container of type "IDXM"; layout
// in docs/formats.md). Every count read from the file is checked against
// the bytes left before anything is made for it, and every index against
// what it indexes, so a damaged file fails with a mesh result, never worse.
#include <algorithm>

#include "engine/chunk_container.h"
#include "engine/display.h"
#include "mesh/kestro_indexed_mesh_definition.h"
#include "mesh/kestro_mesh_resources.h"
#include "mesh/mesh_file_reading.h"

using Qub::ByteReader;
using Qub::ChunkHeader;
using Qub::FourCC;
using Qub::GeometryChunk;
using Qub::MeshFileSupport;
using Qub::Vector3;
using namespace mesh_file;

namespace {

constexpr uint32_t kTypeIDXM = FourCC('I', 'D', 'X', 'M');
constexpr uint32_t kTagCHNK = FourCC('C', 'H', 'N', 'K');
constexpr uint32_t kTagINFL = FourCC('I', 'N', 'F', 'L');
constexpr uint32_t kTagSKEL = FourCC('S', 'K', 'E', 'L');
constexpr uint32_t kTagBONE = FourCC('B', 'O', 'N', 'E');

// The fewest bytes one record can take, its terms in the order the fields are read. CountFits
// weighs a count from the file against these, so a huge count is refused before the loop over it
// starts.
constexpr size_t kMinInfluence = 2 * kMinPaddedString + 12 + 36 + 4;
constexpr size_t kMinAttachment = kMinPaddedString + 36 + 12;
constexpr size_t kMinBone = 12 + kMinPaddedString + 12 + 16 + 4;

// Fields are read in file order and the first one that fails ends the read, so the bone may be
// left half filled. The caller then drops it.
int32_t ReadInfluence(ByteReader& in, InfluenceDefinition& bone) {
    if (!MeshFileSupport::ReadPaddedString(in, bone.name) || !MeshFileSupport::ReadPaddedString(in, bone.parentName) ||
        !ReadVector3(in, bone.position) || !ReadMatrix3(in, bone.orientation) ||
        !ReadInfluenceGroups(in, bone.groups, false))
        return kMeshBadStructure;
    return kMeshOk;
}

}  // namespace

// Reads the whole mesh, then joins the skeleton and influences and sets the bounds. A failure
// returns early with the members read so far still filled, and DropFile is reached only on
// success.
int32_t KestroIndexedMeshDefinition::ReadFile(Qub::Display* display, Qub::MaterialManager* materials,
                                              KestroGeometryBaseResource& resource, uint32_t defaultColour) {
    if (!materials) return kMeshNoMaterialManager;
    hardwareSkinningCapability_ = display && display->HasCapability(Qub::kCapHardwareSkinning);
    if (hardwareSkinningCapability_) bonesLimit_ = 24;
    ByteReader in = FileReader();
    size_t end = 0;
    Bounds bounds;
    // The test works because kMeshOk is zero: any other result is passed straight up. The same
    // form is used throughout the reader.
    if (int32_t result = ReadMeshChunks(in, {display, materials, &resource, defaultColour}, end, bounds))
        return result;
    // Reading must stop exactly at the container's end. This is also what rejects an unknown
    // trailing chunk, which the skin and attachment readers step back from without a fault.
    if (in.Tell() != end || !BuildSkeleton()) return kMeshBadStructure;
    BindInfluences();
    SetBounds(bounds);
    DeferTextureDensity();
    DropFile();
    return kMeshOk;
}

// Takes the parts in their fixed order: container header, INFO, the mesh chunks, then an optional
// skin and optional attachments. Chunks without vertices, primitives or indices are dropped on the
// way, so chunkCount_ can end up smaller than the file announces.
int32_t KestroIndexedMeshDefinition::ReadMeshChunks(ByteReader& in, const ReadContext& context, size_t& end,
                                                    Bounds& bounds) {
    if (fileSize_ == 0) return kMeshNotOpened;
    uint32_t type = 0;
    if (!Qub::ReadContainerHeader(in, type, end) || type != kTypeIDXM) return kMeshBadStructure;
    if (int32_t result = ReadInfoChunk(in)) return result;

    // Kept apart because chunkCount_ is later overwritten with the number of chunks kept.
    uint32_t announced = chunkCount_;
    chunks_ = Qub::AutoReferenceArray<GeometryChunk>(announced);
    materials_ = Qub::AutoReferenceArray<Qub::Material>(announced);
    // The slot for the next kept chunk, while fileChunk counts places in the file. With three
    // chunks and the second empty, fileChunks_ becomes 0, -1, 1 and next ends at 2.
    uint32_t next = 0;
    for (uint32_t fileChunk = 0; fileChunk < announced; ++fileChunk) {
        Bounds chunkBounds;
        if (int32_t result = ReadChunk(in, context, next, chunkBounds)) return result;
        const GeometryChunk& chunk = *chunks_[next];
        bool empty = chunk.GetVertexCount() == 0 || chunk.GetPrimitiveCount() == 0 || chunk.GetIndexCount() == 0;
        if (empty) {
            // Dropped: the next chunk is read into its place.
            chunks_.Set(next, nullptr);
            materials_.Set(next, nullptr);
            // Reading the chunk added one entry to each of these lists. Without the removal, later
            // names and textures would sit one place off from their chunks.
            chunkNames_.pop_back();
            pendingTextures_.pop_back();
            fileChunks_.push_back(-1);
        } else {
            bounds.Add(chunkBounds);
            fileChunks_.push_back(static_cast<int32_t>(next++));
        }
    }
    chunkCount_ = next;
    if (next < announced) {
        chunks_ = chunks_.Resized(next);
        materials_ = materials_.Resized(next);
    }

    // A fault inside the skin or the attachments fails the file as a bad
    // structure, whatever the position ends at.
    bool sound = true;
    if (in.Tell() < end) sound = ReadSkinChunk(in) == kMeshOk;
    if (sound && in.Tell() < end) sound = ReadAttachmentChunk(in) == kMeshOk;
    ComputeTotals();
    return sound && !in.Failed() ? kMeshOk : kMeshBadStructure;
}

int32_t KestroIndexedMeshDefinition::ReadInfoChunk(ByteReader& in) {
    ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header) || header.tag != kTagINFO) return kMeshBadStructure;
    // The version decides the layout: 102 and later carry the two skinning limits, and 104 has 24
    // more bytes that are skipped.
    if (header.version < 100 || header.version > 104) return kMeshUnsupportedVersion;
    // Reads three floats starting at x, then four for the rotation. The results are not tested one
    // by one; in.Failed() below covers them together.
    in.ReadF32s(&meshPosition_.x, 3);
    in.ReadF32s(&meshOrientation_.x, 4);
    in.ReadU32(chunkCount_);
    if (header.version >= 102) {
        in.ReadU32(maxWeightsPerVertex_);
        in.ReadU32(maxBonesPerChunk_);
    }
    if (header.version == 104) in.Skip(6 * 4);
    meshOrientation_ = meshOrientation_.Normalised();
    // Every chunk takes at least the headers of its CHNK, MATL and GEOM.
    constexpr size_t kMinChunk = 3 * Qub::kChunkHeaderSize + 4;
    // The count must pass before ReadMeshChunks sizes its two arrays by it.
    if (in.Failed() || !CountFits(in, chunkCount_, kMinChunk)) return kMeshBadStructure;
    return kMeshOk;
}

// Here i is the slot in the definition's arrays, not the chunk's place in the file; the two differ
// once a chunk has been dropped.
int32_t KestroIndexedMeshDefinition::ReadChunk(ByteReader& in, const ReadContext& context, uint32_t i,
                                               Bounds& bounds) {
    ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header) || header.tag != kTagCHNK) return kMeshBadStructure;
    if (header.version != 100) return kMeshUnsupportedVersion;
    if (!in.Skip(4)) return kMeshBadStructure;
    // The material goes first because ReadGeometryChunk dereferences materials_[i].
    if (int32_t result = ReadMaterialChunk(in, context, i)) return result;
    if (int32_t result = ReadGeometryChunk(in, context, i, bounds)) return result;
    uint32_t next = 0;
    // Face neighbours are optional. The tag is only peeked at, so ReadFaceNeighbourChunk can still
    // read the whole header itself.
    if (in.Tell() < header.End() && in.PeekU32(next) && next == kTagNINF) return ReadFaceNeighbourChunk(in, i);
    return kMeshOk;
}

int32_t KestroIndexedMeshDefinition::ReadGeometryChunk(ByteReader& in, const ReadContext& context, uint32_t i,
                                                       Bounds& bounds) {
    ChunkHeader chunkHeader;
    if (!Qub::ReadChunkHeader(in, chunkHeader) || chunkHeader.tag != kTagGEOM) return kMeshBadStructure;
    uint32_t v = chunkHeader.version;
    // The header fields depend on the version. For example, 102 has weights but no set count, 104
    // has both, and 201 has the extra flags, weights and a name but no set count.
    if (v < 101 || v > 201) return kMeshUnsupportedVersion;

    GeometryHeader header;
    uint32_t extra = 0;
    in.ReadU32(header.format);
    if (v >= 201) in.ReadU32(extra);
    in.ReadF32(header.parameter);
    in.ReadU32(header.vertices);
    in.ReadU32(header.faces);
    in.ReadU32(header.indices);
    in.ReadU32(header.faceNormals);
    if (v >= 103 && v <= 199) in.ReadU32(header.sets);
    if (v >= 102) in.ReadU32(header.weights);
    if (v >= 200 && !MeshFileSupport::ReadPaddedString(in, header.name)) return kMeshBadStructure;
    if (in.Failed()) return kMeshBadStructure;
    // Neither is a count in the header: colours follow from the version, tangents from the version
    // and the lowest bit of extra. Both are off for a chunk without vertices.
    header.colours = v >= 104 && v <= 199 && header.vertices > 0;
    header.tangents = v >= 201 && (extra & 1) && header.vertices > 0;

    // Once on, this stays on for the chunks that follow.
    if (v >= 102) hardwareSkinned_ = hardwareSkinned_ || HardwareSkinningAllowed();
    chunkNames_.push_back(header.name);
    Qub::AutoReference<GeometryChunk> made;
    if (int32_t result = ReadGeometryBlocks(in, context, header, hardwareSkinned_, *materials_[i], made, bounds))
        return result;
    // Must be set before the neighbours are read, since ReadFaceNeighbourChunk dereferences this
    // slot, and so does the emptiness test in ReadMeshChunks.
    chunks_.Set(i, made.Get());
    // Data that the chunk's length holds beyond its fields is skipped.
    if (in.Failed() || !in.Seek(std::max(chunkHeader.End(), in.Tell()))) return kMeshBadStructure;
    return kMeshOk;
}

int32_t KestroIndexedMeshDefinition::ReadFaceNeighbourChunk(ByteReader& in, uint32_t i) {
    ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header) || header.tag != kTagNINF) return kMeshBadStructure;
    if (header.version != 100) return kMeshUnsupportedVersion;
    return ReadFaceNeighbours(in, *chunks_[i]) ? kMeshOk : kMeshBadStructure;
}

// Accepts either a list of influences or a tree of bones. On anything else it returns to where it
// started and reports success, so that ReadAttachmentChunk can try the same bytes.
int32_t KestroIndexedMeshDefinition::ReadSkinChunk(ByteReader& in) {
    size_t start = in.Tell();
    ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header)) return kMeshBadStructure;
    if (header.tag == kTagINFL && header.version == 100) {
        uint32_t count = 0;
        if (!in.ReadU32(count) || !CountFits(in, count, kMinInfluence)) return kMeshBadStructure;
        for (uint32_t n = 0; n < count; ++n) {
            InfluenceDefinition bone;
            if (int32_t result = ReadInfluence(in, bone)) return result;
            // Groups name chunks by their place in the file; a dropped chunk's
            // group goes, and the others follow their chunk.
            std::erase_if(bone.groups, [this](InfluenceGroup& group) {
                // With the second of three chunks dropped, a group for file chunk 2 becomes one
                // for chunk 1, and a group for file chunk 1 is removed.
                int32_t kept = KeptChunkOfFileChunk(group.chunk);
                if (kept < 0) return true;
                group.chunk = static_cast<uint32_t>(kept);
                return false;
            });
            influences_.push_back(std::move(bone));
        }
        // An influence list must fill its chunk exactly, unlike geometry, where surplus bytes are
        // skipped.
        return in.Tell() == header.End() ? kMeshOk : kMeshBadStructure;
    }
    if (header.tag == kTagSKEL && header.version == 100) return ReadBoneChunk(in, nullptr, 0);
    in.Seek(start);
    return kMeshOk;
}

// Reads one bone and then, by recursion, its children, which follow it directly in the file. The
// depth limit keeps a deeply nested file from exhausting the stack.
int32_t KestroIndexedMeshDefinition::ReadBoneChunk(ByteReader& in, Qub::Particle* parent, int depth) {
    ChunkHeader header;
    if (depth > kMaxBoneDepth || !Qub::ReadChunkHeader(in, header) || header.tag != kTagBONE) return kMeshBadStructure;
    uint32_t v = header.version;
    if (v != 1 && v != 20 && v != 50 && v != 100 && v != 102) return kMeshUnsupportedVersion;
    Qub::PString name;
    Vector3 position;
    Qub::Quaternion orientation;
    uint32_t children = 0;
    if (!MeshFileSupport::ReadPaddedString(in, name) || !ReadVector3(in, position) ||
        !in.ReadF32s(&orientation.x, 4) || !in.ReadU32(children) || !CountFits(in, children, kMinBone))
        return kMeshBadStructure;
    auto bone = std::make_unique<Qub::ParticleBone>();
    bone->SetName(name);
    bone->SetReferenceFrame(position, orientation.Normalised());
    bone->SetLocalVolume(BoneVolume());
    // Ownership moves to the parent or to rootBone_ on the next lines, so the children are
    // attached through this plain pointer.
    Qub::ParticleBone* self = bone.get();
    if (parent) parent->Add(std::move(bone));
    else rootBone_ = std::move(bone);
    for (uint32_t c = 0; c < children; ++c)
        if (int32_t result = ReadBoneChunk(in, self, depth + 1)) return result;
    return kMeshOk;
}

// A chunk with another tag is left unread and counts as success; ReadFile then fails the file
// because the position is short of the end.
int32_t KestroIndexedMeshDefinition::ReadAttachmentChunk(ByteReader& in) {
    size_t start = in.Tell();
    ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header)) return kMeshBadStructure;
    if (header.tag != kTagATCH) {
        in.Seek(start);
        return kMeshOk;
    }
    if (header.version != 100) return kMeshUnsupportedVersion;
    uint32_t count = 0;
    if (!in.ReadU32(count) || !CountFits(in, count, kMinAttachment)) return kMeshBadStructure;
    for (uint32_t n = 0; n < count; ++n) {
        AttachmentRecord record;
        if (!MeshFileSupport::ReadPaddedString(in, record.name) || !ReadMatrix3(in, record.orientation) ||
            !ReadVector3(in, record.position))
            return kMeshBadStructure;
        attachments_.push_back(std::move(record));
    }
    return kMeshOk;
}
