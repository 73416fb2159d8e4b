// Face queries and the ray test of the mesh instances: both read the
// instance's current chunks by their primitive type, and bound every index
// they follow by what it indexes.
#include <cmath>

#include "engine/vertex.h"
#include "mesh/kestro_indexed_mesh_definition.h"
#include "mesh/kestro_indexed_mesh_instance.h"
#include "mesh/kestro_mesh_resources.h"

using Qub::ConstFaceDescriptor;
using Qub::GeometryChunk;
using Qub::Vector3;

namespace {

// The stored edge value for a border edge, tested before the value is split into face and chunk.
constexpr uint32_t kNoNeighbour = 0xFFFFFFFFu;

// The index positions of face f's corners; false for a chunk of another
// primitive type or a face its indices do not hold.
bool CornerIndices(const GeometryChunk& chunk, uint32_t f, uint32_t at[3]) {
    // The bound is worked out in 64 bits because 3 * f + 2 can wrap: for f = 0x55555555 it would
    // become 1 in 32 bits and pass. The positions in at may wrap too, but then the result is false
    // and they must not be used.
    uint64_t face = f;
    switch (chunk.GetPrimitiveType()) {
        case GeometryChunk::kPrimitiveTriangleList:
            at[0] = 3 * f, at[1] = 3 * f + 1, at[2] = 3 * f + 2;
            return 3 * face + 2 < chunk.GetIndexCount();
        case GeometryChunk::kPrimitiveTriangleStrip:
            // Odd faces swap their last two corners so that all faces of a strip wind the same
            // way: face 2 takes positions 2, 3, 4 and face 3 takes 3, 5, 4.
            at[0] = f, at[1] = (f & 1) ? f + 2 : f + 1, at[2] = (f & 1) ? f + 1 : f + 2;
            return face + 2 < chunk.GetIndexCount();
        case GeometryChunk::kPrimitiveTriangleFan:
            at[0] = 0, at[1] = f + 1, at[2] = f + 2;
            return face + 2 < chunk.GetIndexCount();
        default: return false;
    }
}

// indexPosition must already be within the index array, as CornerIndices ensures; the vertex it
// leads to is checked here. False also when the chunk has no positions.
bool CornerPosition(const GeometryChunk& chunk, uint32_t indexPosition, Vector3& out) {
    Qub::StridedArray<const Vector3> positions = chunk.GetVector3Array(Qub::kItemPosition);
    uint16_t vertex = chunk.GetIndexArray()[indexPosition];
    if (!positions || vertex >= chunk.GetVertexCount()) return false;
    out = positions[vertex];
    return true;
}

}  // namespace

// On false, some of the corners may already have been overwritten.
bool GetTriangleCorners(const GeometryChunk& chunk, uint32_t face, Vector3 corners[3]) {
    uint32_t at[3];
    if (!CornerIndices(chunk, face, at)) return false;
    for (int c = 0; c < 3; ++c)
        if (!CornerPosition(chunk, at[c], corners[c])) return false;
    return true;
}

// Solves for the weights u and v of the corners p1 and p2 and the length t along the ray. The
// distance is both limit and result: only a nearer hit counts, and it shortens the distance for
// the next call. With corners (0,0,0), (1,0,0), (0,1,0), point (0.25,0.25,5) and direction
// (0,0,-1), det is 1, u and v are 0.25 and t is 5.
bool RayTriangleIntersect(const Vector3& p0, const Vector3& p1, const Vector3& p2, bool twoSided,
                          const Vector3& point, const Vector3& direction, float& distance) {
    constexpr float kEpsilon = 1e-6f;
    Vector3 e1 = p1 - p0, e2 = p2 - p0;
    Vector3 q = direction.Cross(e2);
    float det = e1.Dot(q);
    Vector3 s = point - p0;
    Vector3 r = s.Cross(e1);
    float t;
    if (!twoSided) {
        // A negative det means the ray meets the back, a tiny one that it runs nearly parallel. As
        // det is positive from here on, u and v are compared with det itself, and only a hit pays
        // for the division.
        if (det < kEpsilon) return false;
        float u = s.Dot(q);
        if (u < 0 || u > det) return false;
        float v = direction.Dot(r);
        if (v < 0 || u + v > det) return false;
        t = e2.Dot(r) / det;
    } else {
        // Either sign of det is a hit here, so u and v are divided first to make their bounds 0
        // and 1 whatever the sign.
        if (det > -kEpsilon && det < kEpsilon) return false;
        float inv = 1 / det;
        float u = inv * s.Dot(q);
        if (u < 0 || u > 1) return false;
        float v = inv * direction.Dot(r);
        if (v < 0 || u + v > 1) return false;
        t = inv * e2.Dot(r);
    }
    // Written as a negated comparison so that a NaN is rejected as well.
    if (t < 0 || !(t < distance)) return false;
    distance = t;
    return true;
}

const GeometryChunk* KestroIndexedMeshInstance::FaceChunk(const ConstFaceDescriptor& face) const {
    return face.chunk < chunkCount_ ? chunks_[face.chunk] : nullptr;
}

bool KestroIndexedMeshInstance::GetFaceNeighbour(ConstFaceDescriptor& out, const ConstFaceDescriptor& face,
                                                 int edge) const {
    const GeometryChunk* chunk = FaceChunk(face);
    if (!chunk || edge < 0 || edge > 2) return false;
    const Qub::FaceNeighbors* neighbours = chunk->GetFaceNeighborArray();
    if (!neighbours || face.face >= chunk->GetNumFaceNeighbors()) return false;
    uint32_t entry = neighbours[face.face].edge[edge];
    if (entry == kNoNeighbour) return false;
    // The low 16 bits are the face and the high 16 the chunk: 0x00020005 is face 5 of chunk 2.
    ConstFaceDescriptor found{this, entry & 0xFFFFu, entry >> 16};
    // A neighbour read from a file must name a face of this instance.
    const GeometryChunk* other = FaceChunk(found);
    if (!other || found.face >= other->GetPrimitiveCount()) return false;
    out = found;
    return true;
}

bool KestroIndexedMeshInstance::GetFaceVertex(Vector3& out, const ConstFaceDescriptor& face, int corner) const {
    const GeometryChunk* chunk = FaceChunk(face);
    uint32_t at[3];
    if (!chunk || corner < 0 || corner > 2 || !CornerIndices(*chunk, face.face, at)) return false;
    return CornerPosition(*chunk, at[corner], out);
}

bool KestroIndexedMeshInstance::GetFaceCentre(Vector3& out, const ConstFaceDescriptor& face) const {
    const GeometryChunk* chunk = FaceChunk(face);
    Vector3 c[3];
    if (!chunk || !GetTriangleCorners(*chunk, face.face, c)) return false;
    out = (c[2] + (c[1] + c[0])) * 0.33333334f;
    return true;
}

bool KestroIndexedMeshInstance::GetFaceNormal(Vector3& out, const ConstFaceDescriptor& face) const {
    const GeometryChunk* chunk = FaceChunk(face);
    if (!chunk) return false;
    // A stored normal wins over a computed one; faces beyond the stored ones fall through to the
    // corners.
    if (const Vector3* normals = chunk->GetFaceNormalArray(); normals && face.face < chunk->GetNumFaceNormals()) {
        out = normals[face.face];
        return true;
    }
    Vector3 c[3];
    if (!GetTriangleCorners(*chunk, face.face, c)) return false;
    Vector3 n = (c[0] - c[1]).Cross(c[1] - c[2]);
    // A face with almost no area has no usable direction and gets the x axis, still with true.
    // Legs of 0.005 at a right angle give a squared length of 6.25e-10, below the threshold.
    out = n.Dot(n) <= 1e-9f ? Vector3{1, 0, 0} : n.Normalised();
    return true;
}

// Null for a chunk out of range, and possibly for one without a material, which the ray test below
// allows for.
Qub::Material* KestroIndexedMeshInstance::GetFaceMaterial(const ConstFaceDescriptor& face) const {
    return face.chunk < chunkCount_ ? materials_[face.chunk] : nullptr;
}

bool KestroIndexedMeshInstance::TestCollisionGeometry(const Qub::Ray& ray, float& distance,
                                                      ConstFaceDescriptor& face) const {
    // The ray in mesh space: point and direction divided by the scale. A
    // length along it is `stretch` times the length along the given ray.
    Qub::Ray local = ray;
    float stretch = 1;
    if (scale_.x != 1 || scale_.y != 1 || scale_.z != 1) {
        if (scale_.x == 0 || scale_.y == 0 || scale_.z == 0) return false;
        local.point = {ray.point.x / scale_.x, ray.point.y / scale_.y, ray.point.z / scale_.z};
        Vector3 d{ray.direction.x / scale_.x, ray.direction.y / scale_.y, ray.direction.z / scale_.z};
        // With scale 2 on each axis a unit direction shrinks to 0.5, so a limit of 10 becomes 5 in
        // mesh space, and a hit at 3 is returned as 3 / 0.5 = 6.
        stretch = d.Length();
        if (!(stretch > 0)) return false;
        local.direction = d * (1 / stretch);
    }
    if (!box_.TestCollision(local)) return false;
    float best = distance * stretch;
    bool hit = false;
    ConstFaceDescriptor nearest;
    // Chunks the instance shares with its definition are searched through
    // the definition's triangle trees; its own chunks (skinned, appended to)
    // triangle by triangle.
    const KestroIndexedMeshDefinition* definition = resource_ ? resource_->GetDefinition() : nullptr;
    for (uint32_t i = 0; i < chunkCount_; ++i) {
        const GeometryChunk& chunk = *chunks_[i];
        bool twoSided = materials_[i] && (materials_[i]->GetFlags() & Qub::Material::kFlagTwoSided);
        // Sharing is judged by the chunk's address, not its contents, since the tree describes
        // only the definition's own triangles.
        if (definition && i < definition->GetChunkCount() && definition->GetChunks()[i] == &chunk) {
            uint32_t j = 0;
            if (definition->GetTriangleTree(i)->Intersect(local.point, local.direction, twoSided, best, j)) {
                nearest = {this, j, i};
                hit = true;
            }
            // The tree's answer is final for this chunk, hit or miss. Both searches work against
            // the same best, so a later chunk replaces the hit only when nearer.
            continue;
        }
        Vector3 c[3];
        for (uint32_t j = 0; j < chunk.GetPrimitiveCount(); ++j) {
            // A face whose corners cannot be found ends the search of this chunk only; a chunk
            // that holds no triangles leaves at face 0.
            if (!GetTriangleCorners(chunk, j, c)) break;
            if (RayTriangleIntersect(c[0], c[1], c[2], twoSided, local.point, local.direction, best)) {
                nearest = {this, j, i};
                hit = true;
            }
        }
    }
    // On a miss the caller's face and distance stay untouched.
    if (!hit) return false;
    face = nearest;
    distance = best / stretch;
    return true;
}
