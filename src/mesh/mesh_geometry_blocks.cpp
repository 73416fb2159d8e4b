// The blocks of a GEOM chunk, which the indexed, progressive and LOD mesh
// files share once their own headers are read: the chunk made by its
// material, then vertex records, indices, normals, colours, face normals and
// tangents. Every block is judged against the bytes left before the chunk is
// made, and taken from the file's memory in one piece.
#include <algorithm>
#include <bit>
#include <cfloat>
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

// The next count bytes of the reader (already judged to fit), consumed.
const uint8_t* Take(ByteReader& in, uint64_t count) {
    return reinterpret_cast<const uint8_t*>(in.ReadBytes(count).data());
}

// Whether the chunk's records are packed position, normal and coordinate
// set 0 (32 bytes, nothing else), as a file's records of one set fill them.
bool PackedRecords(GeometryChunk& chunk, uint32_t sets) {
    auto* base = static_cast<uint8_t*>(chunk.GetVertexArray(0));
    StridedArray<Vector3> positions = chunk.GetVector3Array(Qub::kItemPosition);
    StridedArray<Vector3> normals = chunk.GetVector3Array(Qub::kItemNormal);
    StridedArray<Vector2> coords = chunk.GetVector2Array(Qub::kItemTexCoord0);
    auto at = [base](const void* item, uint32_t stride, size_t offset) {
        return item == base + offset && stride == 32;
    };
    return kLittleEndian && sets == 1 && base && chunk.GetVertexSize(0) == 32 &&
           !chunk.GetUDwordArray(Qub::kItemColour) && at(positions.data, positions.stride, 0) &&
           at(normals.data, normals.stride, 12) && at(coords.data, coords.stride, 24);
}

// What of a chunk made with unset arrays its maker does not fill: records
// other than packed ones, and face normals beyond those asked for.
void ZeroUnfilled(GeometryChunk& chunk, uint32_t sets, uint32_t faceNormals) {
    if (!PackedRecords(chunk, sets) && chunk.GetVertexArray(0))
        std::memset(chunk.GetVertexArray(0), 0, size_t{chunk.GetVertexCapacity()} * chunk.GetVertexSize(0));
    if (chunk.GetNumFaceNormals() > faceNormals)
        std::fill(chunk.GetFaceNormalArray() + faceNormals, chunk.GetFaceNormalArray() + chunk.GetNumFaceNormals(),
                  Vector3{});
}

// Packed records from the file's records (position, one set) and its normal
// block, with the box around the positions, in one pass; count is at least
// one. The bounds type is the definition's.
template <typename Bounds>
Bounds FillPackedRecords(const uint8_t* records, const uint8_t* normals, uint32_t count, uint8_t* to) {
    Bounds bounds;
#if defined(__SSE2__)
    // min(p, low) and max(p, high) keep the box as it was for a NaN, as the scalar Add does.
    __m128 low = _mm_set1_ps(FLT_MAX), high = _mm_set1_ps(-FLT_MAX);
    auto load = [](const uint8_t* at) { return _mm_loadu_ps(reinterpret_cast<const float*>(at)); };
    auto put = [&](__m128 normal) {
        __m128 p = load(records);         // x y z u; the fourth lane is no part of the box
        __m128 tail = load(records + 4);  // y z u v, the record's end
        low = _mm_min_ps(p, low);
        high = _mm_max_ps(p, high);
        __m128 zn = _mm_shuffle_ps(p, normal, _MM_SHUFFLE(0, 0, 2, 2));  // z z nx nx
        _mm_storeu_ps(reinterpret_cast<float*>(to), _mm_shuffle_ps(p, zn, _MM_SHUFFLE(2, 0, 1, 0)));
        _mm_storeu_ps(reinterpret_cast<float*>(to + 16), _mm_shuffle_ps(normal, tail, _MM_SHUFFLE(3, 2, 2, 1)));
        records += 20;
        normals += 12;
        to += 32;
    };
    for (uint32_t n = 1; n < count; ++n) put(load(normals));
    // The last normal may end the file: nothing past it is read.
    put(_mm_setr_ps(Qub::F32At(normals), Qub::F32At(normals + 4), Qub::F32At(normals + 8), 0));
    float l[4], h[4];
    _mm_storeu_ps(l, low);
    _mm_storeu_ps(h, high);
    bounds.low = {l[0], l[1], l[2]};
    bounds.high = {h[0], h[1], h[2]};
    bounds.seen = true;
#else
    for (uint32_t n = 0; n < count; ++n, records += 20, normals += 12, to += 32) {
        std::memcpy(to, records, 12);
        std::memcpy(to + 12, normals, 12);
        std::memcpy(to + 24, records + 12, 8);
        Vector3 p;
        std::memcpy(&p, records, 12);
        bounds.Add(p);
    }
#endif
    return bounds;
}

// Any other record layout: each item the chunk has, taken from the file's
// records (position, then sets coordinate pairs); colours start as given.
template <typename Bounds>
Bounds FillRecords(GeometryChunk& chunk, const uint8_t* record, uint64_t recordBytes, uint32_t count, uint32_t sets,
                   uint32_t colour) {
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
    Bounds bounds;
    for (uint32_t n = 0; n < count; ++n, record += recordBytes) {
        if (positions) {
            Vector3& p = positions[n];
            Qub::F32sAt(record, &p.x, 3);
            bounds.Add(p);
        }
        if (colourItem) colourItem[n] = colour;
        for (uint32_t t = 0; t < present; ++t) Qub::F32sAt(record + offsets[t], &coords[t][n].x, 2);
    }
    return bounds;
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
        auto copy = [&](uint32_t at) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), v);
            return _mm_subs_epu16(v, top);
        };
        for (; n + 16 <= count; n += 16) over = _mm_or_si128(over, _mm_or_si128(copy(n), copy(n + 8)));
        for (; n + 8 <= count; n += 8) over = _mm_or_si128(over, copy(n));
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

bool mesh_file::ReadFaceNeighbours(ByteReader& in, GeometryChunk& chunk) {
    uint32_t faces = chunk.GetPrimitiveCount();
    if (faces == 0) return true;
    if (!CountFits(in, faces, sizeof(Qub::FaceNeighbors))) return false;
    Qub::SharedArray<Qub::FaceNeighbors> neighbours(faces);
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t& edge : neighbours[f].edge) in.ReadU32(edge);
    chunk.SetFaceNeighborArray(std::move(neighbours));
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
    if (shape.filledByMaker) hint.flagByte |= StandardChunkHint::kUnsetArrays;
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
    if (shape.filledByMaker) ZeroUnfilled(*made, shape.sets, shape.faceNormals);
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
    shape.filledByMaker = true;
    if (int32_t result = MakeChunk(context, shape, hardwareSkinned, material, made)) return result;
    GeometryChunk& chunk = *made;

    // Every block lies in the bytes judged above, in file order.
    const uint8_t* records = Take(in, V * recordBytes);
    const uint8_t* indexBytes = Take(in, 2 * uint64_t{indices});
    const uint8_t* normalBytes = Take(in, 12 * V);
    const uint8_t* colourBytes = Take(in, header.colours ? 4 * V : 0);
    const uint8_t* faceNormalBytes = Take(in, 12 * uint64_t{header.faceNormals});
    const uint8_t* tangentBytes = Take(in, header.tangents ? 12 * V : 0);
    if (in.Failed()) return kMeshBadStructure;

    if (vertices > 0) {
        if (PackedRecords(chunk, sets)) {
            auto* to = static_cast<uint8_t*>(chunk.GetVertexArray(0));
            bounds = FillPackedRecords<Bounds>(records, normalBytes, vertices, to);
        } else {
            bounds = FillRecords<Bounds>(chunk, records, recordBytes, vertices, sets, context.defaultColour);
            ReadVector3Block(normalBytes, vertices, chunk.GetVector3Array(Qub::kItemNormal));
        }
    }

    if (!CopyIndices(indexBytes, chunk.GetIndexArray(), indices, vertices)) return kMeshBadStructure;
    chunk.SetIndexCount(indices);

    if (header.colours) {
        std::vector<uint32_t> read(vertices);
        for (uint32_t n = 0; n < vertices; ++n) read[n] = Qub::U32At(colourBytes + 4 * n);
        Qub::Display::ConvertColorArray(read.data(), read.size());
        if (StridedArray<uint32_t> colourItem = chunk.GetUDwordArray(Qub::kItemColour))
            for (uint32_t n = 0; n < vertices; ++n) colourItem[n] = read[n];
    }
    ReadVector3Block(faceNormalBytes, std::min(header.faceNormals, chunk.GetNumFaceNormals()),
                     {chunk.GetFaceNormalArray(), sizeof(Vector3)});
    if (header.tangents) ReadVector3Block(tangentBytes, vertices, chunk.GetVector3Array(Qub::kItemTangent));
    return kMeshOk;
}
