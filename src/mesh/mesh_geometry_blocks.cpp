// The blocks of a GEOM chunk, which the indexed, progressive and LOD mesh
// files share once their own headers are read: the chunk made by its
// material, then vertex records, indices, normals, colours, face normals and
// tangents. Every block is judged against the bytes left before the chunk is
// made, and taken from the file's memory in one piece.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/display.h"
#include "engine/vertex.h"
#include "mesh/kestro_indexed_mesh_definition.h"
#include "mesh/kestro_mesh_resources.h"
#include "mesh/mesh_file_reading.h"

using Qub::ByteReader;
using Qub::GeometryChunk;
using Qub::StandardChunkHint;
using Qub::StridedArray;
using Qub::Vector2;
using Qub::Vector3;
using namespace mesh_file;

namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The skin's starting state of a hardware-skinned chunk: each vertex wholly
// on its first bone slot, which the influences then fill.
void SetSkinDefaults(GeometryChunk& chunk, uint32_t weights, bool floats) {
    StridedArray<uint32_t> packedIndices = chunk.GetUDwordArray(Qub::kItemPackedIndices);
    StridedArray<uint32_t> packed = chunk.GetUDwordArray(Qub::kItemPackedWeights);
    StridedArray<float> w1 = chunk.GetFloatArray(Qub::kItemWeight1);
    StridedArray<Vector2> w2 = chunk.GetVector2Array(Qub::kItemWeight2);
    StridedArray<Vector3> w3 = chunk.GetVector3Array(Qub::kItemWeight3);
    StridedArray<Qub::Vector4> w4 = chunk.GetVector4Array(Qub::kItemWeight4);
    for (uint32_t n = 0; n < chunk.GetVertexCount(); ++n) {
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

// count records of 12 bytes (three floats) into the item; skipped without one.
void ReadVector3Block(const uint8_t* from, uint32_t count, StridedArray<Vector3> to) {
    if (!to || count == 0) return;
    if (kLittleEndian && to.stride == sizeof(Vector3)) {
        std::memcpy(&to[0], from, size_t{count} * sizeof(Vector3));
        return;
    }
    for (uint32_t n = 0; n < count; ++n) Qub::F32sAt(from + 12 * n, &to[n].x, 3);
}

// Copies count little-endian indices and tells whether each is below limit,
// in one pass (the index block is the largest but one of a mesh).
bool CopyIndices(const uint8_t* from, uint16_t* to, uint32_t count, uint32_t limit) {
    uint32_t n = 0;
    bool below = true;
#if defined(__SSE2__)
    if (kLittleEndian && limit > 0) {
        // An index above limit - 1 leaves something after a saturating subtraction.
        const __m128i top = _mm_set1_epi16(static_cast<int16_t>(std::min<uint32_t>(limit - 1, 0xFFFF)));
        __m128i over = _mm_setzero_si128();
        for (; n + 8 <= count; n += 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * n));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n), v);
            over = _mm_or_si128(over, _mm_subs_epu16(v, top));
        }
        below = _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) == 0xFFFF;
    }
#endif
    for (; n < count; ++n) {
        to[n] = Qub::U16At(from + 2 * n);
        below = below && to[n] < limit;
    }
    return below;
}

}  // namespace

bool mesh_file::ReadInfluenceGroups(ByteReader& in, std::vector<InfluenceGroup>& groups, bool keepEmpty) {
    uint32_t count = 0;
    if (!in.ReadU32(count) || !CountFits(in, count, kMinGroup)) return false;
    for (uint32_t g = 0; g < count; ++g) {
        InfluenceGroup group;
        uint32_t entries = 0;
        if (!in.ReadU32(group.chunk) || !in.ReadU32(entries) || !CountFits(in, entries, kInfluenceEntry)) return false;
        group.entries.resize(entries);
        const uint8_t* at = reinterpret_cast<const uint8_t*>(in.ReadBytes(size_t{entries} * kInfluenceEntry).data());
        for (InfluenceEntry& entry : group.entries) {
            entry.vertex = Qub::U32At(at);
            entry.weight = Qub::F32At(at + 4);
            Qub::F32sAt(at + 8, &entry.offset.x, 3);
            at += kInfluenceEntry;
        }
        if (keepEmpty || !group.entries.empty()) groups.push_back(std::move(group));
    }
    return !in.Failed();
}

bool KestroIndexedMeshDefinition::HardwareSkinningAllowed() const {
    return maxWeightsPerVertex_ > 0 && maxWeightsPerVertex_ <= weightsLimit_ && maxBonesPerChunk_ <= bonesLimit_ &&
           hardwareSkinningCapability_ && !options_.softwareAnimation.IsTrue();
}

int32_t KestroIndexedMeshDefinition::MakeChunk(const ReadContext& context, const ChunkShape& shape,
                                               bool hardwareSkinned, Qub::Material& material,
                                               Qub::AutoReference<GeometryChunk>& made) {
    StandardChunkHint hint;
    hint.vertexUsage = BufferMode(options_.dynamicVertex);
    hint.indexUsage = BufferMode(options_.dynamicIndex);
    if (options_.softwareLighting.IsTrue()) hint.flagByte |= StandardChunkHint::kVertexColours;
    hint.database = context.resource->Database();
    hint.chunkParameter = shape.parameter;
    hint.texCoordSets = static_cast<int32_t>(shape.sets);
    if (shape.weights > 0) {
        hint.flagByte |= StandardChunkHint::kSkinned;
        if (hardwareSkinned) {
            hint.weightsPerVertex = shape.hardwareWeights;
            hint.bonesPerChunk = shape.hardwareBones;
            if (options_.hardwareAnimationFloatPrecision.IsTrue()) hint.flagByte |= StandardChunkHint::kFloatBoneWeights;
        } else {
            hint.flagByte |= StandardChunkHint::kSoftwareSkinning;
        }
    }
    made = material.CreateGeometryChunk(shape.vertices, shape.faces, shape.indices, shape.faceNormals,
                                        shape.geometryType, &hint);
    if (!made || made->GetVertexCount() != shape.vertices || made->GetMaxIndexCount() != shape.indices)
        return kMeshBadStructure;
    made->SetChunkParameter(shape.parameter);
    if (hardwareSkinned && shape.weights > 0 && shape.vertices > 0)
        SetSkinDefaults(*made, shape.weights, hint.flagByte & StandardChunkHint::kFloatBoneWeights);
    return kMeshOk;
}

int32_t KestroIndexedMeshDefinition::ReadGeometryBlocks(ByteReader& in, const ReadContext& context,
                                                        const GeometryHeader& header, bool hardwareSkinned,
                                                        Qub::Material& material, Qub::AutoReference<GeometryChunk>& made,
                                                        Bounds& bounds) {
    const uint32_t vertices = header.vertices, indices = header.indices, sets = header.sets;
    uint32_t kind = header.format & GeometryChunk::kPrimitiveMask;
    int geometryType = GeometryTypeOf(kind);
    uint64_t V = vertices, recordBytes = 12 + 8 * uint64_t{sets};
    uint64_t bytes = V * recordBytes + 2 * uint64_t{indices} + 12 * V + (header.colours ? 4 * V : 0) +
                     12 * uint64_t{header.faceNormals} + (header.tangents ? 12 * V : 0);
    if (geometryType < 0 || sets > 8 || bytes > in.Left() || !FacesFitIndices(kind, header.faces, indices))
        return kMeshBadStructure;

    ChunkShape shape;
    shape.vertices = vertices;
    shape.faces = header.faces;
    shape.indices = indices;
    shape.faceNormals = header.faceNormals;
    shape.sets = sets;
    shape.weights = header.weights;
    shape.geometryType = geometryType;
    shape.parameter = header.parameter;
    shape.hardwareBones = static_cast<int32_t>(bonesLimit_);
    if (int32_t result = MakeChunk(context, shape, hardwareSkinned, material, made)) return result;
    GeometryChunk& chunk = *made;

    if (vertices > 0) {
        StridedArray<Vector3> positions = chunk.GetVector3Array(Qub::kItemPosition);
        StridedArray<uint32_t> colourItem = chunk.GetUDwordArray(Qub::kItemColour);
        // The sets the chunk has, with their place in the record.
        StridedArray<Vector2> coords[8];
        uint32_t offsets[8];
        uint32_t present = 0;
        for (uint32_t t = 0; t < sets; ++t) {
            coords[present] = chunk.GetVector2Array(Qub::kItemTexCoord0 + static_cast<int>(t));
            offsets[present] = 12 + 8 * t;
            if (coords[present]) ++present;
        }
        const uint8_t* record = reinterpret_cast<const uint8_t*>(in.ReadBytes(V * recordBytes).data());
        Bounds seen;
        if (positions && present == 1 && !colourItem) {
            // The common record (position and one coordinate set) without tests in the loop.
            for (uint32_t n = 0; n < vertices; ++n, record += recordBytes) {
                Vector3& p = positions[n];
                Qub::F32sAt(record, &p.x, 3);
                Qub::F32sAt(record + offsets[0], &coords[0][n].x, 2);
                seen.Add(p);
            }
        } else {
            for (uint32_t n = 0; n < vertices; ++n, record += recordBytes) {
                if (positions) {
                    Vector3& p = positions[n];
                    Qub::F32sAt(record, &p.x, 3);
                    seen.Add(p);
                }
                if (colourItem) colourItem[n] = context.defaultColour;
                for (uint32_t t = 0; t < present; ++t) Qub::F32sAt(record + offsets[t], &coords[t][n].x, 2);
            }
        }
        bounds = seen;
    }

    const uint8_t* indexBytes = reinterpret_cast<const uint8_t*>(in.ReadBytes(2 * uint64_t{indices}).data());
    if (!CopyIndices(indexBytes, chunk.GetIndexArray(), indices, vertices)) return kMeshBadStructure;
    chunk.SetIndexCount(indices);

    if (vertices > 0)
        ReadVector3Block(reinterpret_cast<const uint8_t*>(in.ReadBytes(12 * V).data()), vertices,
                         chunk.GetVector3Array(Qub::kItemNormal));
    if (header.colours) {
        const uint8_t* colourBytes = reinterpret_cast<const uint8_t*>(in.ReadBytes(4 * V).data());
        std::vector<uint32_t> read(vertices);
        for (uint32_t n = 0; n < vertices; ++n) read[n] = Qub::U32At(colourBytes + 4 * n);
        Qub::Display::ConvertColorArray(read.data(), read.size());
        if (StridedArray<uint32_t> colourItem = chunk.GetUDwordArray(Qub::kItemColour))
            for (uint32_t n = 0; n < vertices; ++n) colourItem[n] = read[n];
    }
    const uint8_t* faceNormalBytes =
        reinterpret_cast<const uint8_t*>(in.ReadBytes(12 * uint64_t{header.faceNormals}).data());
    ReadVector3Block(faceNormalBytes, std::min(header.faceNormals, chunk.GetNumFaceNormals()),
                     {chunk.GetFaceNormalArray(), sizeof(Vector3)});
    if (header.tangents)
        ReadVector3Block(reinterpret_cast<const uint8_t*>(in.ReadBytes(12 * V).data()), vertices,
                         chunk.GetVector3Array(Qub::kItemTangent));
    return in.Failed() ? kMeshBadStructure : kMeshOk;
}
