/*
 * Checks a geometry description before a mesh is built from it, stopping at the first fault and
 * describing it in why. Check takes the chunks first, each through CheckChunk, and then the bones,
 * whose groups are measured against chunks that have already passed. On success why is left as the
 * caller passed it. Only counts and indices are judged; weights, names and bone parents are not
 * looked at.
 */
#include "engine/geometry_config_data.h"

namespace Qub {

namespace {

// Whether an array of a chunk holds one element per vertex (or, when it may
// be left out, none); the reason otherwise.
bool PerVertex(size_t size, uint32_t vertices, bool optional, const char* what, std::string& why) {
    // Optional forgives an empty array only: with 4 vertices, 0 or 4 colours pass and 3 fail.
    if (size == vertices || (optional && size == 0)) return true;
    why = std::to_string(size) + " " + what + " for " + std::to_string(vertices) + " vertices";
    return false;
}

bool CheckChunk(const GeometryConfigData::Chunk& chunk, std::string& why) {
    uint32_t vertices = chunk.vertexCount;
    // The limit itself is allowed: 65536 vertices have 65535 as their highest index, which still
    // fits 16 bits.
    if (vertices == 0 || vertices > GeometryConfigData::kMaxVertices) {
        why = "a vertex count of " + std::to_string(vertices);
        return false;
    }
    // Zero is a multiple of three, so the remainder alone would let an empty chunk through.
    if (chunk.indexCount < 3 || chunk.indexCount % 3 != 0) {
        why = "an index count of " + std::to_string(chunk.indexCount) + ", not whole triangles";
        return false;
    }
    if (chunk.indices.size() != chunk.indexCount) {
        why =
            std::to_string(chunk.indices.size()) + " indices for an index count of " + std::to_string(chunk.indexCount);
        return false;
    }
    for (uint32_t index : chunk.indices)
        if (index >= vertices) {
            why = "index " + std::to_string(index) + " of " + std::to_string(vertices) + " vertices";
            return false;
        }
    // The chain stops at the first array that fails, so why names that one and isn't overwritten
    // by a later check.
    if (!PerVertex(chunk.positions.size(), vertices, false, "positions", why) ||
        !PerVertex(chunk.normals.size(), vertices, false, "normals", why) ||
        !PerVertex(chunk.colours.size(), vertices, true, "colours", why) ||
        !PerVertex(chunk.secondColours.size(), vertices, true, "second colours", why))
        return false;
    if (chunk.texCoords.size() > GeometryConfigData::kMaxTexCoordSets) {
        why = std::to_string(chunk.texCoords.size()) + " texture-coordinate sets";
        return false;
    }
    for (const std::vector<Vector2>& set : chunk.texCoords)
        if (!PerVertex(set.size(), vertices, false, "texture coordinates", why)) return false;
    // One normal per face, not per vertex: 6 indices make 2 faces and need 2 normals, or none.
    if (!chunk.faceNormals.empty() && chunk.faceNormals.size() != chunk.FaceCount()) {
        why = std::to_string(chunk.faceNormals.size()) + " face normals for " + std::to_string(chunk.FaceCount()) +
              " faces";
        return false;
    }
    return true;
}

}  // namespace

bool GeometryConfigData::Check(std::string& why) const {
    if (chunks.empty()) {
        why = "no chunk";
        return false;
    }
    for (size_t i = 0; i < chunks.size(); ++i)
        if (!CheckChunk(chunks[i], why)) {
            // CheckChunk doesn't know its chunk's number, so it is put in front here, as in "chunk
            // 0: index 4 of 4 vertices".
            why = "chunk " + std::to_string(i) + ": " + why;
            return false;
        }
    for (size_t b = 0; b < bones.size(); ++b)
        for (const Group& group : bones[b].groups) {
            std::string where = "bone " + std::to_string(b) + ": ";
            // Has to come before the entries are checked, because they use group.chunk to index
            // chunks. A group with no entries still needs a valid chunk.
            if (group.chunk >= chunks.size()) {
                why =
                    where + "a group of chunk " + std::to_string(group.chunk) + " of " + std::to_string(chunks.size());
                return false;
            }
            for (const Entry& entry : group.entries)
                if (entry.vertex >= chunks[group.chunk].vertexCount) {
                    why = where + "vertex " + std::to_string(entry.vertex) + " of chunk " +
                          std::to_string(group.chunk) + ", which has " +
                          std::to_string(chunks[group.chunk].vertexCount);
                    return false;
                }
        }
    return true;
}

}  // namespace Qub
