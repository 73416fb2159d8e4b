// Small pieces shared by the mesh file readers (indexed, LOD, progressive)
// and the text descriptions: chunk tags, record-size bounds that let a count
// be judged against the bytes left before anything is made for it, the
// primitive kinds and the descriptions' version.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/byte_reader.h"
#include "engine/chunk_container.h"
#include "engine/geometry_chunk.h"
#include "engine/material.h"
#include "engine/matrix.h"
#include "engine/oriented_box.h"
#include "mesh/mesh_types.h"

namespace mesh_file {

using Qub::FourCC;

constexpr uint32_t kTagINFO = FourCC('I', 'N', 'F', 'O');
constexpr uint32_t kTagGEOM = FourCC('G', 'E', 'O', 'M');
constexpr uint32_t kTagNINF = FourCC('N', 'I', 'N', 'F');
constexpr uint32_t kTagATCH = FourCC('A', 'T', 'C', 'H');
constexpr uint32_t kTagMATL = FourCC('M', 'A', 'T', 'L');

// The fewest bytes one record of a list can take.
constexpr size_t kMinPaddedString = 4;
constexpr size_t kMinGroup = 8;
constexpr size_t kInfluenceEntry = 20;

inline bool CountFits(const Qub::ByteReader& in, uint64_t count, size_t recordBytes) {
    return count <= in.Left() / recordBytes;
}

// Whether a text description's version is 1.00: times 100 and cut to a
// whole number it is 100. Compared as floats, so that no version overflows
// the cut.
inline bool IsTextVersionOne(float version) {
    float hundredths = version * 100;
    return hundredths >= 100 && hundredths < 101;
}

inline bool ReadVector3(Qub::ByteReader& in, Qub::Vector3& v) { return in.ReadF32s(&v.x, 3); }
inline bool ReadMatrix3(Qub::ByteReader& in, Qub::Matrix3& m) { return in.ReadF32s(m.m.data(), 9); }

// The local volume every bone of a mesh gets: a box ten units across about
// the bone, along its axes.
inline Qub::OrientedBox BoneVolume() {
    Qub::OrientedBox box;
    box.extents = Qub::Vector3{5, 5, 5};
    return box;
}

// A buffer mode of the creation hint: the option's value when it is set (0
// default, 1 dynamic), else static.
inline int32_t BufferMode(const MeshOption& option) {
    if (!option.set) return Qub::StandardChunkHint::kUsageStatic;
    return option.value ? Qub::StandardChunkHint::kUsageDynamic : Qub::StandardChunkHint::kUsageDefault;
}

// The engine's geometry type of a primitive kind of a file; -1 for none.
inline int GeometryTypeOf(uint32_t kind) {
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
inline bool FacesFitIndices(uint32_t kind, uint32_t faces, uint32_t indices) {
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

// Influence groups and entries as both skin chunks store them: u32 group
// count, then per group u32 chunk, u32 entry count and the entries (u32
// vertex, f32 weight, 3 x f32 offset). Groups without entries are dropped
// when keepEmpty is false. False when a count passes the bytes left.
bool ReadInfluenceGroups(Qub::ByteReader& in, std::vector<InfluenceGroup>& groups, bool keepEmpty);

// The body of a NINF chunk as both files store it: three u32 neighbouring
// faces per face of the chunk, set on it. False when they pass the bytes left.
bool ReadFaceNeighbours(Qub::ByteReader& in, Qub::GeometryChunk& chunk);

}  // namespace mesh_file
