// The reader of indexed mesh files ("ZOBH" container of type "IDXM"; layout
// in docs/formats.md). Every count read from the file is checked against
// the bytes left before anything is made for it, and every index against
// what it indexes, so a damaged file fails with a mesh result, never worse.
#include <algorithm>

#include "engine/chunk_container.h"
#include "engine/display.h"
#include "engine/vertex.h"
#include "mesh/kestro_indexed_mesh_definition.h"
#include "mesh/kestro_mesh_resources.h"

using Qub::ByteReader;
using Qub::ChunkHeader;
using Qub::FourCC;
using Qub::GeometryChunk;
using Qub::MeshFileSupport;
using Qub::StandardChunkHint;
using Qub::StridedArray;
using Qub::Vector2;
using Qub::Vector3;

namespace {

constexpr uint32_t kTypeIDXM = FourCC('I', 'D', 'X', 'M');
constexpr uint32_t kTagINFO = FourCC('I', 'N', 'F', 'O');
constexpr uint32_t kTagCHNK = FourCC('C', 'H', 'N', 'K');
constexpr uint32_t kTagGEOM = FourCC('G', 'E', 'O', 'M');
constexpr uint32_t kTagNINF = FourCC('N', 'I', 'N', 'F');
constexpr uint32_t kTagINFL = FourCC('I', 'N', 'F', 'L');
constexpr uint32_t kTagSKEL = FourCC('S', 'K', 'E', 'L');
constexpr uint32_t kTagBONE = FourCC('B', 'O', 'N', 'E');
constexpr uint32_t kTagATCH = FourCC('A', 'T', 'C', 'H');

// The smallest number of bytes one record of a list can take, so that a
// count can be judged against the bytes left before anything is made.
constexpr size_t kMinPaddedString = 4;
constexpr size_t kMinInfluence = 2 * kMinPaddedString + 12 + 36 + 4;
constexpr size_t kMinGroup = 8;
constexpr size_t kInfluenceEntry = 20;
constexpr size_t kMinAttachment = kMinPaddedString + 36 + 12;
constexpr size_t kMinBone = 12 + kMinPaddedString + 12 + 16 + 4;

bool CountFits(const ByteReader& in, uint64_t count, size_t recordBytes) {
    return count <= in.Left() / recordBytes;
}

// A buffer mode of the creation hint: the option's value when it is set (0
// default, 1 dynamic), else static.
int32_t BufferMode(const MeshOption& option) {
    if (!option.set) return StandardChunkHint::kUsageStatic;
    return option.value ? StandardChunkHint::kUsageDynamic : StandardChunkHint::kUsageDefault;
}

bool ReadVector3(ByteReader& in, Vector3& v) { return in.ReadF32s(&v.x, 3); }

bool ReadMatrix3(ByteReader& in, Qub::Matrix3& m) { return in.ReadF32s(m.m.data(), 9); }

// The engine's geometry type of a primitive kind of the file; -1 for none.
int GeometryTypeOf(uint32_t kind) {
    switch (kind) {
        case 0: return Qub::Material::kPointList;
        case 1: return Qub::Material::kLineList;
        case 2: return Qub::Material::kLineStrip;
        case 4: return Qub::Material::kTriangleList;
        case 8: return Qub::Material::kTriangleStrip;
        case 16: return Qub::Material::kTriangleFan;
        default: return -1;
    }
}

// Whether F primitives of the kind fit I indices, so that every face query
// stays inside the index array.
bool FacesFitIndices(uint32_t kind, uint32_t faces, uint32_t indices) {
    uint64_t f = faces;
    switch (kind) {
        case 4: return 3 * f <= indices;
        case 8:
        case 16: return f == 0 || f + 2 <= indices;
        case 1: return 2 * f <= indices;
        case 2: return f == 0 || f + 1 <= indices;
        default: return f <= indices;
    }
}

int32_t ReadInfluence(ByteReader& in, InfluenceDefinition& bone) {
    uint32_t groups = 0;
    if (!MeshFileSupport::ReadPaddedString(in, bone.name) || !MeshFileSupport::ReadPaddedString(in, bone.parentName) ||
        !ReadVector3(in, bone.position) || !ReadMatrix3(in, bone.orientation) || !in.ReadU32(groups) ||
        !CountFits(in, groups, kMinGroup))
        return kMeshBadStructure;
    for (uint32_t g = 0; g < groups; ++g) {
        InfluenceGroup group;
        uint32_t entries = 0;
        if (!in.ReadU32(group.chunk) || !in.ReadU32(entries) || !CountFits(in, entries, kInfluenceEntry))
            return kMeshBadStructure;
        group.entries.resize(entries);
        for (InfluenceEntry& entry : group.entries) {
            in.ReadU32(entry.vertex);
            in.ReadF32(entry.weight);
            ReadVector3(in, entry.offset);
        }
        if (!group.entries.empty()) bone.groups.push_back(std::move(group));
    }
    return in.Failed() ? kMeshBadStructure : kMeshOk;
}

}  // namespace

int32_t KestroIndexedMeshDefinition::ReadFile(Qub::Display* display, Qub::MaterialManager* materials,
                                              KestroGeometryBaseResource& resource, uint32_t defaultColour) {
    if (!materials) return kMeshNoMaterialManager;
    hardwareSkinningCapability_ = display && display->HasCapability(Qub::kCapHardwareSkinning);
    if (hardwareSkinningCapability_) bonesLimit_ = 24;
    if (file_.empty()) return kMeshNotOpened;

    ByteReader in = FileReader();
    uint32_t type = 0;
    size_t end = 0;
    if (!Qub::ReadContainerHeader(in, type, end) || type != kTypeIDXM) return kMeshBadStructure;
    if (int32_t result = ReadInfoChunk(in)) return result;

    ReadContext context{display, materials, &resource, defaultColour};
    uint32_t announced = chunkCount_;
    chunks_ = Qub::AutoReferenceArray<GeometryChunk>(announced);
    materials_ = Qub::AutoReferenceArray<Qub::Material>(announced);
    uint32_t kept = 0;
    for (uint32_t fileChunk = 0; fileChunk < announced; ++fileChunk) {
        if (int32_t result = ReadChunk(in, context, kept)) return result;
        const GeometryChunk& chunk = *chunks_[kept];
        bool empty = chunk.GetVertexCount() == 0 || chunk.GetPrimitiveCount() == 0 || chunk.GetIndexCount() == 0;
        if (empty) {
            // Dropped: the next chunk is read into its place.
            chunks_.Set(kept, nullptr);
            materials_.Set(kept, nullptr);
            chunkNames_.pop_back();
            pendingTextures_.pop_back();
            fileChunks_.push_back(-1);
        } else {
            fileChunks_.push_back(static_cast<int32_t>(kept++));
        }
    }
    chunkCount_ = kept;
    if (kept < announced) {
        chunks_ = chunks_.Resized(kept);
        materials_ = materials_.Resized(kept);
    }

    // A fault inside the skin or the attachments fails the file as a bad
    // structure, whatever the position ends at.
    bool sound = true;
    if (in.Tell() < end) sound = ReadSkinChunk(in) == kMeshOk;
    if (sound && in.Tell() < end) sound = ReadAttachmentChunk(in) == kMeshOk;
    ComputeTotals();
    if (!sound || in.Failed() || in.Tell() != end) return kMeshBadStructure;
    if (!BuildSkeleton()) return kMeshBadStructure;
    BindInfluences();
    ComputeBounds();
    ComputeTextureDensity();
    ComputeOrientedBox();
    DropFile();
    return kMeshOk;
}

int32_t KestroIndexedMeshDefinition::ReadInfoChunk(ByteReader& in) {
    ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header) || header.tag != kTagINFO) return kMeshBadStructure;
    if (header.version < 100 || header.version > 104) return kMeshUnsupportedVersion;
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
    if (in.Failed() || !CountFits(in, chunkCount_, kMinChunk)) return kMeshBadStructure;
    return kMeshOk;
}

int32_t KestroIndexedMeshDefinition::ReadChunk(ByteReader& in, const ReadContext& context, uint32_t i) {
    ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header) || header.tag != kTagCHNK) return kMeshBadStructure;
    if (header.version != 100) return kMeshUnsupportedVersion;
    if (!in.Skip(4)) return kMeshBadStructure;
    if (int32_t result = ReadMaterialChunk(in, context, i)) return result;
    if (int32_t result = ReadGeometryChunk(in, context, i)) return result;
    uint32_t next = 0;
    if (in.Tell() < header.End() && in.PeekU32(next) && next == kTagNINF) return ReadFaceNeighbourChunk(in, i);
    return kMeshOk;
}

int32_t KestroIndexedMeshDefinition::ReadGeometryChunk(ByteReader& in, const ReadContext& context, uint32_t i) {
    ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header) || header.tag != kTagGEOM) return kMeshBadStructure;
    uint32_t v = header.version;
    if (v < 101 || v > 201) return kMeshUnsupportedVersion;

    StandardChunkHint hint;
    hint.vertexUsage = BufferMode(options_.dynamicVertex);
    hint.indexUsage = BufferMode(options_.dynamicIndex);
    if (options_.softwareLighting.IsTrue()) hint.flagByte |= StandardChunkHint::kVertexColours;
    hint.database = context.resource->Database();

    uint32_t format = 0, extra = 0, vertices = 0, faces = 0, indices = 0, faceNormals = 0, sets = 1, weights = 0;
    float parameter = 0;
    Qub::PString chunkName;
    in.ReadU32(format);
    if (v >= 201) in.ReadU32(extra);
    in.ReadF32(parameter);
    in.ReadU32(vertices);
    in.ReadU32(faces);
    in.ReadU32(indices);
    in.ReadU32(faceNormals);
    if (v >= 103 && v <= 199) in.ReadU32(sets);
    if (v >= 102) in.ReadU32(weights);
    if (v >= 200 && !MeshFileSupport::ReadPaddedString(in, chunkName)) return kMeshBadStructure;
    if (in.Failed()) return kMeshBadStructure;
    uint32_t kind = format & 0x1F;
    int geometryType = GeometryTypeOf(kind);
    bool colours = v >= 104 && v <= 199 && vertices > 0;
    bool tangents = v >= 201 && (extra & 1) && vertices > 0;
    uint64_t V = vertices;
    uint64_t bytes = V * (12 + 8 * uint64_t{sets}) + 2 * uint64_t{indices} + 12 * V + (colours ? 4 * V : 0) +
                     12 * uint64_t{faceNormals} + (tangents ? 12 * V : 0);
    if (geometryType < 0 || sets > 8 || bytes > in.Left() || !FacesFitIndices(kind, faces, indices))
        return kMeshBadStructure;
    hint.chunkParameter = parameter;
    hint.texCoordSets = static_cast<int32_t>(sets);

    if (v >= 102) {
        hardwareSkinned_ = hardwareSkinned_ ||
                           (maxWeightsPerVertex_ > 0 && maxWeightsPerVertex_ <= weightsLimit_ &&
                            maxBonesPerChunk_ <= bonesLimit_ && hardwareSkinningCapability_ &&
                            !options_.softwareAnimation.IsTrue());
        if (weights > 0) {
            hint.flagByte |= StandardChunkHint::kSkinned;
            if (hardwareSkinned_) {
                hint.weightsPerVertex = 4;
                hint.bonesPerChunk = static_cast<int32_t>(bonesLimit_);
                if (options_.hardwareAnimationFloatPrecision.IsTrue())
                    hint.flagByte |= StandardChunkHint::kFloatBoneWeights;
            } else {
                hint.flagByte |= StandardChunkHint::kSoftwareSkinning;
            }
        }
    }
    chunkNames_.push_back(chunkName);

    Qub::AutoReference<GeometryChunk> made =
        materials_[i]->CreateGeometryChunk(vertices, faces, indices, faceNormals, geometryType, &hint);
    if (!made || made->GetVertexCount() != vertices || made->GetMaxIndexCount() != indices)
        return kMeshBadStructure;
    chunks_.Set(i, made.Get());
    GeometryChunk& chunk = *made;

    if (vertices > 0) {
        StridedArray<Vector3> positions = chunk.GetVector3Array(Qub::kItemPosition);
        StridedArray<uint32_t> colourItem = chunk.GetUDwordArray(Qub::kItemColour);
        StridedArray<Vector2> coords[8];
        for (uint32_t t = 0; t < sets; ++t) coords[t] = chunk.GetVector2Array(Qub::kItemTexCoord0 + static_cast<int>(t));
        if (hardwareSkinned_ && weights > 0) {
            bool floats = hint.flagByte & StandardChunkHint::kFloatBoneWeights;
            StridedArray<uint32_t> packedIndices = chunk.GetUDwordArray(Qub::kItemPackedIndices);
            StridedArray<uint32_t> packed = chunk.GetUDwordArray(Qub::kItemPackedWeights);
            StridedArray<float> w1 = chunk.GetFloatArray(Qub::kItemWeight1);
            StridedArray<Vector2> w2 = chunk.GetVector2Array(Qub::kItemWeight2);
            StridedArray<Vector3> w3 = chunk.GetVector3Array(Qub::kItemWeight3);
            StridedArray<Qub::Vector4> w4 = chunk.GetVector4Array(Qub::kItemWeight4);
            for (uint32_t n = 0; n < vertices; ++n) {
                if (floats) {
                    if (weights == 1 && w1) w1[n] = 1;
                    if (weights == 2 && w2) w2[n] = {1, 0};
                    if (weights == 3 && w3) w3[n] = {1, 0, 0};
                    if (weights == 4 && w4) w4[n] = {1, 0, 0, 0};
                } else if (packed) {
                    packed[n] = 0xFF000000u;
                }
                if (packedIndices) packedIndices[n] = 0;
            }
        }
        // The vertex block was checked to fit: it is taken at once.
        const uint8_t* record = reinterpret_cast<const uint8_t*>(in.ReadBytes(V * (12 + 8 * uint64_t{sets})).data());
        for (uint32_t n = 0; n < vertices; ++n) {
            if (positions) Qub::F32sAt(record, &positions[n].x, 3);
            record += 12;
            if (colourItem) colourItem[n] = context.defaultColour;
            for (uint32_t t = 0; t < sets; ++t, record += 8)
                if (coords[t]) Qub::F32sAt(record, &coords[t][n].x, 2);
        }
    }
    uint16_t* index = chunk.GetIndexArray();
    const uint8_t* indexBytes = reinterpret_cast<const uint8_t*>(in.ReadBytes(2 * uint64_t{indices}).data());
    for (uint32_t n = 0; n < indices; ++n) {
        index[n] = Qub::U16At(indexBytes + 2 * n);
        if (index[n] >= vertices) return kMeshBadStructure;
    }
    chunk.SetIndexCount(indices);
    if (vertices > 0) {
        StridedArray<Vector3> normals = chunk.GetVector3Array(Qub::kItemNormal);
        const uint8_t* normalBytes = reinterpret_cast<const uint8_t*>(in.ReadBytes(12 * V).data());
        if (normals)
            for (uint32_t n = 0; n < vertices; ++n) Qub::F32sAt(normalBytes + 12 * n, &normals[n].x, 3);
    }
    if (colours) {
        std::vector<uint32_t> read(vertices);
        for (uint32_t& c : read) in.ReadU32(c);
        Qub::Display::ConvertColorArray(read.data(), read.size());
        StridedArray<uint32_t> colourItem = chunk.GetUDwordArray(Qub::kItemColour);
        if (colourItem)
            for (uint32_t n = 0; n < vertices; ++n) colourItem[n] = read[n];
    }
    Vector3* faceNormalArray = chunk.GetFaceNormalArray();
    for (uint32_t n = 0; n < faceNormals; ++n) {
        Vector3 normal;
        ReadVector3(in, normal);
        if (faceNormalArray && n < chunk.GetNumFaceNormals()) faceNormalArray[n] = normal;
    }
    if (tangents) {
        StridedArray<Vector3> tangentItem = chunk.GetVector3Array(Qub::kItemTangent);
        for (uint32_t n = 0; n < vertices; ++n) {
            Vector3 tangent;
            ReadVector3(in, tangent);
            if (tangentItem) tangentItem[n] = tangent;
        }
    }
    // Data that the chunk's length holds beyond its fields is skipped.
    if (in.Failed() || !in.Seek(std::max(header.End(), in.Tell()))) return kMeshBadStructure;
    return kMeshOk;
}

int32_t KestroIndexedMeshDefinition::ReadFaceNeighbourChunk(ByteReader& in, uint32_t i) {
    ChunkHeader header;
    if (!Qub::ReadChunkHeader(in, header) || header.tag != kTagNINF) return kMeshBadStructure;
    if (header.version != 100) return kMeshUnsupportedVersion;
    uint32_t faces = chunks_[i]->GetPrimitiveCount();
    if (faces == 0) return kMeshOk;
    if (!CountFits(in, faces, sizeof(Qub::FaceNeighbors))) return kMeshBadStructure;
    Qub::SharedArray<Qub::FaceNeighbors> neighbours(faces);
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t& edge : neighbours[f].edge) in.ReadU32(edge);
    chunks_[i]->SetFaceNeighborArray(std::move(neighbours));
    return in.Failed() ? kMeshBadStructure : kMeshOk;
}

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
                int32_t kept = KeptChunkOfFileChunk(group.chunk);
                if (kept < 0) return true;
                group.chunk = static_cast<uint32_t>(kept);
                return false;
            });
            influences_.push_back(std::move(bone));
        }
        return in.Tell() == header.End() ? kMeshOk : kMeshBadStructure;
    }
    if (header.tag == kTagSKEL && header.version == 100) return ReadBoneChunk(in, nullptr, 0);
    in.Seek(start);
    return kMeshOk;
}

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
    bone->SetLocalVolume(Qub::OrientedBox{Vector3{}, {Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{0, 0, 1}},
                                          Vector3{5, 5, 5}});
    Qub::ParticleBone* self = bone.get();
    if (parent) parent->Add(std::move(bone));
    else rootBone_ = std::move(bone);
    for (uint32_t c = 0; c < children; ++c)
        if (int32_t result = ReadBoneChunk(in, self, depth + 1)) return result;
    return kMeshOk;
}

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
