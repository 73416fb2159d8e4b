#include "mesh/kestro_indexed_mesh_definition.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/vertex.h"
#include "mesh/mesh_test_fixture.h"

namespace mesh_test {
namespace {

// The skinned squares with a texture from elsewhere and a reference point.
Mesh SkinnedMesh() {
    Mesh mesh = SkinnedSquares();
    mesh.chunks[0].textures = {{0, "some/where/wood.texture"}};
    mesh.attachments = {{"a.light", {1, 2, 3}}, {"arm/a.hand", {0, 1, 0}}, {"p.ref", {0, 0, 1}}};
    return mesh;
}

class DefinitionTest : public MeshFixture {};

TEST_F(DefinitionTest, AStaticMeshLoadsWithItsDerivedValues) {
    Mesh mesh;
    mesh.chunks = {Square(2), Square(1, 3)};
    mesh.chunks[1].twoSided = true;
    mesh.chunks[1].name = "lid";
    mesh.attachments = {{"a.door", {1, 0, 0}}};
    MeshRef r = Load("shed/body.im", mesh);
    ASSERT_TRUE(r);
    const KestroIndexedMeshDefinition& d = *r->GetDefinition();
    EXPECT_EQ(d.GetChunkCount(), 2u);
    EXPECT_EQ(d.GetVertexTotal(), 8u);
    EXPECT_EQ(d.GetFaceTotal(), 4u);
    EXPECT_EQ(d.GetBoundsMin(), (Qub::Vector3{0, 0, 0}));
    EXPECT_EQ(d.GetBoundsMax(), (Qub::Vector3{2, 2, 3}));
    EXPECT_EQ(d.GetOrientedBox().centre, (Qub::Vector3{1, 1, 1.5f}));
    EXPECT_EQ(d.GetOrientedBox().extents, (Qub::Vector3{1, 1, 1.5f}));
    // The 2 x 2 square spans one texture unit: 2 world units per unit.
    EXPECT_FLOAT_EQ(d.GetTextureDensity(), 2.0f);
    EXPECT_EQ(d.GetChunkName(1), Qub::PString("lid"));
    EXPECT_TRUE(d.GetChunkName(2).IsEmpty());
    EXPECT_FALSE(d.GetChunkMaterialFlag(0));
    EXPECT_TRUE(d.GetChunkMaterialFlag(1));
    // The material's name is unique to the mesh's subst and folder.
    EXPECT_EQ(d.GetChunkMaterialName(0), Qub::PString("meshtest*shed*body.m.onetex"));
    ASSERT_EQ(d.GetAttachments().size(), 1u);
    EXPECT_EQ(d.GetAttachments()[0].name, Qub::PString("a.door"));
    EXPECT_EQ(d.GetRootBone(), nullptr);
}

TEST_F(DefinitionTest, MaterialVersionsSetTheSpecularColourAndPower) {
    for (uint32_t version : {102u, 103u}) {
        Mesh mesh;
        mesh.chunks = {Square()};
        mesh.chunks[0].materialVersion = version;
        MeshRef r = Load("v" + std::to_string(version) + ".im", mesh);
        ASSERT_TRUE(r) << version;
        Qub::DisplayMaterial colours = r->GetDefinition()->GetChunkDisplayMaterial(0);
        EXPECT_EQ(colours.power, version == 102 ? 10.0f : 20.0f) << version;
        EXPECT_EQ(colours.specular.r, version == 102 ? 0.0f : 1.0f) << version;
        EXPECT_EQ(colours.emissive.g, 0.5f) << version;  // emissive is halved
    }
}

TEST_F(DefinitionTest, TexturesAreBoundFromTheMeshFolderAndFailuresListed) {
    Mesh mesh = SkinnedMesh();
    mesh.chunks[1].textures = {{0, "stone.texture"}};
    Write("shed/wood.texture.txt", "Primary=wood.tga\n");  // the description stands for its texture
    MeshRef r = Load("shed/body.im", mesh);
    ASSERT_TRUE(r);
    const KestroIndexedMeshDefinition& d = *r->GetDefinition();
    ASSERT_EQ(d.GetChunkMaterialTextures(0).size(), 1u);
    EXPECT_EQ(d.GetChunkMaterialTextures(0).begin()->second.name, Qub::PString("shed/wood.texture"));
    ASSERT_EQ(d.GetFailedTextures().size(), 1u);
    EXPECT_EQ(d.GetFailedTextures()[0].file, Qub::PString("shed/stone.texture"));
}

TEST_F(DefinitionTest, AMaterialTypeNobodyMakesFailsTheLoad) {
    Mesh mesh;
    mesh.chunks = {Square()};
    mesh.chunks[0].material = "body.m.nosuchtype";
    Write("x.im", WriteIndexedMesh(mesh));
    KestroGeometryBaseResource* r = Find("x.im");
    ASSERT_NE(r, nullptr);
    r->SetRenderKernel(kernel_);
    EXPECT_EQ(r->Lock(), Qub::kResourceFailed);
    EXPECT_EQ(r->GetDefinition(), nullptr);
    ASSERT_EQ(r->GetMissingMaterials().size(), 1u);
    EXPECT_EQ(r->GetMissingMaterials()[0], Qub::PString("meshtest**body.m.nosuchtype"));
    // With fall-back the chunk gets the manager's default material instead.
    r->SetAllowMaterialFallback(true);
    EXPECT_EQ(r->Lock(), Qub::kResourceOk);
    EXPECT_EQ(r->GetDefinition()->GetChunkMaterialName(0), Qub::PString("meshtest**body.m.nosuchtype"));
    r->Unlock();
    r->ReleaseReference();
}

TEST_F(DefinitionTest, AResourceWithoutARenderKernelLoadsNothing) {
    Write("x.im", WriteIndexedMesh(SkinnedMesh()));
    KestroGeometryBaseResource* r = Find("x.im");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Lock(), Qub::kResourceFailed);
    EXPECT_EQ(r->CreateMeshInstance(), nullptr);
    r->ReleaseReference();
}

TEST_F(DefinitionTest, ASkinBuildsTheSkeletonFromItsFirstRootAndBindsThePalette) {
    Mesh mesh = SkinnedMesh();
    mesh.influences.push_back({"spare", "", {0, 0, 0}, {}});  // a later bone without parent joins the root
    MeshRef r = Load("skin.im", mesh);
    ASSERT_TRUE(r);
    const KestroIndexedMeshDefinition& d = *r->GetDefinition();
    ASSERT_NE(d.GetRootBone(), nullptr);
    EXPECT_EQ(d.GetRootBone()->GetName(), Qub::PString("root"));
    EXPECT_NE(d.GetRootBone()->FindByName(Qub::PString("arm")), nullptr);
    EXPECT_EQ(d.GetInfluences()[2].parentName, Qub::PString("root"));
    EXPECT_TRUE(d.IsHardwareSkinned());
    // Vertex 0 of chunk 0 takes root (slot 0) and arm (slot 1), half each.
    const Qub::GeometryChunk& chunk = *d.GetChunks()[0];
    Qub::StridedArray<const uint32_t> weights = chunk.GetUDwordArray(Qub::kItemPackedWeights);
    Qub::StridedArray<const uint32_t> indices = chunk.GetUDwordArray(Qub::kItemPackedIndices);
    ASSERT_TRUE(weights && indices);
    EXPECT_EQ(weights[0] & 0xFFFF, 0x8080u);  // 0.5 x 255 rounds to 128
    EXPECT_EQ(indices[0] & 0xFFFFFF, 0xFE0300u);
    EXPECT_EQ(weights[1], 255u);
    EXPECT_EQ(indices[1], 0xFE00u);
}

TEST_F(DefinitionTest, ASkeletonCarriesTheChunksNamedAfterItsBones) {
    Mesh mesh;
    mesh.chunks = {Square(), Square()};
    mesh.chunks[1].name = "door";
    mesh.skeleton = {{"frame", {0, 0, 0}, {{"door", {1, 0, 0}, {}, 20}}, 102}};
    mesh.attachments = {{"door/a.handle", {1, 1, 0}}};
    MeshRef r = Load("skel.im", mesh);
    ASSERT_TRUE(r);
    ASSERT_NE(r->GetDefinition()->GetRootBone(), nullptr);
    std::unique_ptr<KestroIndexedMeshInstance> instance = r->CreateMeshInstance();
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->GetID(), 17);  // bones without a skin: a static instance
    ASSERT_EQ(instance->GetChunkBones().size(), 2u);
    EXPECT_EQ(instance->GetChunkBones()[0], nullptr);
    ASSERT_NE(instance->GetChunkBones()[1], nullptr);
    EXPECT_EQ(instance->GetChunkBones()[1]->GetName(), Qub::PString("door"));
    // The handle rides on the door, in the door's frame.
    Qub::Particle* handle = instance->FindByName(Qub::PString("a.handle"));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->GetParent(), instance->GetChunkBones()[1]);
    EXPECT_EQ(handle->GetPosition(), (Qub::Vector3{0, 1, 0}));

    // A bone of an unknown version, and bones nested past the limit, fail the file.
    mesh.skeleton[0].children[0].version = 2;
    EXPECT_FALSE(Load("skel2.im", mesh));
    Bone deep{"b", {0, 0, 0}, {}, 100};
    for (int i = 0; i < KestroIndexedMeshDefinition::kMaxBoneDepth + 2; ++i) deep = Bone{"b", {0, 0, 0}, {deep}, 100};
    mesh.skeleton = {deep};
    EXPECT_FALSE(Load("deep.im", mesh));
}

TEST_F(DefinitionTest, PackedWeightsRoundToTheNearestByte) {
    struct Case {
        float weight;
        uint8_t byte;
    } cases[] = {{0, 0}, {0.5f, 128}, {0.999f, 255}, {1, 255}, {2, 255}, {-1, 0}, {0.002f, 1}};
    for (const Case& c : cases) EXPECT_EQ(PackedWeight(c.weight), c.byte) << c.weight;
}

TEST_F(DefinitionTest, AnEmptyChunkIsDroppedAndTheSkinFollowsItsChunks) {
    Mesh mesh = SkinnedMesh();
    Chunk empty = Square();
    empty.vertices.clear();
    empty.indices.clear();
    mesh.chunks.insert(mesh.chunks.begin(), empty);
    // The skin names the chunks by their place in the file: 1 and 2.
    for (Influence& bone : mesh.influences)
        for (Group& group : bone.groups) ++group.chunk;
    MeshRef r = Load("dropped.im", mesh);
    ASSERT_TRUE(r);
    const KestroIndexedMeshDefinition& d = *r->GetDefinition();
    ASSERT_EQ(d.GetChunkCount(), 2u);
    EXPECT_EQ(d.GetInfluences()[1].groups[0].chunk, 0u);
    EXPECT_EQ(d.GetInfluences()[1].groups[1].chunk, 1u);
    // The second chunk's vertex 2 is moved by the arm alone, with its whole weight.
    auto weights = static_cast<const Qub::GeometryChunk&>(*d.GetChunks()[1]).GetUDwordArray(Qub::kItemPackedWeights);
    EXPECT_EQ(weights[2], 255u);
}

TEST_F(DefinitionTest, OldFormsOfTheFileStillRead) {
    Mesh mesh;
    mesh.infoVersion = 101;  // no skin limits: never hardware-skinned
    mesh.chunks = {Square(), Square()};
    mesh.chunks[0].geometryVersion = 102;
    mesh.chunks[1].geometryVersion = 104;  // with a colour block
    MeshRef r = Load("old.im", mesh);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetDefinition()->GetChunkCount(), 2u);
    EXPECT_FALSE(r->GetDefinition()->IsHardwareSkinned());
}

// Indices are judged in blocks and one by one at the end: an index just past
// the vertices, or far past, fails the load wherever it lies.
TEST_F(DefinitionTest, AnIndexPastTheVerticesFailsTheLoadWhereverItLies) {
    Mesh mesh;
    mesh.chunks = {GridChunk(200)};
    std::vector<uint16_t>& indices = mesh.chunks[0].indices;
    indices.insert(indices.end(), {0, 1, 2});  // 603: blocks of 16 and 8, then three alone
    ASSERT_TRUE(Load("sound.im", mesh));
    const uint16_t vertices = static_cast<uint16_t>(mesh.chunks[0].vertices.size());
    for (size_t at : {size_t{0}, size_t{300}, size_t{595}, indices.size() - 1})
        for (uint16_t bad : {vertices, uint16_t{0xFFFF}}) {
            Mesh broken = mesh;
            broken.chunks[0].indices[at] = bad;
            EXPECT_FALSE(Load("bad.im", broken)) << at << " " << bad;
        }
}

// A chunk is made in memory its reader fills; what the file's records do not
// hold (here coordinates, from records of no set) still starts zeroed, and
// records of two sets give the first.
TEST_F(DefinitionTest, WhatTheRecordsDoNotHoldStartsZeroed) {
    Mesh mesh;
    mesh.chunks = {GridChunk(200), GridChunk(200)};
    for (Chunk& c : mesh.chunks) c.geometryVersion = 103;
    mesh.chunks[0].sets = 0;
    mesh.chunks[1].sets = 2;
    std::string bytes = WriteIndexedMesh(mesh);
    // Freed blocks of the size of the chunk's records, full of ones, for the
    // load to take.
    size_t recordBytes = mesh.chunks[0].vertices.size() * sizeof(Qub::PackedVertexPNT);
    std::vector<std::unique_ptr<char[]>> dirty;
    for (int n = 0; n < 32; ++n) {
        dirty.push_back(std::make_unique<char[]>(recordBytes));
        std::memset(dirty.back().get(), 0xFF, recordBytes);
    }
    Write("bare.im", bytes);
    dirty.clear();
    MeshRef r(subst_->Lock("bare.im"));
    ASSERT_TRUE(r);
    const auto& chunks = r->GetDefinition()->GetChunks();
    ASSERT_EQ(chunks.Size(), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        const Qub::GeometryChunk& chunk = *chunks[k];
        Qub::StridedArray<const Qub::Vector2> coords = chunk.GetVector2Array(Qub::kItemTexCoord0);
        ASSERT_TRUE(coords);
        for (uint32_t n = 0; n < chunk.GetVertexCount(); ++n) {
            const Vertex& x = mesh.chunks[k].vertices[n];
            ASSERT_EQ(coords[n], (k == 0 ? Qub::Vector2{} : Qub::Vector2{x.u, x.v})) << k << " " << n;
        }
    }
}

// Every prefix of a sound file, and files with lying counts, fail the load
// cleanly: no crash, no definition.
TEST_F(DefinitionTest, DamagedFilesFailToLoad) {
    std::string good = WriteIndexedMesh(SkinnedMesh());
    ASSERT_TRUE(Load("good.im", good));
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(Load("cut" + std::to_string(n) + ".im", good.substr(0, n))) << n;

    auto with = [](void (*change)(Mesh&)) {
        Mesh mesh = SkinnedMesh();
        change(mesh);
        return WriteIndexedMesh(mesh);
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"index past the vertices", with([](Mesh& m) { m.chunks[0].indices[0] = 9; })},
        {"more faces than indices", with([](Mesh& m) { m.chunks[0].faces = 3; })},
        {"unknown primitive", with([](Mesh& m) { m.chunks[0].primitive = 3; })},
        {"bone that is its own parent", with([](Mesh& m) { m.influences[1].parent = "arm"; })},
        {"bones that are each other's parent", with([](Mesh& m) {
             m.influences.push_back({"leg", "hip", {}, {}});
             m.influences.push_back({"hip", "leg", {}, {}});
         })},
    };
    for (const Case& c : cases) EXPECT_FALSE(Load("bad.im", c.bytes)) << c.what;

    // Counts far beyond the bytes: vertices, indices, influences, entries, attachments.
    struct Patch {
        const char* what;
        std::string find;  // the bytes before the count
        size_t skip;       // bytes from there to the count
    } patches[] = {
        {"vertex count", "GEOM", 20},
        {"index count", "GEOM", 28},
        {"influence count", "INFL", 12},
        {"attachment count", "ATCH", 12},
        {"texture count", std::string("\0\0\xA0\x41", 4), 4},
    };
    for (const Patch& p : patches) {
        std::string bad = good;
        size_t at = bad.find(p.find);
        ASSERT_NE(at, std::string::npos) << p.what;
        for (int i = 0; i < 4; ++i) bad[at + p.skip + i] = '\x7F';
        EXPECT_FALSE(Load("lying.im", bad)) << p.what;
    }
}

TEST_F(DefinitionTest, ChunksOfOtherTagsAfterTheSkinFailTheFile) {
    Mesh mesh = SkinnedMesh();
    std::string bytes = WriteIndexedMesh(mesh);
    std::string extra("XTRA\4\0\0\0\1\0\0\0", 12);
    bytes += extra;
    uint32_t size = static_cast<uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(size >> (8 * i));
    EXPECT_FALSE(Load("extra.im", bytes));
    // Bytes after the container's end are ignored.
    EXPECT_TRUE(Load("tail.im", WriteIndexedMesh(mesh) + "tail"));
}

}  // namespace
}  // namespace mesh_test
