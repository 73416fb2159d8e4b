/*
 * Tests reading LOD text descriptions, from the item list to finished levels and result codes. The
 * fixture writes small member meshes into a "train" folder, and helper functions put together
 * description texts that refer to them by file name. Tests that look at the levels load the
 * description as a resource and inspect its definition, while the table of error cases calls the
 * reader directly to see its code. One test also saves a loaded definition and loads it again, so
 * it exercises the LOD mesh writer too.
 */
#include "engine/display.h"
#include "mesh/kestro_indexed_mesh_lod_definition.h"
#include "mesh/mesh_test_fixture.h"

namespace mesh_test {
namespace {

// A member of a description: squares, with an attachment point, moved by two bones.
Mesh Member(float size, uint32_t attachments = 1) {
    // The root bone moves vertex 0 and the arm moves vertex 2, so no vertex has more than one
    // weight and the chunk has two bones, as the two maxima say. The material name carries the
    // size, "m4.m.onetex" for 4, so members of different sizes have different materials.
    Mesh mesh;
    mesh.maxWeights = 1;
    mesh.maxBones = 2;
    mesh.chunks = {Square(size)};
    mesh.chunks[0].weights = 1;
    mesh.chunks[0].material = "m" + std::to_string(static_cast<int>(size)) + ".m.onetex";
    mesh.influences = {{"root", "", {0, 0, 0}, {{0, {{0, 1}}}}}, {"arm", "root", {0, 1, 0}, {{0, {{2, 1}}}}}};
    for (uint32_t a = 0; a < attachments; ++a) mesh.attachments.push_back({"a.p" + std::to_string(a), {0, 0, 0}});
    return mesh;
}

// One item of the "mesh" container.
std::string Item(const std::string& label, const std::string& level, const std::string& file,
                 const std::string& more = "") {
    // The level goes in as given, so a caller adds the quotes to a name. An empty file leaves the
    // name tag out, which the case of a nameless distance item needs.
    std::string text = "  " + label + "\n  {\n    level " + level + "\n";
    if (!file.empty()) text += "    name \"" + file + "\"\n";
    return text + more + "  }\n";
}

std::string Description(const std::string& items, const std::string& top = "") {
    return "version 1.00\n" + top + "mesh\n{\n" + items + "}\n";
}

class LODTextTest : public MeshFixture {
protected:
    // The base set-up runs first, as Write belongs to the fixture. high.im and high.imtxt hold the
    // same member in two forms; lonely.im differs from the others in having two attachments.
    void SetUp() override {
        MeshFixture::SetUp();
        Write("train/high.im", WriteIndexedMesh(Member(4)));
        Write("train/low.im", WriteIndexedMesh(Member(1)));
        Write("train/col.im", WriteIndexedMesh(Member(2)));
        Write("train/lonely.im", WriteIndexedMesh(Member(3, 2)));
        Write("train/high.imtxt", WriteIndexedMeshText(Member(4)));
        Write("train/broken.imtxt", "version 1\nchunks\n{\n  c\n  {\n    vertexcount 3\n  }\n}\n");
    }
    // The description's result: the reader's code.
    int32_t ReadCode(const std::string& text) {
        // Reads with a local definition instead of through Load, because Load hands back a mesh
        // reference and not the reader's code. Each call overwrites the same description file.
        Write("train/code.lm.txt", text);
        KestroGeometryBaseResource* resource = Find("train/code.lm");
        KestroIndexedMeshLODDefinition definition{MeshOptions()};
        int32_t result = definition.ReadLODText(kernel_->GetDisplay(), &kernel_->GetMaterialManager(), *resource,
                                                Qub::Display::kDefaultVertexColour);
        resource->ReleaseReference();
        return result;
    }
    // The cast is unchecked: the reference must be non-null and come from a LOD description.
    const KestroIndexedMeshLODDefinition& Definition(const MeshRef& r) const {
        return static_cast<const KestroIndexedMeshLODDefinition&>(*r->GetDefinition());
    }
};

TEST_F(LODTextTest, MembersBecomeLevelsAndTheFirstGivesBonesAndAttachments) {
    // Five items give four levels: high.im is 0, low.im 1, col.im 2 and LOW.im 3, while "Again"
    // reuses level 1. The keys calcPoint and renderCutOff are in mixed case although the reader
    // asks for them in lower case, so the lookup has to ignore case.
    std::string text = Description(Item("near", "0", "high.im") + Item("far", "80.5", "low.im") +
                                       Item("hit", "\"Collision\"", "col.im", "    animated 1\n") +
                                       Item("same", "\"Again\"", "low.im") + Item("case", "\"Other\"", "LOW.im"),
                                   "calcPoint \"NEAR\"\noffset 2\nmultiplier 3\nrenderCutOff 900\n");
    MeshRef r = Load("train/body.lm.txt", text);
    ASSERT_TRUE(r);
    const KestroIndexedMeshLODDefinition& d = Definition(r);
    EXPECT_EQ(d.GetDistances(), (std::vector<float>{0, 80.5f}));
    // A named item of the same file text shares its level; another letter case loads it again.
    ASSERT_EQ(d.GetLevelCount(), 4u);
    const std::vector<NamedLevel>& named = *d.GetNamedLevels();
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(named[0].name, Qub::PString("collision"));
    EXPECT_EQ(named[0].level, 2u);
    EXPECT_TRUE(named[0].animated);
    EXPECT_EQ(named[1].level, 1u);
    EXPECT_FALSE(named[1].animated);
    EXPECT_EQ(named[2].level, 3u);
    EXPECT_EQ(d.GetCalcPoint(), 1u);
    EXPECT_EQ(d.GetOffset(), 2.0f);
    EXPECT_EQ(d.GetMultiplier(), 3.0f);
    EXPECT_EQ(d.GetRenderCutOff(), 900.0f);
    EXPECT_EQ(d.GetName().View(), "train/body.lm.txt");  // as the resource is named
    // The levels draw the members' own chunks; the coarsest distance level is current.
    EXPECT_EQ(d.GetChunkCount(), 1u);
    // Level 1 is the last one with a distance; levels 2 and 3 are reached by name and must not
    // become current.
    EXPECT_EQ(d.GetChunks()[0], (*d.GetLevels())[1].chunks[0]);
    EXPECT_EQ(d.GetBoundsMax(), (Qub::Vector3{4, 4, 0}));  // the largest member's
    ASSERT_EQ(d.GetInfluences().size(), 2u);
    EXPECT_EQ(d.GetInfluences()[1].parentName, Qub::PString("root"));
    ASSERT_EQ(d.GetBoneSets()[1].size(), 4u);  // one set per level
    // The indexes are bone, level and group: the arm's first group in low.im, which holds vertex
    // 2.
    EXPECT_EQ(d.GetBoneSets()[1][1][0].entries[0].vertex, 2u);
    EXPECT_EQ(d.GetAttachments().size(), 1u);
    ASSERT_NE(d.GetRootBone(), nullptr);
}

// Each case changes one thing in a description that would otherwise load, or checks a variant that
// must still load. "../train/high.im" names an existing file, so its refusal comes from the path
// rule. An empty level text counts as a distance and therefore fails behind a named item. The
// version of fifty nines is beyond the range of a float and must still end as an unsupported
// version.
TEST_F(LODTextTest, EveryDescriptionGetsItsResult) {
    const std::string two = Item("a", "0", "high.im") + Item("b", "40", "low.im");
    struct Case {
        const char* what;
        std::string text;
        int32_t result;
    } cases[] = {
        {"two members", Description(two), kMeshOk},
        {"near in capitals", Description(two, "calcpoint \"NEAR\"\n"), kMeshOk},
        {"equal distances", Description(Item("a", "10", "high.im") + Item("b", "10.0", "low.im")), kMeshBadStructure},
        {"only named items", Description(Item("a", "\"top\"", "high.im")), kMeshBadStructure},
        {"no mesh items", Description(""), kMeshBadStructure},
        {"a distance item without a name", Description(Item("a", "0", "")), kMeshBadStructure},
        {"a distance after a named item", Description(two + Item("c", "\"top\"", "high.im") + Item("d", "90", "high.im")), kMeshBadStructure},
        {"an empty named value", Description(two + Item("c", "\"\"", "high.im")), kMeshBadStructure},
        {"a named value repeated", Description(two + Item("c", "\"top\"", "high.im") + Item("d", "\"TOP\"", "low.im")), kMeshBadStructure},
        {"version 2", "version 2\nmesh\n{\n" + two + "}\n", kMeshUnsupportedVersion},
        {"no version", "mesh\n{\n" + two + "}\n", kMeshUnsupportedVersion},
        {"a missing member", Description(Item("a", "0", "high.im") + Item("b", "40", "gone.im")), kMeshNotOpened},
        {"a member out of the folder", Description(Item("a", "0", "../train/high.im")), kMeshNotOpened},
        {"members with different attachment counts", Description(Item("a", "0", "high.im") + Item("b", "40", "lonely.im")), kMeshBadStructure},
        {"a text member", Description(Item("a", "0", "high.imtxt") + Item("b", "40", "low.im")), kMeshOk},
        {"a damaged text member", Description(Item("a", "0", "high.im") + Item("b", "40", "broken.imtxt")), kMeshBadStructure},
        {"a missing text member", Description(Item("a", "0", "gone.imtxt")), kMeshNotOpened},
        {"a version beyond any number", "version " + std::string(50, '9') + ".0\nmesh\n{\n" + two + "}\n", kMeshUnsupportedVersion},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadCode(c.text), c.result) << c.what;
}

// A member given as a text description makes the level its mesh file makes,
// and a LOD mesh file written from it stores its materials' names.
TEST_F(LODTextTest, ATextMemberIsTheLevelItsMeshFileIs) {
    // Only the form of the first member differs. That member supplies the box, the bones and the
    // attachments, so a difference between the two readers would show in them.
    MeshRef fromFile = Load("train/file.lm.txt", Description(Item("a", "0", "high.im") + Item("b", "40", "low.im")));
    MeshRef fromText = Load("train/text.lm.txt", Description(Item("a", "0", "high.imtxt") + Item("b", "40", "low.im")));
    ASSERT_TRUE(fromFile && fromText);
    const KestroIndexedMeshLODDefinition& f = Definition(fromFile);
    const KestroIndexedMeshLODDefinition& t = Definition(fromText);
    EXPECT_EQ(t.GetBoundsMax(), f.GetBoundsMax());
    EXPECT_EQ(t.GetOrientedBox().centre, f.GetOrientedBox().centre);
    EXPECT_EQ(t.GetOrientedBox().extents, f.GetOrientedBox().extents);
    ASSERT_EQ(t.GetLevelCount(), 2u);
    const LODLevel& finest = (*t.GetLevels())[0];
    EXPECT_EQ(finest.vertexTotal, (*f.GetLevels())[0].vertexTotal);
    EXPECT_EQ(finest.hardwareSkinned, (*f.GetLevels())[0].hardwareSkinned);
    EXPECT_EQ(finest.materials[0]->GetRequestName(), (*f.GetLevels())[0].materials[0]->GetRequestName());
    ASSERT_EQ(t.GetBoneSets().size(), 2u);
    EXPECT_EQ(t.GetBoneSets()[1][0][0].entries[0].vertex, 2u);
    ASSERT_NE(t.GetRootBone(), nullptr);
    EXPECT_EQ(t.GetAttachments().size(), 1u);

    // SaveFile takes a path on disk, while Lock takes the name within the folder.
    ASSERT_EQ(t.SaveFile(subst_->Folder() + "/train/saved.lm"), kMeshOk);
    MeshRef saved(subst_->Lock("train/saved.lm"));
    ASSERT_TRUE(saved);
    // The writer stores just the part of a name after its last '*', so equal request names mean
    // that loading has put the owner and folder parts back.
    EXPECT_EQ((*Definition(saved).GetLevels())[0].materials[0]->GetRequestName(), finest.materials[0]->GetRequestName());
}

TEST_F(LODTextTest, MembersTexturesAreBoundWhenTheLoadCompletes) {
    Write("train/wood.texture.txt", "Primary=wood.tga\n");
    Mesh high = Member(4);
    // No description is written for gone.texture, so of the two entries one is expected to remain.
    high.chunks[0].textures = {{0, "wood.texture"}, {0, "gone.texture"}};
    Write("train/high.im", WriteIndexedMesh(high));
    MeshRef r = Load("train/tex.lm.txt", Description(Item("a", "0", "high.im") + Item("b", "40", "low.im")));
    ASSERT_TRUE(r);
    const LODLevel& finest = (*Definition(r).GetLevels())[0];
    EXPECT_EQ(finest.materials[0]->GetTextureDefinitions().size(), 1u);
}

}  // namespace
}  // namespace mesh_test
