// The reader of LOD mesh files ("ZOBH" container of type "LODM"; layout in
// docs/formats.md). Counts are judged against the bytes left before
// anything is made for them, and every index the file holds (named levels,
// materials, skin chunks and vertices) against what it indexes.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/display.h"
#include "engine/file_path.h"
#include "mesh/kestro_indexed_mesh_lod_definition.h"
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

constexpr uint32_t kTypeLODM = FourCC('L', 'O', 'D', 'M');
constexpr uint32_t kTagMATT = FourCC('M', 'A', 'T', 'T');
constexpr uint32_t kTagBONT = FourCC('B', 'O', 'N', 'T');
constexpr uint32_t kTagRBOT = FourCC('R', 'B', 'O', 'T');
constexpr uint32_t kTagMESH = FourCC('M', 'E', 'S', 'H');
constexpr uint32_t kTagLODB = FourCC('L', 'O', 'D', 'B');
constexpr uint32_t kTagLCHK = FourCC('L', 'C', 'H', 'K');

// The fewest bytes of the records of a list.
constexpr size_t kMinNamedRecord = 4 + kMinPaddedString + 1;
constexpr size_t kMinMaterial = Qub::kChunkHeaderSize + kMinPaddedString + 4 + 4 + 4 + 48 + 4 + 4;
constexpr size_t kMinBoneRecord = 2 * kMinPaddedString + 12 + 36;
// The 16 bytes are the four values that open a level: chunk count, weights per vertex, bones per
// chunk and distance. These minimums must stay lower bounds, since one set too high would turn
// away sound files.
constexpr size_t kMinLevel = Qub::kChunkHeaderSize + 16;
// An entry holds its own header and that of its geometry, 8 bytes for position and material, and
// the six 4-byte fields that even geometry version 101 has (24).
constexpr size_t kMinChunkEntry = 2 * Qub::kChunkHeaderSize + 8 + 24;

// Stands in the distance field of a level that is reached by name alone. It is compared exactly,
// which works because -1 has an exact float form.
constexpr float kNamedOnly = -1.0f;

// Reads the header of the chunk at the position when its tag is the one
// given; otherwise the position stays and the chunk counts as absent.
bool OptionalChunk(ByteReader& in, uint32_t tag, ChunkHeader& header) {
    // False covers both a chunk that is absent and one that cannot be read; callers tell them
    // apart by asking in.Failed() afterwards.
    uint32_t next = 0;
    if (!in.PeekU32(next) || next != tag) return false;
    return Qub::ReadChunkHeader(in, header);
}

// A chunk must be read to exactly its end: bytes left over fail it just as reading past the end
// does.
int32_t EndTest(const ByteReader& in, const ChunkHeader& header) {
    return !in.Failed() && in.Tell() == header.End() ? kMeshOk : kMeshBadStructure;
}

// A bone of a bone table or skeleton: name, parent name, position, orientation.
bool ReadBoneRecord(ByteReader& in, InfluenceDefinition& bone) {
    return MeshFileSupport::ReadPaddedString(in, bone.name) && MeshFileSupport::ReadPaddedString(in, bone.parentName) &&
           ReadVector3(in, bone.position) && ReadMatrix3(in, bone.orientation);
}

}  // namespace

// The order of the steps follows the file and also what they need: the info chunk gives the level
// count, the material table must stand before chunk entries index it, and the bone table before
// levels add their influence sets. Results are tested as booleans, so kMeshOk has to be zero. The
// first failure returns at once and leaves the members read so far as they are.
int32_t KestroIndexedMeshLODDefinition::ReadFile(Qub::Display* display, Qub::MaterialManager* materials,
                                                 KestroGeometryBaseResource& resource, uint32_t defaultColour) {
    if (!materials) return kMeshNoMaterialManager;
    // The display may be null; hardware skinning then counts as not available.
    hardwareSkinningCapability_ = display && display->HasCapability(Qub::kCapHardwareSkinning);
    ReadContext context{display, materials, &resource, defaultColour};
    ByteReader in = FileReader();
    uint32_t type = 0;
    size_t end = 0;
    if (!Qub::ReadContainerHeader(in, type, end) || type != kTypeLODM) return kMeshBadStructure;
    if (int32_t result = ReadLODInfoChunk(in)) return result;
    if (int32_t result = ReadMaterialTableChunk(in, context)) return result;
    if (int32_t result = ReadBoneTableChunk(in)) return result;
    if (int32_t result = ReadSkeletonChunk(in)) return result;
    if (int32_t result = ReadAttachmentChunk(in)) return result;

    levels_ = std::make_shared<std::vector<LODLevel>>();
    levels_->reserve(levelCount_);
    for (uint32_t i = 0; i < levelCount_; ++i) {
        // The level joins the list first and is filled in place. The reserve above keeps the
        // reference steady, and nothing is appended while it is being read.
        levels_->emplace_back();
        if (int32_t result = ReadLevelChunk(in, context, i, levels_->back())) return result;
    }
    // Fails a file without levels as well as one whose levels are all reached by name only.
    if (distances_.empty()) return kMeshBadStructure;
    ComputeLevelTotals(*levels_);
    if (in.Failed() || in.Tell() != end) return kMeshBadStructure;

    name_ = Qub::PString(Qub::Path::FileName(std::string(name_.View())));
    if (!BuildSkeleton()) return kMeshBadStructure;
    BindLevelInfluences();
    AssignCurrentMesh();
    box_ = Qub::OrientedBox();
    ComputeBoundsAndBox();
    TakeCullAttachments();
    // The table serves only the reading of chunk entries; by now the levels' own arrays refer to
    // the materials they use.
    materialTable_.clear();
    DropFile();
    return kMeshOk;
}

int32_t KestroIndexedMeshLODDefinition::ReadLODInfoChunk(ByteReader& in) {
    ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header) || header.tag != kTagINFO) return kMeshBadStructure;
    if (header.version != 100) return kMeshUnsupportedVersion;
    uint32_t named = 0;
    // Reads straight into consecutive float members, so x, y, z (and w below) must lie next to
    // each other in file order.
    in.ReadF32s(&meshPosition_.x, 3);
    in.ReadF32s(&meshOrientation_.x, 4);
    in.ReadU32(levelCount_);
    in.ReadU32(calcPoint_);
    in.ReadF32(offset_);
    in.ReadF32(multiplier_);
    in.ReadF32(animationCutOff_);
    in.ReadF32(renderCutOff_);
    in.ReadF32(attachmentCutOff_);
    // The results of the reads above are not looked at one by one; this test relies on a reader
    // that has failed once failing from then on.
    if (!in.ReadU32(named) || !CountFits(in, levelCount_, kMinLevel) || !CountFits(in, named, kMinNamedRecord))
        return kMeshBadStructure;
    meshOrientation_ = meshOrientation_.Normalised();
    // Without named levels the pointer stays null, which ReadLevelChunk tests before it searches
    // the list.
    if (named > 0) {
        namedLevels_ = std::make_shared<std::vector<NamedLevel>>();
        namedLevels_->reserve(named);
    }
    for (uint32_t n = 0; n < named; ++n) {
        NamedLevel record;
        uint8_t animated = 0;
        if (!in.ReadU32(record.level) || !MeshFileSupport::ReadPaddedString(in, record.name) ||
            !in.Read(&animated, 1) || record.level >= levelCount_)
            return kMeshBadStructure;
        record.animated = animated != 0;
        namedLevels_->push_back(std::move(record));
    }
    return EndTest(in, header);
}

// Unlike the bone table and skeleton this chunk must be present, though its count may be 0; a
// chunk entry then has no valid material index.
int32_t KestroIndexedMeshLODDefinition::ReadMaterialTableChunk(ByteReader& in, const ReadContext& context) {
    ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header) || header.tag != kTagMATT) return kMeshBadStructure;
    if (header.version != 100) return kMeshUnsupportedVersion;
    uint32_t count = 0;
    if (!in.ReadU32(count) || !CountFits(in, count, kMinMaterial)) return kMeshBadStructure;
    materialTable_.reserve(count);
    for (uint32_t n = 0; n < count; ++n)
        if (int32_t result = ReadLODMaterialChunk(in, context)) return result;
    return EndTest(in, header);
}

int32_t KestroIndexedMeshLODDefinition::ReadLODMaterialChunk(ByteReader& in, const ReadContext& context) {
    ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header) || header.tag != kTagMATL) return kMeshBadStructure;
    if (header.version != 103) return kMeshUnsupportedVersion;
    MaterialRecord record;
    if (int32_t result = ReadMaterialRecord(in, context, record)) return result;
    Qub::AutoReference<Qub::Material> material;
    if (int32_t result = MakeMaterial(context, record, material)) return result;
    // The textures are moved out of the record, so this has to come after MakeMaterial, which
    // still reads the record.
    TextureBinding binding{std::move(record.textures), context.resource, material};
    BindTextures(binding);
    // The place in the table is the number by which chunk entries name the material, so records
    // must be added in file order.
    materialTable_.push_back(std::move(material));
    return kMeshOk;
}

// When the chunk is absent boneSets_ gains no entries, and the loops over bones in the level
// readers have nothing to do.
int32_t KestroIndexedMeshLODDefinition::ReadBoneTableChunk(ByteReader& in) {
    ChunkHeader header;
    if (!OptionalChunk(in, kTagBONT, header)) return in.Failed() ? kMeshBadStructure : kMeshOk;
    if (header.version != 100) return kMeshUnsupportedVersion;
    uint32_t count = 0;
    if (!in.ReadU32(count) || !CountFits(in, count, kMinBoneRecord)) return kMeshBadStructure;
    influences_.assign(count, InfluenceDefinition());
    for (InfluenceDefinition& bone : influences_)
        if (!ReadBoneRecord(in, bone)) return kMeshBadStructure;
    // Runs parallel to influences_: entry b lists bone b's influence sets, one for each level,
    // added as the levels are read.
    boneSets_.assign(count, {});
    RefreshBoneNames();
    return EndTest(in, header);
}

// Builds the bone tree in one pass. The first record must have an empty parent name and becomes
// the root; later ones hang under the bone they name, or under the root if the name is empty or
// not yet seen. For hip, leg under hip and foot under leg the depths are 0, 1 and 2.
int32_t KestroIndexedMeshLODDefinition::ReadSkeletonChunk(ByteReader& in) {
    ChunkHeader header;
    if (!OptionalChunk(in, kTagRBOT, header)) return in.Failed() ? kMeshBadStructure : kMeshOk;
    if (header.version != 100) return kMeshUnsupportedVersion;
    uint32_t count = 0;
    if (!in.ReadU32(count) || !CountFits(in, count, kMinBoneRecord)) return kMeshBadStructure;
    // Parents come before their children: each name's first bone, with its
    // depth, so that a parent is found at once and no chain nests too deep.
    std::unordered_map<const void*, std::pair<Qub::Particle*, int>> byName;
    std::unique_ptr<Qub::ParticleBone> root;
    for (uint32_t n = 0; n < count; ++n) {
        InfluenceDefinition record;
        if (!ReadBoneRecord(in, record)) return kMeshBadStructure;
        const Qub::PString &name = record.name, &parentName = record.parentName;
        auto bone = std::make_unique<Qub::ParticleBone>();
        bone->SetName(name);
        bone->SetReferenceFrame(record.position, Qub::Quaternion::FromMatrix(record.orientation));
        bone->SetLocalVolume(BoneVolume());
        // Kept because the unique_ptr is moved into the tree below, while byName still needs the
        // bone's address. The tree owns the bone, so the pointer holds as long as root does.
        Qub::Particle* placed = bone.get();
        int depth = 0;
        if (parentName.IsEmpty() && !root) {
            root = std::move(bone);
        } else {
            if (!root) return kMeshBadStructure;
            // The lookup compares node addresses, not characters, so it relies on equal names
            // sharing one node.
            auto parent = parentName.IsEmpty() ? byName.end() : byName.find(parentName.NodePointer());
            Qub::Particle* under = parent == byName.end() ? root.get() : parent->second.first;
            depth = (parent == byName.end() ? 0 : parent->second.second) + 1;
            if (depth > kMaxBoneDepth) return kMeshBadStructure;
            under->Add(std::move(bone));
        }
        // emplace leaves an existing entry alone, so when a name occurs twice, children go to the
        // first bone that had it.
        byName.emplace(name.NodePointer(), std::make_pair(placed, depth));
    }
    if (root) rootBone_ = std::move(root);
    return EndTest(in, header);
}

// Reads one level: its limits and distance, the optional influences, then its chunks, of which
// empty ones are dropped. Influences come before the chunks they refer to, so their chunk numbers
// are checked against the announced count first, and their vertex numbers only once the chunks are
// there.
int32_t KestroIndexedMeshLODDefinition::ReadLevelChunk(ByteReader& in, const ReadContext& context, uint32_t i,
                                                       LODLevel& level) {
    ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header) || header.tag != kTagMESH) return kMeshBadStructure;
    if (header.version != 100) return kMeshUnsupportedVersion;
    uint32_t announced = 0;
    float distance = 0;
    in.ReadU32(announced);
    in.ReadU32(maxWeightsPerVertex_);
    in.ReadU32(maxBonesPerChunk_);
    if (!in.ReadF32(distance) || !CountFits(in, announced, kMinChunkEntry)) return kMeshBadStructure;
    // Settled before the chunks, because each geometry block is read according to it.
    level.hardwareSkinned = HardwareSkinningAllowed();
    if (distance != kNamedOnly) {
        // Distances may repeat but not fall, and NaN is refused by name because it would pass the
        // comparison.
        if (std::isnan(distance) || (!distances_.empty() && distance < distances_.back())) return kMeshBadStructure;
        distances_.push_back(distance);
        // Levels with a distance must come before those reached by name only, so that distance i
        // belongs to level i. Distances 0, 50, -1 pass; with 0, -1, 50 the third level finds two
        // distances where three are needed.
        if (distances_.size() != i + 1) return kMeshBadStructure;
    } else if (!namedLevels_ || std::none_of(namedLevels_->begin(), namedLevels_->end(),
                                             [i](const NamedLevel& record) { return record.level == i; })) {
        return kMeshBadStructure;
    }
    level.chunks = Qub::AutoReferenceArray<GeometryChunk>(announced);
    level.materials = Qub::AutoReferenceArray<Qub::Material>(announced);
    if (int32_t result = ReadLevelInfluenceChunk(in, i, announced)) return result;

    // Per chunk of the file its place among the kept chunks, or -1.
    std::vector<int32_t> kept;
    // The slot the next chunk is read into. It moves on only when a chunk is kept, so a dropped
    // chunk's slot is used again: with three chunks and the middle one empty, kept becomes 0, -1,
    // 1 and next ends at 2.
    uint32_t next = 0;
    for (uint32_t entry = 0; entry < announced; ++entry) {
        if (int32_t result = ReadChunkEntry(in, context, next, level)) return result;
        const GeometryChunk& chunk = *level.chunks[next];
        if (chunk.GetVertexCount() == 0 || chunk.GetPrimitiveCount() == 0 || chunk.GetIndexCount() == 0) {
            level.chunks.Set(next, nullptr);
            level.materials.Set(next, nullptr);
            // ReadLODGeometryChunk has already added this chunk's name; left in place it would
            // shift the names of the chunks after it.
            level.chunkNames.pop_back();
            kept.push_back(-1);
        } else {
            kept.push_back(static_cast<int32_t>(next++));
        }
    }
    level.chunkCount = next;
    // The arrays were made for the announced count, so dropped chunks leave empty slots at the end
    // to cut off.
    if (next < announced) {
        level.chunks = level.chunks.Resized(next);
        level.materials = level.materials.Resized(next);
    }
    if (!SettleLevelInfluences(i, level, kept)) return kMeshBadStructure;
    return EndTest(in, header);
}

int32_t KestroIndexedMeshLODDefinition::ReadLevelInfluenceChunk(ByteReader& in, uint32_t level, uint32_t chunkCount) {
    // Every bone keeps one set per level, so that set l is always level l's.
    for (std::vector<InfluenceSet>& sets : boneSets_) sets.resize(level + 1);
    ChunkHeader header;
    // Without this chunk the sets made above stay empty: no bone moves anything in this level.
    if (!OptionalChunk(in, kTagLODB, header)) return in.Failed() ? kMeshBadStructure : kMeshOk;
    if (header.version != 100) return kMeshUnsupportedVersion;
    // The chunk carries no bone count: it holds the groups of one bone after another, in bone
    // table order.
    for (std::vector<InfluenceSet>& sets : boneSets_) {
        if (!ReadInfluenceGroups(in, sets[level], false)) return kMeshBadStructure;
        // Chunk numbers here are those of the file, before empty chunks are dropped. This bound is
        // also what lets SettleLevelInfluences index kept without a test.
        for (const InfluenceGroup& group : sets[level])
            if (group.chunk >= chunkCount) return kMeshBadStructure;
    }
    return EndTest(in, header);
}

bool KestroIndexedMeshLODDefinition::SettleLevelInfluences(uint32_t level, const LODLevel& record,
                                                           const std::vector<int32_t>& kept) {
    for (std::vector<InfluenceSet>& sets : boneSets_) {
        InfluenceSet& set = sets[level];
        // A group of a dropped chunk goes; the others follow their chunk.
        std::erase_if(set, [&](const InfluenceGroup& group) { return kept[group.chunk] < 0; });
        // Erasing has to come first: a -1 left in kept would turn into 4294967295 here and index
        // far outside the chunks. In the case of kept 0, -1, 1, a group of file chunk 2 becomes
        // one of chunk 1.
        for (InfluenceGroup& group : set) {
            group.chunk = static_cast<uint32_t>(kept[group.chunk]);
            uint32_t vertices = record.chunks[group.chunk]->GetVertexCount();
            for (const InfluenceEntry& entry : group.entries)
                if (entry.vertex >= vertices) return false;
        }
    }
    return true;
}

// k is the slot among the kept chunks, not the entry's number in the file.
int32_t KestroIndexedMeshLODDefinition::ReadChunkEntry(ByteReader& in, const ReadContext& context, uint32_t k,
                                                       LODLevel& level) {
    ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header) || header.tag != kTagLCHK) return kMeshBadStructure;
    if (header.version != 100) return kMeshUnsupportedVersion;
    uint32_t position = 0, material = 0;
    in.ReadU32(position);
    if (!in.ReadU32(material) || material >= materialTable_.size()) return kMeshBadStructure;
    // Must precede the geometry, whose reader dereferences the material in slot k.
    level.materials.Set(k, materialTable_[material].Get());
    if (int32_t result = ReadLODGeometryChunk(in, context, k, level)) return result;
    // Bytes left over may only be a neighbour chunk. Under another tag nothing is read, the
    // position stays short of the end and the end test fails the entry.
    if (in.Tell() < header.End())
        if (int32_t result = ReadNeighbourChunk(in, k, level)) return result;
    return EndTest(in, header);
}

int32_t KestroIndexedMeshLODDefinition::ReadLODGeometryChunk(ByteReader& in, const ReadContext& context, uint32_t k,
                                                             LODLevel& level) {
    ChunkHeader chunkHeader;
    if (!Qub::ReadChunkHeader(in, chunkHeader) || chunkHeader.tag != kTagGEOM) return kMeshBadStructure;
    // Fields are added by version: weights from 102, the name from 103, the extra flags at 201. A
    // version between, such as 150, is read with the layout of 103.
    uint32_t v = chunkHeader.version;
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
    if (v >= 102) in.ReadU32(header.weights);
    if (v >= 103 && !MeshFileSupport::ReadPaddedString(in, header.name)) return kMeshBadStructure;
    if (in.Failed()) return kMeshBadStructure;
    // Tangents need bit 0 of the extra flags, and a chunk without vertices has none whatever the
    // flag says.
    header.tangents = v >= 201 && (extra & 1) && header.vertices > 0;
    // Added even when the version carries no name, so that chunkNames keeps one entry for each
    // slot.
    level.chunkNames.push_back(header.name);
    Qub::AutoReference<GeometryChunk> made;
    Bounds unused;
    if (int32_t result =
            ReadGeometryBlocks(in, context, header, level.hardwareSkinned, *level.materials[k], made, unused))
        return result;
    level.chunks.Set(k, made.Get());
    return EndTest(in, chunkHeader);
}

// Needs the geometry of slot k in place, since the neighbours are read into that chunk.
int32_t KestroIndexedMeshLODDefinition::ReadNeighbourChunk(ByteReader& in, uint32_t k, LODLevel& level) {
    ChunkHeader header;
    if (!OptionalChunk(in, kTagNINF, header)) return in.Failed() ? kMeshBadStructure : kMeshOk;
    if (header.version != 100) return kMeshUnsupportedVersion;
    return ReadFaceNeighbours(in, *level.chunks[k]) ? kMeshOk : kMeshBadStructure;
}
