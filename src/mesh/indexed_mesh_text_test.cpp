/*
 * Checks that a mesh read from its text description gives the same definition as the binary mesh
 * file, and that damaged text is refused with a result code and a logged reason. Text goes through
 * KestroIndexedMeshDefinition::ReadText, which also takes the resource of a mesh file already on
 * disk; the fixture makes that host file before a test and lets go of it afterwards. Results are
 * then seen through the definition's getters, either against a second definition or against
 * expected numbers. Textures are bound in a separate step after the read, so checks on failed
 * textures come after that step.
 */
#include <functional>

#include "engine/display.h"
#include "engine/geometry_chunk_template.h"
#include "engine/qlog.h"
#include "engine/vertex.h"
#include "mesh/kestro_indexed_mesh_definition.h"
#include "mesh/mesh_test_fixture.h"

namespace mesh_test {
namespace {

using Qub::GeometryChunk;
using Qub::StridedArray;

// The skinned squares, with a texture from elsewhere, a two-sided named
// chunk and an entry with its offset.
Mesh SkinnedMesh() {
    // The edits below index into what SkinnedSquares returns, so it has to hold two chunks or more
    // and a first influence with a group and an entry.
    Mesh mesh = SkinnedSquares();
    // The folder differs from the one the mesh is written to. The texture is still found, since
    // only the file name is kept and looked for beside the mesh.
    mesh.chunks[0].textures = {{0, "some/where/wood.texture"}};
    mesh.chunks[1].twoSided = true;
    mesh.chunks[1].name = "lid";
    // Vertex 0, weight 0.5, offset (1, 2, 3). The three offset parts differ and none is zero, so a
    // part dropped or swapped on the way through text shows up in the comparison.
    mesh.influences[0].groups[0].entries[0] = {0, 0.5f, {1, 2, 3}};
    return mesh;
}

// Compares one vertex item of two chunks, with T choosing the getter. It returns void because
// ASSERT_EQ needs that, and a failed assert leaves only this helper: the caller goes on to the
// next item.
template <typename T>
void ExpectSameItem(const GeometryChunk& a, const GeometryChunk& b, int item, const char* what) {
    // The getters return different array types, so the choice has to be if constexpr: the branches
    // not taken are dropped and the return type comes from the one that is left. With a plain if
    // the lambda would not compile.
    auto items = [item](const GeometryChunk& chunk) {
        if constexpr (std::is_same_v<T, Qub::Vector2>)
            return chunk.GetVector2Array(item);
        else if constexpr (std::is_same_v<T, Qub::Vector3>)
            return chunk.GetVector3Array(item);
        else
            return chunk.GetUDwordArray(item);
    };
    // An array that tests false means the chunk does not have the item. Both lacking it counts as
    // the same; one lacking it ends the comparison before an element is read.
    StridedArray<const T> x = items(a), y = items(b);
    ASSERT_EQ(bool(x), bool(y)) << what;
    // Testing x is enough to cover y, since the assert above has made them agree. When both are
    // missing the loop does not run at all.
    for (uint32_t v = 0; x && v < a.GetVertexCount(); ++v) EXPECT_EQ(x[v], y[v]) << what << " " << v;
}

// What the mesh's users can see of two definitions is the same.
void ExpectSameDefinition(const KestroIndexedMeshDefinition& a, const KestroIndexedMeshDefinition& b) {
    // Counts are asserted and values only expected, here and below. The loops run to a's counts
    // and index b with them, so unequal counts must stop the function, while a wrong value can be
    // reported and the rest still compared.
    ASSERT_EQ(a.GetChunkCount(), b.GetChunkCount());
    EXPECT_EQ(a.GetVertexTotal(), b.GetVertexTotal());
    EXPECT_EQ(a.GetFaceTotal(), b.GetFaceTotal());
    // These are exact comparisons with no tolerance, so the text form has to carry its numbers
    // precisely enough to give back the same floats.
    EXPECT_EQ(a.GetBoundsMin(), b.GetBoundsMin());
    EXPECT_EQ(a.GetBoundsMax(), b.GetBoundsMax());
    EXPECT_EQ(a.GetOrientedBox().centre, b.GetOrientedBox().centre);
    EXPECT_EQ(a.GetOrientedBox().extents, b.GetOrientedBox().extents);
    EXPECT_EQ(a.GetTextureDensity(), b.GetTextureDensity());
    EXPECT_EQ(a.GetMeshOrientation(), b.GetMeshOrientation());
    EXPECT_EQ(a.IsHardwareSkinned(), b.IsHardwareSkinned());
    EXPECT_EQ(a.GetMaxWeightsPerVertex(), b.GetMaxWeightsPerVertex());
    EXPECT_EQ(a.GetMaxBonesPerChunk(), b.GetMaxBonesPerChunk());
    for (uint32_t c = 0; c < a.GetChunkCount(); ++c) {
        const GeometryChunk& x = *a.GetChunks()[c];
        const GeometryChunk& y = *b.GetChunks()[c];
        EXPECT_EQ(a.GetChunkName(c), b.GetChunkName(c));
        EXPECT_EQ(x.GetFlags(), y.GetFlags()) << c;
        EXPECT_EQ(x.GetVertexTypeID(), y.GetVertexTypeID()) << c;
        ASSERT_EQ(x.GetIndexCount(), y.GetIndexCount()) << c;
        // The three-iterator form of std::equal takes its length from the first range alone, so
        // the index counts have to be asserted equal before it runs.
        EXPECT_TRUE(std::equal(x.GetIndexArray(), x.GetIndexArray() + x.GetIndexCount(), y.GetIndexArray())) << c;
        EXPECT_EQ(x.GetPrimitiveCount(), y.GetPrimitiveCount()) << c;
        ExpectSameItem<Qub::Vector3>(x, y, Qub::kItemPosition, "positions");
        ExpectSameItem<Qub::Vector3>(x, y, Qub::kItemNormal, "normals");
        ExpectSameItem<Qub::Vector2>(x, y, Qub::kItemTexCoord0, "texture coordinates");
        // For a mesh without skinning the weights and bone indices may be missing from both
        // chunks, which the helper accepts as equal.
        ExpectSameItem<uint32_t>(x, y, Qub::kItemPackedWeights, "weights");
        ExpectSameItem<uint32_t>(x, y, Qub::kItemPackedIndices, "bone indices");
        ASSERT_EQ(x.GetInfluenceMatrices().size(), y.GetInfluenceMatrices().size()) << c;
        for (size_t p = 0; p < x.GetInfluenceMatrices().size(); ++p)
            EXPECT_EQ(x.GetInfluenceMatrices()[p].bone, y.GetInfluenceMatrices()[p].bone) << c;
        EXPECT_EQ(a.GetChunkMaterialName(c), b.GetChunkMaterialName(c));
        EXPECT_EQ(a.GetChunkMaterialFlag(c), b.GetChunkMaterialFlag(c));
        EXPECT_EQ(a.GetChunkMaterialValue(c), b.GetChunkMaterialValue(c));
        EXPECT_EQ(a.GetChunkDisplayMaterial(c), b.GetChunkDisplayMaterial(c));
        // Type names are compared and not the material pointers, so the two definitions may hold
        // separate material objects of one type.
        EXPECT_EQ(a.GetMaterials()[c]->GetTypeName(), b.GetMaterials()[c]->GetTypeName());
        const auto& t = a.GetChunkMaterialTextures(c);
        const auto& u = b.GetChunkMaterialTextures(c);
        ASSERT_EQ(t.size(), u.size()) << c;
        // j is moved in step with i and is never tested against its own end; the size assert is
        // what keeps it in range. Textures are paired by order, then their slots and names are
        // compared.
        for (auto i = t.begin(), j = u.begin(); i != t.end(); ++i, ++j) {
            EXPECT_EQ(i->first, j->first);
            EXPECT_EQ(i->second.name, j->second.name);
        }
    }
    // Influences are matched by position and not by name, so a description that gave the same
    // bones in another order would fail here.
    ASSERT_EQ(a.GetInfluences().size(), b.GetInfluences().size());
    for (size_t i = 0; i < a.GetInfluences().size(); ++i) {
        const InfluenceDefinition& x = a.GetInfluences()[i];
        const InfluenceDefinition& y = b.GetInfluences()[i];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.parentName, y.parentName);
        EXPECT_EQ(x.position, y.position);
        EXPECT_EQ(x.orientation, y.orientation);
        ASSERT_EQ(x.groups.size(), y.groups.size());
        for (size_t g = 0; g < x.groups.size(); ++g) {
            EXPECT_EQ(x.groups[g].chunk, y.groups[g].chunk);
            ASSERT_EQ(x.groups[g].entries.size(), y.groups[g].entries.size());
            for (size_t e = 0; e < x.groups[g].entries.size(); ++e) {
                EXPECT_EQ(x.groups[g].entries[e].vertex, y.groups[g].entries[e].vertex);
                EXPECT_EQ(x.groups[g].entries[e].weight, y.groups[g].entries[e].weight);
                EXPECT_EQ(x.groups[g].entries[e].offset, y.groups[g].entries[e].offset);
            }
        }
    }
    ASSERT_EQ(a.GetAttachments().size(), b.GetAttachments().size());
    for (size_t i = 0; i < a.GetAttachments().size(); ++i) {
        EXPECT_EQ(a.GetAttachments()[i].name, b.GetAttachments()[i].name);
        EXPECT_EQ(a.GetAttachments()[i].position, b.GetAttachments()[i].position);
        EXPECT_EQ(a.GetAttachments()[i].orientation, b.GetAttachments()[i].orientation);
    }
    // First both must have a root bone or both lack one. After that, testing a alone is enough
    // before either pointer is followed.
    ASSERT_EQ(a.GetRootBone() == nullptr, b.GetRootBone() == nullptr);
    if (a.GetRootBone()) {
        EXPECT_EQ(a.GetRootBone()->GetName(), b.GetRootBone()->GetName());
        // Looks below the root of b to show that its bones were linked into a tree and not only
        // listed. It ties this function to meshes with a bone named arm whenever a root is
        // present.
        EXPECT_NE(b.GetRootBone()->FindByName(Qub::PString("arm")), nullptr);
    }
}

// A material type whose chunks carry a colour per vertex.
class ColourMaterial : public Qub::Material {
public:
    using Material::Material;
    // Hands back an empty reference, so this type serves tests that read a definition and do not
    // ask the material for an instance.
    Qub::AutoReference<Qub::Material> CreateInstance() const override { return {}; }
    // The name is returned by reference, so it has to live in a static. It is the same word the
    // plugin is registered under and the descriptions give as their type.
    const Qub::PString& GetTypeName() const override {
        static const Qub::PString type("coloured");
        return type;
    }
    // The vertex type in the template fixes the chunk's format whatever the description supplies:
    // there is a place for a colour per vertex, and for one coordinate set only. The flags come
    // from the geometry type and the hint.
    Qub::AutoReference<GeometryChunk> CreateGeometryChunk(uint32_t vertices, uint32_t faces, uint32_t indices,
                                                          uint32_t faceNormals, int geometryType,
                                                          Qub::StandardChunkHint* hint) override {
        return Qub::AutoReference<GeometryChunk>::Adopt(new Qub::GeometryChunkNmlTemplate<Qub::PackedVertexPCT>(
            vertices, faces, indices, faceNormals, MakeGeometryChunkFlags(geometryType, hint)));
    }
};

// Lets a description's type line lead to ColourMaterial: once registered, the plugin makes a new
// material for the given manager at each call.
class ColourPlugin : public Qub::MaterialPlugin {
public:
    Qub::AutoReference<Qub::Material> CreateMaterial(Qub::MaterialManager* manager, Qub::RenderKernel*) override {
        return Qub::AutoReference<Qub::Material>::Adopt(new ColourMaterial(manager));
    }
};

// One chunk of a square, its lines replaced or added by the case.
std::string Description(const std::string& chunk = "", const std::string& top = "") {
    // The top text lands between the version and the chunks, so it suits tags of the whole mesh
    // such as position. The chunk text lands inside body, after the indices. The square has 4
    // vertices and the triangles 0 1 2 and 0 2 3, which is where the 6 indices come from. The
    // damage cases search for these exact words, so rewording a line here means changing them too.
    return "version 1.00\n" + top +
           "chunks\n{\n  body\n  {\n    vertexcount 4\n    indexcount 6\n"
           "    positions 0 0 0, 1 0 0, 1 1 0, 0 1 0\n    normals 0 0 1, 0 0 1, 0 0 1, 0 0 1\n"
           "    indices 0 1 2, 0 2 3\n" +
           chunk + "  }\n}\n";
}

// Gives each test a host mesh in the folder shed and a way to read a description next to it. The
// folder matters: material names and texture paths are built from it.
class IndexedMeshTextTest : public MeshFixture {
protected:
    // The base set-up goes first, as Write and Find rely on it. The host file must be written
    // before Find can return its resource.
    void SetUp() override {
        MeshFixture::SetUp();
        Mesh host;
        host.chunks = {Square()};
        Write("shed/host.im", WriteIndexedMesh(host));
        resource_ = Find("shed/host.im");
    }
    // The reference held since SetUp is given back before the base class takes down what the
    // resource may depend on.
    void TearDown() override {
        resource_->ReleaseReference();
        MeshFixture::TearDown();
    }
    // The description written beside the host mesh and read; the read's
    // result, and the reason it logged.
    int32_t Read(const std::string& text, KestroIndexedMeshDefinition& definition, std::string* why = nullptr,
                 bool withMaterials = true) {
        // The same path is used for each read, so a later description replaces the earlier one.
        Write("shed/body.imtxt", text);
        std::string logged;
        // The sink holds a reference to the local string, so it has to be taken off before this
        // function returns; a later log line would otherwise write to a dead object. Lines are
        // joined with nothing between them, which is enough for searching.
        Qub::Log::SetSink([&logged](const std::string& line) { logged += line; });
        int32_t result =
            definition.ReadText(kernel_->GetDisplay(), withMaterials ? &kernel_->GetMaterialManager() : nullptr,
                                *resource_, "shed/body.imtxt", Qub::Display::kDefaultVertexColour);
        Qub::Log::SetSink(nullptr);
        if (why) *why = logged;
        return result;
    }
    // For cases where only the result and the log matter. The definition is new for each call, so
    // nothing left by one failed read can reach the next.
    int32_t Read(const std::string& text, std::string* why = nullptr) {
        KestroIndexedMeshDefinition definition{MeshOptions()};
        return Read(text, definition, why);
    }

    // Held from SetUp to TearDown and dereferenced by the reads, so it must not be null once SetUp
    // is done.
    KestroGeometryBaseResource* resource_ = nullptr;
};

TEST_F(IndexedMeshTextTest, ADescriptionBuildsWhatItsMeshFileBuilds) {
    Write("shed/wood.texture.txt", "Primary=wood.tga\n");
    // The second mesh is the first with its skinning taken out. The limits, the influences and
    // each chunk's weights are cleared together, so that no part still speaks of bones.
    Mesh unskinned = SkinnedMesh();
    unskinned.maxWeights = unskinned.maxBones = 0;
    unskinned.influences.clear();
    for (Chunk& c : unskinned.chunks) c.weights = 0;
    for (const Mesh& mesh : {SkinnedMesh(), unskinned}) {
        // The influence count goes into the name to keep the two meshes' files apart: the
        // unskinned one becomes shed/body0.
        std::string name = "shed/body" + std::to_string(mesh.influences.size());
        MeshRef file = Load(name + ".im", mesh);
        ASSERT_TRUE(file);
        Write(name + ".imtxt", WriteIndexedMeshText(mesh));
        KestroIndexedMeshDefinition text{MeshOptions()};
        // The definition is read against the resource of the mesh file it will be compared with,
        // so both work from the same folder.
        ASSERT_EQ(text.ReadText(kernel_->GetDisplay(), &kernel_->GetMaterialManager(), *file, name + ".imtxt",
                                Qub::Display::kDefaultVertexColour),
                  kMeshOk);
        // Textures wait for this call. Without it the later check that none failed would pass
        // without one having been looked for.
        text.BindDeferredTextures();
        // The name comes from the text's own path and not from the mesh file whose resource was
        // passed in.
        EXPECT_EQ(text.GetName().View(), subst_->Folder() + "/" + name + ".imtxt");
        ExpectSameDefinition(*file->GetDefinition(), text);
        EXPECT_TRUE(text.GetFailedTextures().empty());
    }
}

TEST_F(IndexedMeshTextTest, TheDescriptionsValuesReachTheChunksAndMaterials) {
    // Registration has to come before the read, which looks the type up by name. A type that
    // nobody registers ends in kMeshMaterialNoSuchType.
    Qub::PluginSystem::Register({Qub::PluginKind::kMaterial, Qub::PString("coloured"), Qub::UId{"3"}, Qub::UId{"4"},
                                 nullptr, Qub::AutoReference<Qub::PluginObject>::Adopt(new ColourPlugin)});
    std::string chunk =
        "    name \"panel\"\n    colours 255 0 0 255, 0 255 0 128, 0 0 255 0, 1 2 3 4\n"
        "    facenormals 0 0 1, 0 0 -1\n"
        "    texcoords\n    {\n      first 0 0, 1 0, 1 1, 0 1\n      second 0 0, 2 0, 2 2, 0 2\n    }\n"
        "    material\n    {\n      name \"panel\"\n      type \"coloured\"\n      twosided 1\n      value 0.25\n"
        "      diffuse 0.5 0.5 0.5\n      emissive 0.1 0.2 0.3 0.4\n      power 0.5\n"
        "      textures\n      {\n        t\n        {\n          slot 0\n          file \"maps/paint.texture\"\n"
        "          parameter 2\n        }\n      }\n"
        "      properties\n      {\n        p\n        {\n          name \"Shine\"\n          value \"Low\"\n        "
        "}\n"
        "      }\n    }\n";
    KestroIndexedMeshDefinition d{MeshOptions()};
    ASSERT_EQ(Read(Description(chunk, "position 1 2 3\norientation 0 0 2 0\n"), d), kMeshOk);
    EXPECT_EQ(d.GetMeshPosition(), (Qub::Vector3{1, 2, 3}));
    EXPECT_EQ(d.GetMeshOrientation(), (Qub::Quaternion{0, 0, 1, 0}));  // scaled to length 1
    EXPECT_EQ(d.GetChunkName(0), Qub::PString("panel"));
    // The folder shed is part of the material's name, so materials called panel in two folders do
    // not share one name.
    EXPECT_EQ(d.GetChunkMaterialName(0), Qub::PString("meshtest*shed*panel.m.coloured"));
    EXPECT_TRUE(d.GetChunkMaterialFlag(0));
    EXPECT_EQ(d.GetChunkMaterialValue(0), 0.25f);
    // A material colour may have three or four numbers. Three leave alpha as it was, which is 1
    // for diffuse here, while the fourth number of emissive sets it to 0.4.
    Qub::DisplayMaterial colours = d.GetChunkDisplayMaterial(0);
    EXPECT_EQ(colours.diffuse, (Qub::Colour{0.5f, 0.5f, 0.5f, 1}));  // alpha kept
    EXPECT_EQ(colours.emissive, (Qub::Colour{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(colours.power, 64.0f);  // a fraction of 128
    ASSERT_EQ(d.GetChunkMaterialPropertyCount(0), 1u);
    // The last argument picks the half of the property: false gives its name, true its value.
    EXPECT_EQ(d.GetChunkMaterialProperty(0, 0, false), "Shine");
    EXPECT_EQ(d.GetChunkMaterialProperty(0, 0, true), "Low");
    // The chunk's format has one coordinate set; the second is not kept.
    EXPECT_EQ(d.GetChunkTexCoordSetCount(0), 1u);
    Qub::Vector3 faceNormals[2];
    // Asserted before the copy because the array has room for exactly two normals, one for each
    // triangle of the square.
    ASSERT_EQ(d.GetChunkFaceNormalCount(0), 2u);
    d.CopyChunkFaceNormals(0, faceNormals);
    EXPECT_EQ(faceNormals[1], (Qub::Vector3{0, 0, -1}));
    // Red, green, blue, alpha as the display stores colours.
    uint32_t stored[4];
    // The text's first number ends up in the lowest byte and alpha in the highest. So 0 255 0 128
    // becomes 0x8000FF00, and 1 2 3 4 becomes 0x04030201, where four different bytes settle the
    // order.
    d.CopyChunkColours(0, {stored, 4}, 0, true);
    EXPECT_EQ(stored[0], 0xFF0000FFu);
    EXPECT_EQ(stored[1], 0x8000FF00u);
    EXPECT_EQ(stored[3], 0x04030201u);
    // Textures are looked for in the mesh's folder under their file names.
    d.BindDeferredTextures();
    // No such texture is written, and the failure is used as evidence of where the search went:
    // maps/paint.texture was reduced to its file name and sought in shed. The parameter is kept
    // with the failed entry.
    ASSERT_EQ(d.GetFailedTextures().size(), 1u);
    EXPECT_EQ(d.GetFailedTextures()[0].file, Qub::PString("shed/paint.texture"));
    EXPECT_EQ(d.GetFailedTextures()[0].parameter, 2.0f);

    // Without colours the chunk gets the default colour.
    KestroIndexedMeshDefinition plain{MeshOptions()};
    // The same material type is used again so that the chunk still has a place for colours,
    // although the description gives none.
    ASSERT_EQ(Read(Description("    material\n    {\n      type \"coloured\"\n    }\n"), plain), kMeshOk);
    plain.CopyChunkColours(0, {stored, 4}, 0, true);
    EXPECT_EQ(stored[2], Qub::Display::kDefaultVertexColour);
}

// Each case changes one thing in a description that loads, so the result can be put down to that
// change. The unchanged text is in the table too, to prove that it does load.
TEST_F(IndexedMeshTextTest, EveryDamagedDescriptionFailsWithItsResult) {
    // Changes the first match only, in a copy. If the words are not found the expectation names
    // them, and replace then throws for a position past the end, so a case cannot quietly test the
    // undamaged text.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const std::string good = Description();
    std::string nineSets;
    // Each of the nine sets is complete, with four pairs for four vertices, so the number of sets
    // is the only thing left to refuse.
    for (int set = 0; set < 9; ++set) nineSets += "      s" + std::to_string(set) + " 0 0, 1 0, 1 1, 0 1\n";
    // Stops inside the open group g with four braces still to close. Each case that uses it adds
    // the group's lines and then those four braces.
    const std::string bone = "bones\n{\n  b\n  {\n    name \"root\"\n    groups\n    {\n      g\n      {\n";
    // Numbers are chosen to reach one check and not an earlier one. An index count of 5 is no
    // multiple of 3, whereas 9 makes whole triangles and so fails only because 6 indices are
    // given. Fifty nines are near 1e50, past the largest float of about 3.4e38.
    struct Case {
        const char* what;
        std::string text;
        int32_t result;
        const char* why;  // what the log line names
    } cases[] = {
        {"a sound description", good, kMeshOk, ""},
        {"version 2", replaced(good, "version 1.00", "version 2"), kMeshUnsupportedVersion, "version"},
        {"no version", replaced(good, "version 1.00", ""), kMeshUnsupportedVersion, "version"},
        {"a version beyond any number", replaced(good, "1.00", std::string(50, '9') + ".0"), kMeshUnsupportedVersion,
         "version"},
        {"no chunk", "version 1\n", kMeshBadStructure, "no chunk"},
        {"chunks that are a number", "version 1\nchunks 4\n", kMeshBadStructure, "chunks: not a container"},
        {"a chunk that is a number", "version 1\nchunks\n{\n  body 4\n}\n", kMeshBadStructure,
         "chunks/body: not a container"},
        {"more vertices than positions", replaced(good, "vertexcount 4", "vertexcount 5"), kMeshBadStructure,
         "4 positions for 5 vertices"},
        {"no vertex", replaced(good, "vertexcount 4", "vertexcount 0"), kMeshBadStructure, "vertex count of 0"},
        {"more vertices than indices reach", replaced(good, "vertexcount 4", "vertexcount 65537"), kMeshBadStructure,
         "vertex count of 65537"},
        {"a count that is no whole number", replaced(good, "vertexcount 4", "vertexcount 4.5"), kMeshBadStructure,
         "vertexcount: not a whole number"},
        {"a negative count", replaced(good, "vertexcount 4", "vertexcount -4"), kMeshBadStructure,
         "not a whole number"},
        {"a count in words", replaced(good, "vertexcount 4", "vertexcount four"), kMeshBadStructure,
         "vertexcount: not numbers"},
        {"two counts", replaced(good, "vertexcount 4", "vertexcount 4 4"), kMeshBadStructure, "more than one number"},
        {"no count", replaced(good, "vertexcount 4", ""), kMeshBadStructure, "vertex count of 0"},
        {"part of a triangle", replaced(good, "indexcount 6", "indexcount 5"), kMeshBadStructure,
         "not whole triangles"},
        {"fewer indices than the count", replaced(good, "indexcount 6", "indexcount 9"), kMeshBadStructure,
         "6 indices for an index count of 9"},
        {"an index past the vertices", replaced(good, "0 2 3", "0 2 4"), kMeshBadStructure, "index 4 of 4 vertices"},
        {"an index that is no whole number", replaced(good, "0 2 3", "0 2 2.5"), kMeshBadStructure,
         "indices: not whole numbers"},
        {"part of a position", replaced(good, "0 1 0\n", "0 1\n"), kMeshBadStructure, "not groups of 3"},
        {"a position beyond any number", replaced(good, "0 1 0\n", "0 1 " + std::string(50, '9') + ".0\n"),
         kMeshBadStructure, "positions: a number out of range"},
        {"no normals", replaced(good, "normals 0 0 1, 0 0 1, 0 0 1, 0 0 1", ""), kMeshBadStructure,
         "0 normals for 4 vertices"},
        {"too few texture coordinates", Description("    texcoords\n    {\n      0 0 0, 1 0\n    }\n"),
         kMeshBadStructure, "2 texture coordinates for 4 vertices"},
        {"nine coordinate sets", Description("    texcoords\n    {\n" + nineSets + "    }\n"), kMeshBadStructure,
         "9 texture-coordinate sets"},
        {"a colour above 255", Description("    colours 256 0 0 0, 0 0 0 0, 0 0 0 0, 0 0 0 0\n"), kMeshBadStructure,
         "colours: not whole numbers from 0 to 255"},
        {"colours of three vertices", Description("    colours 0 0 0 0, 0 0 0 0, 0 0 0 0\n"), kMeshBadStructure,
         "3 colours for 4 vertices"},
        {"a face normal too many", Description("    facenormals 0 0 1, 0 0 1, 0 0 1\n"), kMeshBadStructure,
         "3 face normals for 2 faces"},
        {"a material that is text", Description("    material \"wood\"\n"), kMeshBadStructure,
         "chunks/body/material: not a container"},
        {"a material colour of two numbers", Description("    material\n    {\n      ambient 1 1\n    }\n"),
         kMeshBadStructure, "ambient: not three or four numbers"},
        {"a texture without a file",
         Description("    material\n    {\n      textures\n      {\n        t\n        {\n          slot 0\n"
                     "        }\n      }\n    }\n"),
         kMeshBadStructure, "textures/t: no file"},
        {"a property without a name",
         Description("    material\n    {\n      properties\n      {\n        p\n        {\n          value \"x\"\n"
                     "        }\n      }\n    }\n"),
         kMeshBadStructure, "properties/p: no name"},
        {"a material type nobody makes", Description("    material\n    {\n      type \"nosuchtype\"\n    }\n"),
         kMeshMaterialNoSuchType, ""},
        {"a skin group of a chunk not there",
         good + bone + "        chunk 1\n        entries 0 1 0 0 0\n      }\n    }\n  }\n}\n", kMeshBadStructure,
         "a group of chunk 1 of 1"},
        {"a skin entry of a vertex not there",
         good + bone + "        chunk 0\n        entries 4 1 0 0 0\n      }\n    }\n  }\n}\n", kMeshBadStructure,
         "vertex 4 of chunk 0, which has 4"},
        {"a skin entry cut short", good + bone + "        chunk 0\n        entries 0 1 0 0\n      }\n    }\n  }\n}\n",
         kMeshBadStructure, "entries: 4 numbers, not groups of 5"},
        {"a skin group without its chunk", good + bone + "        entries 0 1 0 0 0\n      }\n    }\n  }\n}\n",
         kMeshBadStructure, "groups/g: no chunk"},
        {"bones that are each other's parent",
         good + "bones\n{\n  r\n  {\n    name \"root\"\n  }\n  a\n  {\n    name \"leg\"\n    parent \"hip\"\n  }\n"
                "  b\n  {\n    name \"hip\"\n    parent \"leg\"\n  }\n}\n",
         kMeshBadStructure, ""},
        {"an attachment turned by three numbers",
         good + "attachments\n{\n  a\n  {\n    name \"a.x\"\n    orientation 0 0 1\n  }\n}\n", kMeshBadStructure,
         "orientation: 3 numbers, not groups of 4"},
        {"no tags at all", "", kMeshBadStructure, ""},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(Read(c.text, &why), c.result) << c.what;
        // Many cases share kMeshBadStructure, so the code alone would not tell which check refused
        // the text. The logged reason does, and it is matched as a part of the log so that the
        // wording around it may change.
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    }
}

TEST_F(IndexedMeshTextTest, AReadWithoutTextOrMaterialManagerFails) {
    KestroIndexedMeshDefinition d{MeshOptions()};
    // The manager is present and the file was never written, so the missing text is the only
    // reason left for the failure.
    EXPECT_EQ(d.ReadText(kernel_->GetDisplay(), &kernel_->GetMaterialManager(), *resource_, "shed/gone.imtxt",
                         Qub::Display::kDefaultVertexColour),
              kMeshNotOpened);
    // A second definition keeps the failed read above out of this one. The description is sound,
    // so the result can only come from the null material manager.
    KestroIndexedMeshDefinition e{MeshOptions()};
    EXPECT_EQ(Read(Description(), e, nullptr, false), kMeshNoMaterialManager);
}

}  // namespace
}  // namespace mesh_test
