// Values shared by the mesh readers, definitions, instances and resources:
// the mesh result code, the mesh options a resource hands its definition,
// and the records a definition reads from a mesh file.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/matrix.h"
#include "engine/pstring.h"

// The result of every mesh reading and writing operation.
enum MeshResult : int32_t {
    kMeshOk = 0,
    kMeshNothingToWrite = 1,  // also: out of memory, or another parse error
    kMeshNotOpened = 2,
    kMeshBadStructure = 3,
    kMeshUnsupportedVersion = 4,
    kMeshNoMaterialManager = 5,
    kMeshMaterialNoSuchType = 6,  // the material manager refused with its "no such type" code
    kMeshMaterialRefused = 7,
    kMeshBufferFailed = 8,
};

// One option: it counts only when set.
struct MeshOption {
    bool value = false;
    bool set = false;
    bool IsTrue() const { return set && value; }
};

// The per-load options of a mesh resource, all unset by default.
struct MeshOptions {
    MeshOption softwareLighting;    // the chunks ask for software lighting
    MeshOption softwareAnimation;   // never hardware-skinned
    MeshOption dynamicVertex;       // vertex-buffer mode (unset: static)
    MeshOption dynamicIndex;        // index-buffer mode (unset: static)
    MeshOption hardwareAnimationFloatPrecision;  // float weights instead of packed bytes
};

// A named frame of a mesh: attachment points (names beginning with "a") and
// reference points ("p").
struct AttachmentRecord {
    Qub::Matrix3 orientation;
    Qub::Vector3 position;
    Qub::PString name;
};

// A texture a chunk's material asks for: the material's texture slot, the
// file and a parameter handed to the material.
struct TextureRequest {
    uint32_t stage = 0;
    Qub::PString file;
    float parameter = 0;
};

// One vertex a bone moves: its weight and its position in the bone's space.
struct InfluenceEntry {
    uint32_t vertex = 0;
    float weight = 0;
    Qub::Vector3 offset;
};

// The vertices of one chunk that a bone moves.
struct InfluenceGroup {
    uint32_t chunk = 0;
    std::vector<InfluenceEntry> entries;
};

// A bone of a mesh's skin (the engine's InfluenceDefinition): its frame in
// mesh space and the vertices it moves.
struct InfluenceDefinition {
    Qub::PString name;
    Qub::PString parentName;  // empty for the root
    Qub::Vector3 position;
    Qub::Matrix3 orientation;
    std::vector<InfluenceGroup> groups;
};
