// Test support: mesh files written byte by byte from the layouts in
// docs/formats.md ("Indexed mesh", "Progressive mesh", "LOD mesh", "Indexed
// mesh text description"), independently of the readers, for the unit
// tests, the end-to-end tests, the fuzz seeds and the benchmarks.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mesh_test {

// Little-endian bytes with chunks whose lengths are completed when they end.
class Bytes {
public:
    Bytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) data_.push_back(static_cast<char>(v >> (8 * i)));
        return *this;
    }
    Bytes& U16(uint16_t v) {
        data_.push_back(static_cast<char>(v));
        data_.push_back(static_cast<char>(v >> 8));
        return *this;
    }
    Bytes& F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Bytes& U8(uint8_t v) {
        data_.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& Raw(const std::string& bytes) {
        data_ += bytes;
        return *this;
    }
    Bytes& Tag(const char* four) {
        data_.append(four, 4);
        return *this;
    }
    // u32 n = length + 1 (0 when empty), the text, a NUL, zeros up to a multiple of 4.
    Bytes& Padded(const std::string& text) {
        if (text.empty()) return U32(0);
        U32(static_cast<uint32_t>(text.size() + 1));
        data_ += text;
        size_t n = text.size() + 1;
        data_.append(1 + (4 - n % 4) % 4, '\0');
        return *this;
    }
    // Tag, a length to complete, version.
    Bytes& Begin(const char* tag, uint32_t version) {
        Tag(tag);
        open_.push_back(data_.size());
        U32(0);
        return U32(version);
    }
    Bytes& End() {
        size_t field = open_.back();
        open_.pop_back();
        uint32_t length = static_cast<uint32_t>(data_.size() - field - 4);
        for (int i = 0; i < 4; ++i) data_[field + i] = static_cast<char>(length >> (8 * i));
        return *this;
    }
    const std::string& Data() const { return data_; }

private:
    std::string data_{};
    std::vector<size_t> open_{};
};

struct Vertex {
    float x = 0, y = 0, z = 0, u = 0, v = 0;
};

struct Texture {
    uint32_t stage = 0;
    std::string file{};
};

struct Chunk {
    std::string material = "body.m.onetex";
    uint32_t materialVersion = 103;
    bool twoSided = false;
    std::vector<Texture> textures{};
    uint32_t geometryVersion = 200;  // 102 to 201
    uint32_t primitive = 4;          // triangle list
    std::vector<Vertex> vertices{};
    std::vector<uint16_t> indices{};
    int64_t faces = -1;  // -1: indices / 3
    uint32_t weights = 0;
    uint32_t sets = 1;  // coordinate sets of each record, for GEOM versions 103 to 199
    std::string name{};
    std::string trailer{};  // LOD files: bytes after the GEOM inside its LCHK
};

struct Entry {
    uint32_t vertex = 0;
    float weight = 1;
    float offset[3] = {0, 0, 0};
};

struct Group {
    uint32_t chunk = 0;
    std::vector<Entry> entries{};
};

struct Influence {
    std::string name{};
    std::string parent{};
    float position[3] = {0, 0, 0};
    std::vector<Group> groups{};
};

// A bone of a skeleton (SKEL chunk), with its children.
struct Bone {
    std::string name{};
    float position[3] = {0, 0, 0};
    std::vector<Bone> children{};
    uint32_t version = 100;
};

struct Attachment {
    std::string name{};
    float position[3] = {0, 0, 0};
};

struct Mesh {
    uint32_t infoVersion = 102;
    uint32_t maxWeights = 0;
    uint32_t maxBones = 0;
    std::vector<Chunk> chunks{};
    std::vector<Influence> influences{};
    std::vector<Bone> skeleton{};  // the root bone, written when there are no influences
    std::vector<Attachment> attachments{};
};

inline void WriteBone(Bytes& b, const Bone& bone) {
    b.Begin("BONE", bone.version).Padded(bone.name).F32(bone.position[0]).F32(bone.position[1]).F32(bone.position[2]);
    b.F32(0).F32(0).F32(0).F32(1).U32(static_cast<uint32_t>(bone.children.size()));
    for (const Bone& child : bone.children) WriteBone(b, child);
    b.End();
}

inline void WriteIdentity3(Bytes& b) {
    for (int i = 0; i < 9; ++i) b.F32(i % 4 == 0 ? 1.0f : 0.0f);
}

// The ATCH chunk, when there are attachments.
inline void WriteAttachments(Bytes& b, const std::vector<Attachment>& attachments) {
    if (attachments.empty()) return;
    b.Begin("ATCH", 100).U32(static_cast<uint32_t>(attachments.size()));
    for (const Attachment& a : attachments) {
        b.Padded(a.name);
        WriteIdentity3(b);
        b.F32(a.position[0]).F32(a.position[1]).F32(a.position[2]);
    }
    b.End();
}

// A chunk's MATL: no properties, white colours but the emissive given, power 20.
inline void WriteMaterial(Bytes& b, const Chunk& c, uint32_t version, const float emissive[3]) {
    b.Begin("MATL", version).Padded(c.material).U32(0);
    b.U32(c.twoSided ? 1 : 0).F32(1);
    for (int colour = 0; colour < 3; ++colour) b.F32(1).F32(1).F32(1);
    b.F32(emissive[0]).F32(emissive[1]).F32(emissive[2]);
    b.F32(20).U32(static_cast<uint32_t>(c.textures.size()));
    for (const Texture& t : c.textures) b.U32(t.stage).Padded(t.file).F32(1);
    b.End();
}

// A GEOM's vertex records (each set the vertex's u and v), indices and normals (all +z).
inline void WriteGeometryBlocks(Bytes& b, const Chunk& c, uint32_t sets = 1) {
    for (const Vertex& x : c.vertices) {
        b.F32(x.x).F32(x.y).F32(x.z);
        for (uint32_t t = 0; t < sets; ++t) b.F32(x.u).F32(x.v);
    }
    for (uint16_t i : c.indices) b.U16(i);
    for (size_t n = 0; n < c.vertices.size(); ++n) b.F32(0).F32(0).F32(1);
}

inline void WriteChunk(Bytes& b, const Chunk& c) {
    const float white[3] = {1, 1, 1};
    b.Begin("CHNK", 100).U32(0);
    WriteMaterial(b, c, c.materialVersion, white);
    uint32_t v = c.geometryVersion;
    b.Begin("GEOM", v).U32(c.primitive);
    if (v >= 201) b.U32(0);
    b.F32(0).U32(static_cast<uint32_t>(c.vertices.size()));
    b.U32(static_cast<uint32_t>(c.faces >= 0 ? c.faces : c.indices.size() / 3));
    b.U32(static_cast<uint32_t>(c.indices.size())).U32(0);
    uint32_t sets = v >= 103 && v <= 199 ? c.sets : 1;
    if (v >= 103 && v <= 199) b.U32(sets);
    if (v >= 102) b.U32(c.weights);
    if (v >= 200) b.Padded(c.name);
    WriteGeometryBlocks(b, c, sets);
    if (v >= 104 && v <= 199)
        for (size_t n = 0; n < c.vertices.size(); ++n) b.U32(0xFF808080u);
    b.End().End();
}

// The whole ".im" file; more is appended after the last chunk (a ".pm"
// file's PMIN).
inline std::string WriteIndexedMesh(const Mesh& mesh, const std::string& more = std::string()) {
    Bytes b;
    b.Tag("ZOBH").U32(0).Tag("IDXM");
    b.Begin("INFO", mesh.infoVersion).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(1);
    b.U32(static_cast<uint32_t>(mesh.chunks.size()));
    if (mesh.infoVersion >= 102) b.U32(mesh.maxWeights).U32(mesh.maxBones);
    if (mesh.infoVersion == 104)
        for (int i = 0; i < 6; ++i) b.F32(0);
    b.End();
    for (const Chunk& c : mesh.chunks) WriteChunk(b, c);
    if (!mesh.influences.empty()) {
        b.Begin("INFL", 100).U32(static_cast<uint32_t>(mesh.influences.size()));
        for (const Influence& bone : mesh.influences) {
            b.Padded(bone.name).Padded(bone.parent).F32(bone.position[0]).F32(bone.position[1]).F32(bone.position[2]);
            WriteIdentity3(b);
            b.U32(static_cast<uint32_t>(bone.groups.size()));
            for (const Group& g : bone.groups) {
                b.U32(g.chunk).U32(static_cast<uint32_t>(g.entries.size()));
                for (const Entry& e : g.entries)
                    b.U32(e.vertex).F32(e.weight).F32(e.offset[0]).F32(e.offset[1]).F32(e.offset[2]);
            }
        }
        b.End();
    } else if (!mesh.skeleton.empty()) {
        b.Begin("SKEL", 100);
        WriteBone(b, mesh.skeleton[0]);
        b.End();
    }
    WriteAttachments(b, mesh.attachments);
    std::string data = b.Data() + more;
    uint32_t size = static_cast<uint32_t>(data.size() - 8);
    for (int i = 0; i < 4; ++i) data[4 + i] = static_cast<char>(size >> (8 * i));
    return data;
}

// A number as the text form writes it: without exponent.
inline std::string TextNumber(float f) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, f, std::chars_format::fixed).ptr);
}

// One line of a text description: the name, blanks, the value.
inline std::string TextLine(int depth, const std::string& name, const std::string& value) {
    std::string indent(2 * depth, ' ');
    return indent + name + std::string(name.size() + indent.size() < 40 ? 40 - name.size() - indent.size() : 1, ' ') +
           value + "\n";
}

inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A container's opening and closing lines around its body.
inline std::string TextContainer(int depth, const std::string& name, const std::string& body) {
    std::string indent(2 * depth, ' ');
    return indent + name + "\n" + indent + "{\n" + body + indent + "}\n";
}

inline std::string TextNumbers(const std::vector<float>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) text += (i ? " " : "") + TextNumber(values[i]);
    return text;
}

// The indexed mesh text description of the mesh: what its ".im" file holds
// (its chunks must be triangle lists), with the colours and power the file
// writer stores, as the description gives them.
inline std::string WriteIndexedMeshText(const Mesh& mesh) {
    std::string chunks;
    for (size_t k = 0; k < mesh.chunks.size(); ++k) {
        const Chunk& c = mesh.chunks[k];
        std::vector<float> positions, normals, coords, indices;
        for (const Vertex& v : c.vertices) {
            positions.insert(positions.end(), {v.x, v.y, v.z});
            normals.insert(normals.end(), {0, 0, 1});
            coords.insert(coords.end(), {v.u, v.v});
        }
        for (uint16_t i : c.indices) indices.push_back(i);
        std::string textures;
        for (size_t t = 0; t < c.textures.size(); ++t)
            textures +=
                TextContainer(4, "t" + std::to_string(t),
                              TextLine(5, "slot", std::to_string(c.textures[t].stage)) +
                                  TextLine(5, "file", Quoted(c.textures[t].file)) + TextLine(5, "parameter", "1"));
        std::string material =
            TextLine(3, "name", Quoted(c.material)) + TextLine(3, "twosided", c.twoSided ? "1" : "0") +
            TextLine(3, "ambient", "1 1 1") + TextLine(3, "diffuse", "1 1 1") + TextLine(3, "specular", "1 1 1") +
            TextLine(3, "emissive", "0.5 0.5 0.5 0.5") + TextLine(3, "power", TextNumber(20.0f / 128));
        if (!textures.empty()) material += TextContainer(3, "textures", textures);
        std::string body =
            TextLine(2, "name", Quoted(c.name)) + TextLine(2, "vertexcount", std::to_string(c.vertices.size())) +
            TextLine(2, "indexcount", std::to_string(c.indices.size())) +
            TextLine(2, "weights", std::to_string(c.weights)) + TextLine(2, "positions", TextNumbers(positions)) +
            TextLine(2, "normals", TextNumbers(normals)) +
            TextContainer(2, "texcoords", TextLine(3, "0", TextNumbers(coords))) +
            TextLine(2, "indices", TextNumbers(indices)) + TextContainer(2, "material", material);
        chunks += TextContainer(1, "c" + std::to_string(k), body);
    }
    std::string text = TextLine(0, "version", "1.00") + TextLine(0, "maxweights", std::to_string(mesh.maxWeights)) +
                       TextLine(0, "maxbones", std::to_string(mesh.maxBones)) + TextContainer(0, "chunks", chunks);
    std::string bones;
    for (size_t b = 0; b < mesh.influences.size(); ++b) {
        const Influence& bone = mesh.influences[b];
        std::string groups;
        for (size_t g = 0; g < bone.groups.size(); ++g) {
            std::vector<float> entries;
            for (const Entry& e : bone.groups[g].entries)
                entries.insert(entries.end(), {float(e.vertex), e.weight, e.offset[0], e.offset[1], e.offset[2]});
            groups += TextContainer(3, "g" + std::to_string(g),
                                    TextLine(4, "chunk", std::to_string(bone.groups[g].chunk)) +
                                        TextLine(4, "entries", TextNumbers(entries)));
        }
        std::string body = TextLine(2, "name", Quoted(bone.name)) + TextLine(2, "parent", Quoted(bone.parent)) +
                           TextLine(2, "position", TextNumbers({bone.position[0], bone.position[1], bone.position[2]}));
        if (!groups.empty()) body += TextContainer(2, "groups", groups);
        bones += TextContainer(1, "b" + std::to_string(b), body);
    }
    if (!bones.empty()) text += TextContainer(0, "bones", bones);
    std::string attachments;
    for (size_t a = 0; a < mesh.attachments.size(); ++a) {
        const Attachment& at = mesh.attachments[a];
        attachments +=
            TextContainer(1, "a" + std::to_string(a),
                          TextLine(2, "name", Quoted(at.name)) +
                              TextLine(2, "position", TextNumbers({at.position[0], at.position[1], at.position[2]})));
    }
    if (!attachments.empty()) text += TextContainer(0, "attachments", attachments);
    return text;
}

// A change of a progressive step: counts added when applied, and the index
// positions the index delta moves.
struct Change {
    uint32_t vertexDelta = 0;
    uint32_t faceDelta = 0;
    uint32_t indexDelta = 0;
    std::vector<uint32_t> positions{};
};

struct ChunkChange {
    uint32_t chunk = 0;
    std::vector<Change> changes{};
};

using Step = std::vector<ChunkChange>;

// The whole ".pm" file: an indexed mesh at full detail and its PMIN chunk.
inline std::string WriteProgressiveMesh(const Mesh& mesh, const std::vector<Step>& steps, uint32_t version = 101) {
    std::vector<uint32_t> positions;
    std::vector<const Change*> changes;
    std::vector<const ChunkChange*> chunkChanges;
    for (const Step& step : steps)
        for (const ChunkChange& cc : step) {
            chunkChanges.push_back(&cc);
            for (const Change& c : cc.changes) {
                changes.push_back(&c);
                positions.insert(positions.end(), c.positions.begin(), c.positions.end());
            }
        }
    Bytes b;
    b.Begin("PMIN", version).U32(static_cast<uint32_t>(positions.size())).U32(static_cast<uint32_t>(changes.size()));
    b.U32(static_cast<uint32_t>(chunkChanges.size())).U32(static_cast<uint32_t>(steps.size()));
    for (uint32_t p : positions) b.U32(p);
    for (const Change* c : changes)
        b.U32(c->vertexDelta).U32(c->faceDelta).U32(c->indexDelta).U32(static_cast<uint32_t>(c->positions.size()));
    for (const ChunkChange* cc : chunkChanges) b.U32(cc->chunk).U32(static_cast<uint32_t>(cc->changes.size()));
    for (const Step& step : steps) b.U32(static_cast<uint32_t>(step.size()));
    b.End();
    return WriteIndexedMesh(mesh, b.Data());
}

// A level of a LOD mesh file: its distance (-1 for a level chosen only by
// name), its chunks and per bone of the mesh its influence groups.
struct Level {
    float distance = 0;
    std::vector<Chunk> chunks{};
    uint32_t maxWeights = 0;
    uint32_t maxBones = 0;
    std::vector<std::vector<Group>> influences{};
};

struct NamedRecord {
    uint32_t level = 0;
    std::string name{};
    uint8_t animated = 0;
};

// A bone of a LOD mesh's bone table.
struct TableBone {
    std::string name{};
    std::string parent{};
    float position[3] = {0, 0, 0};
};

struct LODMesh {
    uint32_t infoVersion = 100;
    uint32_t calcPoint = 0;
    float offset = 0;
    float multiplier = 1;
    float animationCutOff = 0;
    float renderCutOff = 0;
    float attachmentCutOff = 0;
    std::vector<NamedRecord> named{};
    std::vector<Level> levels{};
    std::vector<TableBone> bones{};
    std::vector<Attachment> attachments{};
    // Emissive red, green and blue as stored (twice the material's).
    float emissive[3] = {2, 2, 2};
};

// The whole ".lm" file. Chunks of one material name share its MATL.
inline std::string WriteLODMesh(const LODMesh& mesh) {
    std::vector<const Chunk*> materials;
    auto materialOf = [&](const Chunk& c) {
        for (size_t i = 0; i < materials.size(); ++i)
            if (materials[i]->material == c.material) return static_cast<uint32_t>(i);
        materials.push_back(&c);
        return static_cast<uint32_t>(materials.size() - 1);
    };
    for (const Level& level : mesh.levels)
        for (const Chunk& c : level.chunks) materialOf(c);

    Bytes b;
    b.Tag("ZOBH").U32(0).Tag("LODM");
    b.Begin("INFO", mesh.infoVersion).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(1);
    b.U32(static_cast<uint32_t>(mesh.levels.size())).U32(mesh.calcPoint).F32(mesh.offset).F32(mesh.multiplier);
    b.F32(mesh.animationCutOff).F32(mesh.renderCutOff).F32(mesh.attachmentCutOff);
    b.U32(static_cast<uint32_t>(mesh.named.size()));
    for (const NamedRecord& r : mesh.named) {
        b.U32(r.level).Padded(r.name).U8(r.animated);
    }
    b.End();
    b.Begin("MATT", 100).U32(static_cast<uint32_t>(materials.size()));
    for (const Chunk* c : materials) WriteMaterial(b, *c, 103, mesh.emissive);
    b.End();
    if (!mesh.bones.empty()) {
        b.Begin("BONT", 100).U32(static_cast<uint32_t>(mesh.bones.size()));
        for (const TableBone& bone : mesh.bones) {
            b.Padded(bone.name).Padded(bone.parent).F32(bone.position[0]).F32(bone.position[1]).F32(bone.position[2]);
            WriteIdentity3(b);
        }
        b.End();
    }
    WriteAttachments(b, mesh.attachments);
    for (const Level& level : mesh.levels) {
        b.Begin("MESH", 100).U32(static_cast<uint32_t>(level.chunks.size())).U32(level.maxWeights);
        b.U32(level.maxBones).F32(level.distance);
        if (!mesh.bones.empty()) {
            b.Begin("LODB", 100);
            for (size_t bone = 0; bone < mesh.bones.size(); ++bone) {
                std::vector<Group> none;
                const std::vector<Group>& groups = bone < level.influences.size() ? level.influences[bone] : none;
                b.U32(static_cast<uint32_t>(groups.size()));
                for (const Group& g : groups) {
                    b.U32(g.chunk).U32(static_cast<uint32_t>(g.entries.size()));
                    for (const Entry& e : g.entries)
                        b.U32(e.vertex).F32(e.weight).F32(e.offset[0]).F32(e.offset[1]).F32(e.offset[2]);
                }
            }
            b.End();
        }
        for (size_t k = 0; k < level.chunks.size(); ++k) {
            const Chunk& c = level.chunks[k];
            uint32_t v = c.geometryVersion;
            b.Begin("LCHK", 100).U32(static_cast<uint32_t>(k)).U32(materialOf(c));
            b.Begin("GEOM", v).U32(c.primitive);
            if (v >= 201) b.U32(0);
            b.F32(0.5f).U32(static_cast<uint32_t>(c.vertices.size()));
            b.U32(static_cast<uint32_t>(c.faces >= 0 ? c.faces : c.indices.size() / 3));
            b.U32(static_cast<uint32_t>(c.indices.size())).U32(0);
            if (v >= 102) b.U32(c.weights);
            if (v >= 103) b.Padded(c.name);
            WriteGeometryBlocks(b, c);
            b.End().Raw(c.trailer).End();
        }
        b.End();
    }
    std::string data = b.Data();
    uint32_t size = static_cast<uint32_t>(data.size() - 8);
    for (int i = 0; i < 4; ++i) data[4 + i] = static_cast<char>(size >> (8 * i));
    return data;
}

// One chunk of a square of two triangles, facing +z, in the plane z = height.
inline Chunk Square(float size = 1, float height = 0) {
    Chunk c;
    c.vertices = {{0, 0, height, 0, 0}, {size, 0, height, 1, 0}, {size, size, height, 1, 1}, {0, size, height, 0, 1}};
    c.indices = {0, 1, 2, 0, 2, 3};
    return c;
}

// Two squares moved by two bones (root and arm), the first textured, with a
// light and a hand on the arm.
inline Mesh SkinnedSquares() {
    Mesh mesh;
    mesh.maxWeights = 2;
    mesh.maxBones = 2;
    mesh.chunks = {Square(), Square(2, 1)};
    for (Chunk& c : mesh.chunks) c.weights = 2;
    mesh.chunks[0].textures = {{0, "wood.texture"}};
    mesh.influences = {{"root", "", {0, 0, 0}, {{0, {{0, 0.5f}, {1, 1}}}}},
                       {"arm", "root", {0, 1, 0}, {{0, {{0, 0.5f}}}, {1, {{2, 1}}}}}};
    mesh.attachments = {{"a.light", {1, 1, 1}}, {"arm/a.hand", {0, 1, 0}}};
    return mesh;
}

// A chunk of a grid of about faces triangles (two per cell) in the plane z = height.
inline Chunk GridChunk(uint32_t faces, float height = 0) {
    Chunk c;
    uint32_t cells = faces / 2, side = 1;
    while (side * side < cells) ++side;
    for (uint32_t y = 0; y <= side; ++y)
        for (uint32_t x = 0; x <= side; ++x)
            c.vertices.push_back({float(x), float(y), height, float(x) / side, float(y) / side});
    for (uint32_t cell = 0; cell < cells; ++cell) {
        uint16_t a = static_cast<uint16_t>((cell / side) * (side + 1) + cell % side);
        uint16_t b = static_cast<uint16_t>(a + 1), d = static_cast<uint16_t>(a + side + 1);
        uint16_t e = static_cast<uint16_t>(d + 1);
        c.indices.insert(c.indices.end(), {a, b, e, a, e, d});
    }
    return c;
}

// A grid of faces triangles spread over chunks chunks, for meshes of a given size.
inline Mesh Grid(uint32_t faces, uint32_t chunks) {
    Mesh mesh;
    for (uint32_t k = 0; k < chunks; ++k) mesh.chunks.push_back(GridChunk(faces / chunks, float(k)));
    return mesh;
}

// A LOD mesh of levels levels, the finest of faces triangles in chunks
// chunks, each next level of half as many, switching every 50 units.
inline LODMesh LODGrid(uint32_t faces, uint32_t chunks, uint32_t levels) {
    LODMesh mesh;
    for (uint32_t l = 0; l < levels; ++l) {
        Level level;
        level.distance = 50.0f * l;
        for (uint32_t k = 0; k < chunks; ++k) level.chunks.push_back(GridChunk((faces >> l) / chunks, float(k)));
        level.chunks[0].material = "level" + std::to_string(l) + ".m.onetex";
        mesh.levels.push_back(std::move(level));
    }
    mesh.attachments = {{"a.light", {1, 1, 1}}};
    return mesh;
}

}  // namespace mesh_test
