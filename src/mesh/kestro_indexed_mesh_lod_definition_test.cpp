/*
 * Checks what becomes of LOD mesh files when they are read, by describing a small mesh, turning it
 * into bytes and loading those. Load yields a mesh whose definition is then inspected, while
 * ReadCode runs the reader directly to get its exact result code. Several tests start from
 * TwoLevels and change a detail or two, so a failure points at that detail. Patched serves the
 * cases that alter finished bytes instead of the description.
 */
#include "mesh/kestro_indexed_mesh_lod_definition.h"

#include <cmath>

#include "engine/display.h"
#include "engine/vertex.h"
#include "mesh/mesh_test_fixture.h"

namespace mesh_test {
namespace {

// Two levels of squares, a named collision level and an attachment to hide.
LODMesh TwoLevels() {
    // The tuning values all differ, so two fields read in the wrong order would show up in the
    // expectations.
    LODMesh mesh;
    mesh.calcPoint = 1;
    mesh.offset = 2;
    mesh.multiplier = 3;
    mesh.animationCutOff = 40;
    mesh.renderCutOff = 500;
    mesh.attachmentCutOff = 60;
    mesh.levels = {{0, {Square(2), Square(1, 1)}}, {100, {Square(4, 2)}}};
    mesh.levels[1].chunks[0].material = "low.m.onetex";
    mesh.levels[1].chunks[0].name = "lid";
    // The name points at level 1, which also has a switch distance: a level can be reached both
    // ways.
    mesh.named = {{1, "collision", 7}};
    mesh.attachments = {{"a.light", {1, 1, 1}}, {"a.lamp:CULL.x", {0, 1, 0}}};
    return mesh;
}

// Bytes with the u32 at the offset from the n-th occurrence of a tag replaced.
std::string Patched(std::string bytes, const char* tag, size_t offset, uint32_t value, int occurrence = 0) {
    // Occurrence 0 is the first match; later ones are searched from behind the previous tag. The
    // tag must occur often enough, as the position is used as found.
    size_t at = bytes.find(tag);
    while (occurrence-- > 0) at = bytes.find(tag, at + 4);
    // The lowest byte goes first, so 9 is stored as 9, 0, 0, 0.
    for (int i = 0; i < 4; ++i) bytes[at + offset + i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

class LODDefinitionTest : public MeshFixture {
protected:
    const KestroIndexedMeshLODDefinition& Definition(const MeshRef& r) const {
        // The cast is unchecked, so r must hold a mesh that was loaded as a LOD mesh.
        return static_cast<const KestroIndexedMeshLODDefinition&>(*r->GetDefinition());
    }
    // The reader's own result for the bytes.
    int32_t ReadCode(const std::string& bytes) {
        Write("code.lm", bytes);
        KestroGeometryBaseResource* resource = Find("code.lm");
        KestroIndexedMeshLODDefinition definition{MeshOptions()};
        // ReadFile works on what OpenMeshFile loaded, so it runs only after that succeeded;
        // otherwise the opening result is the one returned.
        int32_t result = definition.OpenMeshFile(*resource);
        if (result == kMeshOk)
            result = definition.ReadFile(kernel_->GetDisplay(), &kernel_->GetMaterialManager(), *resource,
                                         Qub::Display::kDefaultVertexColour);
        // Reached whether reading worked or failed, so the resource is released on both paths.
        resource->ReleaseReference();
        return result;
    }
};

TEST_F(LODDefinitionTest, AFileLoadsItsLevelsAndSwitchValues) {
    MeshRef r = Load("shed/body.lm", WriteLODMesh(TwoLevels()));
    ASSERT_TRUE(r);
    const KestroIndexedMeshLODDefinition& d = Definition(r);
    ASSERT_EQ(d.GetLevelCount(), 2u);
    EXPECT_EQ(d.GetDistances(), (std::vector<float>{0, 100}));
    // With distances {0, 100} the last distance level is level 1, the one the inherited fields
    // must mirror.
    const LODLevel& coarsest = (*d.GetLevels())[1];
    EXPECT_EQ((*d.GetLevels())[0].chunkCount, 2u);
    // Two squares of two triangles each give 4; the single square of level 1 gives the 2 expected
    // further down.
    EXPECT_EQ((*d.GetLevels())[0].faceTotal, 4u);
    // The indexed mesh's fields hold the coarsest distance level.
    EXPECT_EQ(d.GetChunkCount(), 1u);
    EXPECT_EQ(d.GetChunks()[0], coarsest.chunks[0]);
    EXPECT_EQ(d.GetFaceTotal(), 2u);
    EXPECT_EQ(d.GetChunkName(0), Qub::PString("lid"));
    // These are the bounds of level 1 alone, a square of side 4 at height 2. Its box is flat, so
    // the centre lies at height 2 as well.
    EXPECT_EQ(d.GetBoundsMax(), (Qub::Vector3{4, 4, 2}));
    EXPECT_EQ(d.GetOrientedBox().centre, (Qub::Vector3{2, 2, 2}));
    EXPECT_EQ(d.GetName(), Qub::PString("body.lm"));
    EXPECT_EQ(d.GetCalcPoint(), 1u);
    EXPECT_EQ(d.GetOffset(), 2.0f);
    EXPECT_EQ(d.GetMultiplier(), 3.0f);
    EXPECT_EQ(d.GetAnimationCutOff(), 40.0f);
    EXPECT_EQ(d.GetRenderCutOff(), 500.0f);
    EXPECT_EQ(d.GetAttachmentCutOff(), 60.0f);
    ASSERT_NE(d.GetNamedLevels(), nullptr);
    EXPECT_EQ(KestroIndexedMeshLODDefinition::FindNamedLevel(d.GetNamedLevels().get(), Qub::PString("collision")), 1);
    EXPECT_EQ(KestroIndexedMeshLODDefinition::FindNamedLevel(d.GetNamedLevels().get(), Qub::PString("Collision")), -1);
    EXPECT_TRUE((*d.GetNamedLevels())[0].animated);  // any byte but 0
    // The marker is found in any case and taken out; what followed it stays.
    EXPECT_EQ(d.GetAttachments()[1].name, Qub::PString("a.lamp.x"));
    EXPECT_EQ(d.GetCullAttachments(), (std::vector<Qub::PString>{Qub::PString("a.lamp.x")}));
}

TEST_F(LODDefinitionTest, ReaderResultsFollowTheFile) {
    // Each change is applied to a fresh mesh, so the cases do not build on one another.
    auto with = [](auto change) {
        LODMesh mesh = TwoLevels();
        change(mesh);
        return WriteLODMesh(mesh);
    };
    std::string good = WriteLODMesh(TwoLevels());
    // Distances may repeat but not fall: 0, 0 loads while 200, 100 is refused. A level with
    // distance -1 is reachable only by name, so it needs a named record, and one distance level
    // must remain. A NaN compares false with every number, so an order test alone could miss it,
    // which is why it has its own case.
    struct Case {
        const char* what;
        std::string bytes;
        int32_t result;
    } cases[] = {
        {"sound", good, kMeshOk},
        {"equal distances", with([](LODMesh& m) { m.levels[1].distance = 0; }), kMeshOk},
        {"a smaller distance after a larger", with([](LODMesh& m) { m.levels[0].distance = 200; }), kMeshBadStructure},
        {"a named-only level nobody names", with([](LODMesh& m) { m.named.clear(); m.levels.push_back(m.levels[1]); m.levels[2].distance = -1; }), kMeshBadStructure},
        {"no distance level at all", with([](LODMesh& m) { m.levels = {m.levels[0]}; m.levels[0].distance = -1; m.named = {{0, "only"}}; }), kMeshBadStructure},
        {"a distance that is no number", with([](LODMesh& m) { m.levels[1].distance = std::nanf(""); }), kMeshBadStructure},
        {"a named record of no level", with([](LODMesh& m) { m.named[0].level = 2; }), kMeshBadStructure},
        {"INFO version 101", with([](LODMesh& m) { m.infoVersion = 101; }), kMeshUnsupportedVersion},
        {"GEOM version 100", with([](LODMesh& m) { m.levels[0].chunks[0].geometryVersion = 100; }), kMeshUnsupportedVersion},
        {"GEOM version 202", with([](LODMesh& m) { m.levels[0].chunks[0].geometryVersion = 202; }), kMeshUnsupportedVersion},
        {"12 unknown bytes after a GEOM", with([](LODMesh& m) { m.levels[0].chunks[0].trailer = std::string(12, 'x'); }), kMeshBadStructure},
        {"a chunk material past the table", Patched(good, "LCHK", 16, 9), kMeshBadStructure},
        {"a type that is not LODM", Patched(good, "LODM", 0, Qub::FourCC('I', 'D', 'X', 'M')), kMeshBadStructure},
        {"cut short", good.substr(0, good.size() - 10), kMeshBadStructure},
        {"a level count past the bytes", Patched(good, "INFO", 40, 0x10000000), kMeshBadStructure},
    };
    // The label is printed on a mismatch, and EXPECT lets the remaining cases run.
    for (const Case& c : cases) EXPECT_EQ(ReadCode(c.bytes), c.result) << c.what;
}

TEST_F(LODDefinitionTest, GeometryVersionsHoldTheirFields) {
    // The versions that must load. Their outer neighbours, 100 and 202, are among the refused
    // cases of the test above.
    for (uint32_t version : {101u, 102u, 103u, 200u, 201u}) {
        LODMesh mesh = TwoLevels();
        for (Level& level : mesh.levels)
            for (Chunk& c : level.chunks) c.geometryVersion = version;
        // A file name per version keeps a load from meeting the resource of an earlier round.
        MeshRef r = Load("v" + std::to_string(version) + ".lm", WriteLODMesh(mesh));
        ASSERT_TRUE(r) << version;
        // Chunk names are stored from version 103 on.
        EXPECT_EQ(Definition(r).GetChunkName(0), Qub::PString(version >= 103 ? "lid" : "")) << version;
    }
}

TEST_F(LODDefinitionTest, MaterialsKeepTheirValuesAndEmissiveIsHalved) {
    LODMesh mesh = TwoLevels();
    // Three different values, halved to 1, 2 and 3, would also reveal swapped colour channels.
    mesh.emissive[0] = 2;
    mesh.emissive[1] = 4;
    mesh.emissive[2] = 6;
    MeshRef r = Load("shed/lit.lm", WriteLODMesh(mesh));
    ASSERT_TRUE(r);
    // Chunk 0 here belongs to the current mesh, which is level 1; the request name below is read
    // from level 0.
    Qub::DisplayMaterial colours = Definition(r).GetChunkDisplayMaterial(0);
    EXPECT_EQ(colours.emissive.r, 1.0f);
    EXPECT_EQ(colours.emissive.g, 2.0f);
    EXPECT_EQ(colours.emissive.b, 3.0f);
    EXPECT_EQ(colours.power, 20.0f);
    // The request name contains the folder of the mesh file as well as the material's own name.
    EXPECT_EQ((*Definition(r).GetLevels())[0].materials[0]->GetRequestName().View(), "meshtest*shed*body.m.onetex");
}

// Skin groups name chunks by their place in the file: a dropped chunk's
// group goes, and the others follow their chunk.
TEST_F(LODDefinitionTest, TheSkinOfALevelFollowsItsChunksAndEveryIndexIsChecked) {
    LODMesh mesh;
    // This chunk keeps its vertices but has no indices, so it has nothing to draw and is dropped
    // on loading.
    Chunk empty = Square(1, 5);
    empty.indices.clear();
    mesh.levels = {{0, {Square(1), empty, Square(1, 2)}, 2, 2}};
    mesh.levels[0].chunks[2].name = "top";
    for (Chunk& c : mesh.levels[0].chunks) c.weights = 2;
    mesh.bones = {{"root", ""}, {"arm", "root"}};
    // The first bone moves vertex 0 of chunk 0 and vertex 3 of the empty chunk 1; the second moves
    // vertices 1 and 2 of chunk 2. Once chunk 1 is dropped, the first bone keeps one group and the
    // second bone's group must name chunk 1.
    mesh.levels[0].influences = {{{0, {{0, 1}}}, {1, {{3, 1}}}}, {{2, {{1, 0.5f}, {2, 1}}}}};
    mesh.attachments = {{"a.light", {0, 0, 0}}};
    MeshRef r = Load("skin.lm", WriteLODMesh(mesh));
    ASSERT_TRUE(r);
    const KestroIndexedMeshLODDefinition& d = Definition(r);
    const LODLevel& level = (*d.GetLevels())[0];
    ASSERT_EQ(level.chunkCount, 2u);
    EXPECT_EQ(level.chunkNames[1], Qub::PString("top"));
    const std::vector<std::vector<InfluenceSet>>& sets = d.GetBoneSets();
    ASSERT_EQ(sets[0][0].size(), 1u);  // the dropped chunk's group is gone
    EXPECT_EQ(sets[1][0][0].chunk, 1u);
    EXPECT_EQ(d.CountChunkBones(0, 0), 1u);
    ASSERT_NE(d.GetRootBone(), nullptr);
    EXPECT_NE(d.GetRootBone()->FindByName(Qub::PString("arm")), nullptr);
    // Hardware-skinned: each chunk holds the matrices of the bones that move it.
    EXPECT_TRUE(level.hardwareSkinned);
    // Only "arm" has a group for this chunk, hence one matrix.
    EXPECT_EQ(level.chunks[1]->GetInfluenceMatrices().size(), 1u);

    // A square has vertices 0 to 3, so 4 is the first number out of range.
    mesh.levels[0].influences[1][0].entries[0].vertex = 4;
    EXPECT_EQ(ReadCode(WriteLODMesh(mesh)), kMeshBadStructure) << "a vertex past its chunk";
    // This replaces the group with the bad vertex, leaving the chunk number as the single fault:
    // the file holds chunks 0 to 2.
    mesh.levels[0].influences[1][0] = {3, {{0, 1}}};
    EXPECT_EQ(ReadCode(WriteLODMesh(mesh)), kMeshBadStructure) << "a chunk past the level";
}

TEST_F(LODDefinitionTest, EqualMaterialsOfLaterLevelsAreSharedOnceTheLoadCompletes) {
    Write("wood.texture.txt", "Primary=wood.tga\n");
    Write("stone.texture.txt", "Primary=stone.tga\n");
    LODMesh mesh;
    mesh.levels = {{0, {Square(2)}}, {50, {Square(1)}}, {90, {Square(1)}}};
    mesh.levels[0].chunks[0].textures = {{0, "wood.texture"}};
    // The name differs from that of level 0 while the texture is the same, so sharing must not
    // depend on the name.
    mesh.levels[1].chunks[0].material = "same.m.onetex";
    mesh.levels[1].chunks[0].textures = {{0, "wood.texture"}};
    mesh.levels[2].chunks[0].material = "other.m.onetex";
    mesh.levels[2].chunks[0].textures = {{0, "stone.texture"}};
    MeshRef r = Load("share.lm", WriteLODMesh(mesh));
    ASSERT_TRUE(r);
    const std::vector<LODLevel>& levels = *Definition(r).GetLevels();
    // Pointers are compared: the levels must hold the same object, not two equal ones.
    EXPECT_EQ(levels[1].materials[0], levels[0].materials[0]);
    // Another texture makes another material.
    EXPECT_NE(levels[2].materials[0], levels[0].materials[0]);
}

}  // namespace
}  // namespace mesh_test
