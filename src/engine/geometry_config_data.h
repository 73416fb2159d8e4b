// The engine's geometry description: an indexed mesh given as data rather
// than as a mesh file (its chunks with vertices, indices and material, the
// skin's bones and the attachment points), as a text description is read
// into it. Whoever builds a mesh from one runs Check first; a description
// that passes it indexes nothing outside itself.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/material.h"
#include "engine/matrix.h"
#include "engine/pstring.h"

namespace Qub {

struct GeometryConfigData {
    // 16-bit indices reach this many vertices.
    static constexpr uint32_t kMaxVertices = 65536;
    // Texture-coordinate sets are vertex items 15 to 22.
    static constexpr uint32_t kMaxTexCoordSets = 8;

    struct Texture {
        uint32_t stage = 0;  // the material's texture slot
        PString file;
        float parameter = 0;
    };
    struct MaterialData {
        // As a mesh file stores it: "<name>.m.<type>", or a name of the plain one-texture type.
        PString name;
        bool twoSided = false;
        float value = 1;
        // The power as a fraction of 128.
        DisplayMaterial colours;
        std::vector<Texture> textures;
        std::vector<std::pair<PString, PString>> properties;
    };
    // A triangle list.
    struct Chunk {
        PString name;
        uint32_t vertexCount = 0;
        uint32_t indexCount = 0;
        uint32_t weights = 0;  // weights per vertex; above 0 the chunk is skinned
        std::vector<Vector3> positions;
        std::vector<Vector3> normals;
        std::vector<std::vector<Vector2>> texCoords;  // per set, one per vertex
        std::vector<uint32_t> colours;                // 0xAARRGGBB per vertex, or none
        std::vector<uint32_t> secondColours;          // likewise
        std::vector<Vector3> faceNormals;             // one per face, or none
        std::vector<uint32_t> indices;
        MaterialData material;
        uint32_t FaceCount() const { return indexCount / 3; }
    };
    struct Entry {
        uint32_t vertex = 0;
        float weight = 0;
        Vector3 offset;  // the vertex in the bone's space
    };
    // The vertices of one chunk that a bone moves.
    struct Group {
        uint32_t chunk = 0;
        std::vector<Entry> entries;
    };
    struct Bone {
        PString name;
        PString parent;  // empty for a root
        Vector3 position;
        Quaternion orientation;
        std::vector<Group> groups;
    };
    struct Attachment {
        PString name;
        Vector3 position;
        Quaternion orientation;
    };

    Vector3 position;
    Quaternion orientation;
    uint32_t maxWeightsPerVertex = 0;
    uint32_t maxBonesPerChunk = 0;
    std::vector<Chunk> chunks;
    std::vector<Bone> bones;
    std::vector<Attachment> attachments;

    // True when a mesh can be built from the description: at least one chunk,
    // each of 1 to kMaxVertices vertices and at least one whole triangle,
    // every array as long as its count says, every index below its chunk's
    // vertex count, and every skin group naming a chunk and vertices of it.
    // Otherwise false with the first fault in why.
    bool Check(std::string& why) const;
};

}  // namespace Qub
