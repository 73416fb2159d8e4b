// Test support: indexed mesh files written byte by byte from the layout in
// docs/formats.md ("Indexed mesh"), independently of the reader, for the
// unit tests, the end-to-end tests, the fuzz seeds and the benchmarks.
#pragma once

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
    std::string data_;
    std::vector<size_t> open_;
};

struct Vertex {
    float x = 0, y = 0, z = 0, u = 0, v = 0;
};

struct Texture {
    uint32_t stage = 0;
    std::string file;
};

struct Chunk {
    std::string material = "body.m.onetex";
    uint32_t materialVersion = 103;
    bool twoSided = false;
    std::vector<Texture> textures;
    uint32_t geometryVersion = 200;  // 102 to 201
    uint32_t primitive = 4;          // triangle list
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    int64_t faces = -1;  // -1: indices / 3
    uint32_t weights = 0;
    std::string name;
};

struct Entry {
    uint32_t vertex = 0;
    float weight = 1;
    float offset[3] = {0, 0, 0};
};

struct Group {
    uint32_t chunk = 0;
    std::vector<Entry> entries;
};

struct Influence {
    std::string name;
    std::string parent;
    float position[3] = {0, 0, 0};
    std::vector<Group> groups;
};

// A bone of a skeleton (SKEL chunk), with its children.
struct Bone {
    std::string name;
    float position[3] = {0, 0, 0};
    std::vector<Bone> children;
    uint32_t version = 100;
};

struct Attachment {
    std::string name;
    float position[3] = {0, 0, 0};
};

struct Mesh {
    uint32_t infoVersion = 102;
    uint32_t maxWeights = 0;
    uint32_t maxBones = 0;
    std::vector<Chunk> chunks;
    std::vector<Influence> influences;
    std::vector<Bone> skeleton;  // the root bone, written when there are no influences
    std::vector<Attachment> attachments;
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

inline void WriteChunk(Bytes& b, const Chunk& c) {
    b.Begin("CHNK", 100).U32(0);
    b.Begin("MATL", c.materialVersion).Padded(c.material).U32(0);  // no properties
    b.U32(c.twoSided ? 1 : 0).F32(1);
    for (int colour = 0; colour < 4; ++colour) b.F32(1).F32(1).F32(1);
    b.F32(20).U32(static_cast<uint32_t>(c.textures.size()));
    for (const Texture& t : c.textures) b.U32(t.stage).Padded(t.file).F32(1);
    b.End();
    uint32_t v = c.geometryVersion;
    b.Begin("GEOM", v).U32(c.primitive);
    if (v >= 201) b.U32(0);
    b.F32(0).U32(static_cast<uint32_t>(c.vertices.size()));
    b.U32(static_cast<uint32_t>(c.faces >= 0 ? c.faces : c.indices.size() / 3));
    b.U32(static_cast<uint32_t>(c.indices.size())).U32(0);
    if (v >= 103 && v <= 199) b.U32(1);
    if (v >= 102) b.U32(c.weights);
    if (v >= 200) b.Padded(c.name);
    for (const Vertex& x : c.vertices) b.F32(x.x).F32(x.y).F32(x.z).F32(x.u).F32(x.v);
    for (uint16_t i : c.indices) b.U16(i);
    for (size_t n = 0; n < c.vertices.size(); ++n) b.F32(0).F32(0).F32(1);
    if (v >= 104 && v <= 199)
        for (size_t n = 0; n < c.vertices.size(); ++n) b.U32(0xFF808080u);
    b.End().End();
}

// The whole ".im" file.
inline std::string WriteIndexedMesh(const Mesh& mesh) {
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
    if (!mesh.attachments.empty()) {
        b.Begin("ATCH", 100).U32(static_cast<uint32_t>(mesh.attachments.size()));
        for (const Attachment& a : mesh.attachments) {
            b.Padded(a.name);
            WriteIdentity3(b);
            b.F32(a.position[0]).F32(a.position[1]).F32(a.position[2]);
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

// A grid of faces triangles (two per cell) spread over chunks chunks, for
// meshes of a given size.
inline Mesh Grid(uint32_t faces, uint32_t chunks) {
    Mesh mesh;
    uint32_t perChunk = faces / chunks;
    for (uint32_t k = 0; k < chunks; ++k) {
        Chunk c;
        uint32_t cells = perChunk / 2, side = 1;
        while (side * side < cells) ++side;
        for (uint32_t y = 0; y <= side; ++y)
            for (uint32_t x = 0; x <= side; ++x)
                c.vertices.push_back({float(x), float(y), float(k), float(x) / side, float(y) / side});
        for (uint32_t cell = 0; cell < cells; ++cell) {
            uint16_t a = static_cast<uint16_t>((cell / side) * (side + 1) + cell % side);
            uint16_t b = static_cast<uint16_t>(a + 1), d = static_cast<uint16_t>(a + side + 1);
            uint16_t e = static_cast<uint16_t>(d + 1);
            c.indices.insert(c.indices.end(), {a, b, e, a, e, d});
        }
        mesh.chunks.push_back(std::move(c));
    }
    return mesh;
}

}  // namespace mesh_test
