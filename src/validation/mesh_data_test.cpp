// Mesh holders and the DataManager's mesh side, on the fake mesh services.
#include "validation/mesh_data.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "validation/vesk_test_fixture.h"

namespace VeskLib {
namespace {

// The kinds that SetUp writes to kind.txt. A scenery holds a table of mesh entries, each with a
// mesh, an attachment and a list of effects. bogey inherits all of scenery, so a test can load the
// same text under another kind and see what depends on the kind alone. The rules on att and lights
// sit in effect, two levels below the mesh entry.
const char kDefinitions[] = R"(
scenery
{
  top-level 1
  subpossibilities
  {
    kind
    {
      kind "value"
      type "string"
    }
    kestro-build
    {
      kind "value"
      type "float"
    }
    mesh-table
    {
      kind "container"
      container-type0 "mesh-table"
    }
  }
}
bogey
{
  top-level 1
  inherit
  {
    scenery
  }
}
mesh-table
{
  array-element
  {
    kind "container"
    container-type0 "mesh-element"
  }
}
mesh-element
{
  subpossibilities
  {
    mesh
    {
      kind "value"
      type "filepathedit"
      datatype "meshes"
    }
    att
    {
      kind "value"
      type "combobox"
      source "attachment"
    }
    effects
    {
      kind "element"
      element-type "effects"
    }
  }
}
effects
{
  array-element
  {
    kind "element"
    element-type "effect"
  }
}
effect
{
  subpossibilities
  {
    att
    {
      kind "value"
      type "combobox"
      source "attachment"
      validation
      {
        mustbeownparent 1
      }
    }
    lights
    {
      kind "value"
      type "floatlist"
      validation
      {
        mustbeinlightcontainer 1
      }
    }
  }
}
)";

// Runs the tests with a current asset in local/hash-01/a, so a mesh written as "body.im" in a
// configuration is looked up as "hash-01/a/body.im". Fakes in meshes_ must be keyed by that full
// name in lower case, since the loader lower-cases before it asks for the resource.
class MeshTest : public VeskTest {
protected:
    // The definitions must be on disk before Restart for the restarted library to read them, and
    // the asset is chosen after it so that the choice applies to the restarted library.
    void SetUp() override {
        VeskTest::SetUp();
        WriteData("kind.txt", kDefinitions);
        Restart();
        Data().SetCurrentAsset(Path("local/hash-01/a"), Qub::PString());
    }
    // A configuration of the kind whose one mesh entry names the mesh file.
    bool LoadWithMesh(const char* kind, const char* mesh, const std::string& more = std::string()) {
        // The extra text lands inside the entry's braces, after the mesh line, and must bring its
        // own line ends. True means that the configuration was loaded; the mesh it names may still
        // be missing.
        return Load(std::string("kind \"") + kind + "\"\nkestro-build 3\nmesh-table\n{\n  default\n  {\n    mesh \"" +
                    mesh + "\"\n" + more + "  }\n}\n");
    }
    // Goes from the root to mesh-table and on to its entry "default". Nothing is checked, so a
    // LoadWithMesh must have succeeded before, and the pointer lasts no longer than that root.
    Container* Entry() { return root_->GetChildren()[0]->GetChildren()[0]; }
    // Leaves the attachment list empty; a test that needs attachments adds them to the fake
    // afterwards.
    static FakeMesh Lod(int levels, int chunks) {
        FakeMesh mesh;
        mesh.kind = MeshResource::kLOD;
        mesh.lodLevels = levels;
        mesh.chunkCount = chunks;
        return mesh;
    }
};

TEST_F(MeshTest, LoadFindingsDependOnTheOwner) {
    FakeMesh progressive;
    progressive.kind = MeshResource::kProgressive;
    meshes_.meshes["hash-01/a/p.im"] = progressive;
    FakeMesh other;
    other.kind = MeshResource::kOther;
    meshes_.meshes["hash-01/a/o.im"] = other;
    FakeMesh locked;
    locked.lockResult = 3;
    meshes_.meshes["hash-01/a/l.im"] = locked;
    // The mesh is missing on purpose: the load only has to supply a container as owner, and its
    // own findings are cleared before the cases run.
    ASSERT_TRUE(LoadWithMesh("scenery", "none.im"));
    Container* owner = Entry();
    ErrorHandler::Instance().ClearMessages();
    // A missing mesh and a failed lock are reported only to an owner, a mesh of kind kOther
    // without one too. The last case finds the fake stored as l.im although it asks for L.IM, and
    // its message keeps the capitals.
    struct Case {
        const char* name;
        bool owned;
        bool loads;
        std::vector<std::string> errors;
    } cases[] = {
        {"hash-01/a/p.im", true, true, {}},
        {"hash-01/a/gone.im", false, false, {}},
        {"hash-01/a/gone.im", true, false, {M(131, {"a/gone.im"})}},
        {"hash-01/a/o.im", false, false, {M(131, {"a/o.im"})}},
        {"hash-01/a/l.im", false, false, {}},
        {"hash-01/a/L.IM", true, false, {M(132, {"a/L.IM"})}},
    };
    for (const Case& c : cases) {
        ErrorHandler::Instance().ClearMessages();
        MeshData holder;
        EXPECT_EQ(holder.Load(Qub::PString(c.name), c.owned ? owner : nullptr), c.loads) << c.name;
        // This holds for the progressive mesh too, which loads successfully without an instance.
        EXPECT_EQ(holder.GetInstance(), nullptr) << c.name;
        EXPECT_EQ(Errors(), c.errors) << c.name;
    }
}

TEST_F(MeshTest, TexturesOfTheMaterialsAreChecked) {
    FakeMesh mesh;
    // A texture the definition itself failed to set; it is reported relative to the asset folder,
    // together with the mesh label.
    mesh.failedTextures = {"hash-01/a/bad.tga"};
    mesh.materialTextures = {{"hash-01/a/wood.texture", "hash-01/a/gone.texture"}, {"hash-01/a/stone.texture"}};
    meshes_.meshes["hash-01/a/m.im"] = mesh;
    // The description exists but wood.tga does not, so the finding names the image, in lower case
    // although the line says Wood.TGA.
    Write("local/hash-01/a/wood.texture.txt", "Tile=st\r\nPrimary=Wood.TGA\r\n");
    Write("local/hash-01/a/stone.texture.txt", "Primary=stone.tga\r\n");
    // An empty file is enough, because the check asks only whether the image exists. With
    // description and image both present, stone gives no finding.
    Write("local/hash-01/a/stone.tga", "");
    MeshData holder;
    EXPECT_TRUE(holder.Load(Qub::PString("hash-01/a/m.im"), nullptr));
    // gone.texture has no description, so no image is looked for; its finding comes from the
    // texture manager and carries the name as the mesh gives it.
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(144, {"bad.tga", "hash-01/a/m.im"}),
                                                  M(133, {Path("local/hash-01/a/wood.tga")}),
                                                  M(133, {"hash-01/a/gone.texture"})}));
}

TEST_F(MeshTest, AnimationsNeedALoadedMeshAndAWillingAnimator) {
    // A holder that never loaded has no animator, which is reported even without an owner.
    MeshData empty;
    EXPECT_FALSE(empty.LoadAnimation(Qub::PString("walk.kin")));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(143, {"walk.kin"})}));
    // Each round uses a fresh holder, so the one animation expected for code 0 cannot come from an
    // earlier round.
    for (int code : {4, 3, 2, 0}) {
        FakeMesh mesh;
        mesh.animationResult = code;
        meshes_.meshes["hash-01/a/m.im"] = mesh;
        ErrorHandler::Instance().ClearMessages();
        MeshData holder;
        ASSERT_TRUE(holder.Load(Qub::PString("hash-01/a/m.im"), nullptr));
        EXPECT_TRUE(holder.AcceptsAnimations());
        // The name has a capital to show that messages keep the spelling, although the animator is
        // given it in lower case.
        EXPECT_EQ(holder.LoadAnimation(Qub::PString("Walk.kin")), code == 0) << code;
        if (code == 0) {
            ASSERT_EQ(holder.GetAnimations().size(), 1u);
            EXPECT_TRUE(Errors().empty());
        } else {
            // Code 4 gives message 140, code 3 gives 141 and code 2 gives 142.
            EXPECT_EQ(Errors(), (std::vector<std::string>{M(code == 4 ? 140 : code == 3 ? 141 : 142, {"Walk.kin"})}));
        }
    }
}

TEST_F(MeshTest, LODMeshesGetTheirChecksUnlessTheKindIsExempt) {
    // One level, 100 chunks and no attachments: enough to draw all three warnings for scenery.
    meshes_.meshes["hash-01/a/body.lm"] = Lod(1, 100);
    ASSERT_TRUE(LoadWithMesh("scenery", "body.lm"));
    EXPECT_EQ(Warnings(), (std::vector<std::string>{M(202, {"/body.lm"}), M(200, {"/body.lm"}), M(201, {"/body.lm"})}));
    // The same mesh under the exempt kind, so the missing warnings are due to the kind and not to
    // the mesh.
    ASSERT_TRUE(LoadWithMesh("bogey", "body.lm"));
    EXPECT_TRUE(Warnings().empty());
    // The text form of a LOD mesh loads as one, without the checks; an indexed one in text form loads nothing.
    ASSERT_TRUE(LoadWithMesh("scenery", "body.lm.txt"));
    EXPECT_TRUE(Warnings().empty());
    EXPECT_NE(Data().FindContainerMesh(Entry()), nullptr);
    ASSERT_TRUE(LoadWithMesh("scenery", "body.im.txt"));
    EXPECT_TRUE(ErrorHandler::Instance().GetMessages().empty());
    EXPECT_EQ(Data().FindContainerMesh(Entry()), nullptr);
    // A LOD mesh with several levels and enough primitives at its last level passes.
    meshes_.meshes["hash-01/a/good.lm"] = Lod(3, 400);
    // good.lm differs from body.lm in three ways: 3 levels instead of 1, a count of 400 instead of
    // 100, and an attachment.
    meshes_.meshes["hash-01/a/good.lm"].attachments = {"a.light"};
    ASSERT_TRUE(LoadWithMesh("scenery", "good.lm"));
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(MeshTest, ASecondMeshOfOneContainerReplacesTheFirst) {
    meshes_.meshes["hash-01/a/one.lm"] = Lod(2, 500);
    meshes_.meshes["hash-01/a/two.lm"] = Lod(2, 500);
    ASSERT_TRUE(LoadWithMesh("bogey", "one.lm"));
    MeshData* first = Data().GetCurrentMesh();
    // Loads for the container that already has one.lm, which makes this a replacement and not an
    // additional mesh.
    MeshData* second = Data().LoadMesh(Qub::PString("hash-01/a/two.lm"), Entry());
    ASSERT_NE(second, nullptr);
    // Comparing the addresses means something because the replaced holder is not freed before the
    // purge, so its memory cannot have been reused for the second.
    EXPECT_NE(first, second);
    EXPECT_EQ(Data().FindContainerMesh(Entry()), second);
    EXPECT_EQ(Data().GetCurrentMesh(), second);
    EXPECT_TRUE(second->IsShown());
    EXPECT_EQ(second->GetMeshName(), Qub::PString("hash-01/a/two.lm"));
}

// Holders hang below the scene root, a scene of the kernel; one that is
// replaced or removed waits on the kernel's death row until the purge.
TEST_F(MeshTest, HoldersHangInTheSceneUntilThePurge) {
    meshes_.meshes["hash-01/a/one.im"] = FakeMesh();
    meshes_.meshes["hash-01/a/two.im"] = FakeMesh();
    ASSERT_TRUE(LoadWithMesh("scenery", "one.im"));
    MeshData* first = Data().FindContainerMesh(Entry());
    ASSERT_NE(first, nullptr);
    const Qub::Particle* scene = first->GetParent();
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(kernel_.GetSceneGraph().IsScene(scene));
    EXPECT_EQ(MeshData::GetRenderKernel(), &kernel_);

    // The root is a different container from the entry, so the first holder stays in the scene
    // beside the second and merely stops being shown.
    MeshData* second = Data().LoadMesh(Qub::PString("hash-01/a/two.im"), root_.get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetParent(), scene);
    EXPECT_FALSE(first->IsShown());
    EXPECT_TRUE(second->IsShown());

    // Replaces the entry's first holder. The scene keeps the second and third, which makes 2
    // children, while 3 instances are still alive.
    MeshData* third = Data().LoadMesh(Qub::PString("hash-01/a/one.im"), Entry());
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(Data().FindContainerMesh(Entry()), third);
    EXPECT_EQ(scene->GetChildren().size(), 2u);
    EXPECT_EQ(meshes_.liveInstances, 3);  // the first waits on death row
    // Takes the second holder out of the scene, leaving 1 child; its instance lives on, so the
    // count stays at 3.
    Data().RemoveContainerMesh(root_.get());
    EXPECT_EQ(Data().FindContainerMesh(root_.get()), nullptr);
    EXPECT_EQ(Data().GetCurrentMesh(), third);
    EXPECT_EQ(scene->GetChildren().size(), 1u);
    EXPECT_EQ(meshes_.liveInstances, 3);
    // Frees the two waiting holders and also the third, which was still hanging in the scene and
    // was the current mesh.
    Data().PurgeMeshes();
    EXPECT_EQ(meshes_.liveInstances, 0);
    EXPECT_TRUE(scene->GetChildren().empty());
    EXPECT_EQ(Data().GetCurrentMesh(), nullptr);
}

// The purge after a check lets the texture manager forget what nobody holds,
// so a texture taken away since is missing at the next check.
TEST_F(MeshTest, ThePurgeDropsTheTexturesOfTheCheck) {
    FakeMesh mesh;
    mesh.materialTextures = {{"hash-01/a/wood.texture"}};
    meshes_.meshes["hash-01/a/m.im"] = mesh;
    Write("local/hash-01/a/wood.texture.txt", "Primary=wood.tga\r\n");
    Write("local/hash-01/a/wood.tga", "");
    ASSERT_TRUE(LoadWithMesh("scenery", "m.im"));
    EXPECT_TRUE(Errors().empty());
    // Only the description goes and the image stays. Without a description no image is checked, so
    // the one error below must come from the texture manager, which would find nothing wrong if it
    // still held the texture.
    std::filesystem::remove(Path("local/hash-01/a/wood.texture.txt"));
    ASSERT_TRUE(LoadWithMesh("scenery", "m.im"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(133, {"hash-01/a/wood.texture"})}));
}

TEST_F(MeshTest, ShutDownTakesTheSceneDown) {
    meshes_.meshes["hash-01/a/one.im"] = FakeMesh();
    ASSERT_TRUE(LoadWithMesh("scenery", "one.im"));
    const Qub::Particle* scene = Data().FindContainerMesh(Entry())->GetParent();
    // Puts the holder among those waiting for the purge, so the shutdown is tested with one that
    // no longer hangs in the scene.
    Data().RemoveContainerMesh(Entry());
    DataManager::DestroyInstance();
    EXPECT_EQ(meshes_.liveInstances, 0);
    EXPECT_FALSE(kernel_.GetSceneGraph().IsScene(scene));
    EXPECT_EQ(MeshData::GetRenderKernel(), nullptr);
    // Without a scene, a mesh that loads has nowhere to hang.
    ASSERT_TRUE(VeskLibInitialise(DataFolder()));
    // The mesh itself can be loaded, so the exception comes from the missing scene; the count
    // after it shows that the new holder was not leaked.
    EXPECT_THROW(Data().LoadMesh(Qub::PString("hash-01/a/one.im"), nullptr), KestroEx);
    EXPECT_EQ(meshes_.liveInstances, 0);
}

TEST_F(MeshTest, ProgressiveMeshesAreObsoleteFromBuild29) {
    // No mesh is named here; the load supplies a root container to own the meshes loaded below.
    ASSERT_TRUE(Load("kind \"scenery\"\nkestro-build 3\n"));
    FakeMesh progressive;
    progressive.kind = MeshResource::kProgressive;
    meshes_.meshes["hash-01/a/x.pm"] = progressive;
    // The two builds lie just below and just above 2.9. The message is 122 in both cases, first as
    // a warning and then as an error.
    struct Case {
        float build;
        bool error;
    } cases[] = {{2.891f, false}, {2.901f, true}};
    for (const Case& c : cases) {
        ErrorHandler::Instance().ClearMessages();
        Data().SetBuild(c.build);
        // The caller gets no holder in either case, even though MeshData::Load on its own accepts
        // a progressive mesh.
        EXPECT_EQ(Data().LoadMesh(Qub::PString("hash-01/a/x.pm"), root_.get()), nullptr);
        EXPECT_EQ(Errors(), c.error ? std::vector<std::string>{M(122)} : std::vector<std::string>{});
        EXPECT_EQ(Warnings(), c.error ? std::vector<std::string>{} : std::vector<std::string>{M(122)});
        EXPECT_TRUE(Data().GetMeshFailure());
        // Cleared so that the next round has to set the flag itself for the check above to pass.
        Data().SetMeshFailure(false);
    }
}

TEST_F(MeshTest, AnimationWithoutAMeshIsReportedOnceAndNotForAnAlias) {
    ASSERT_TRUE(Load("kind \"scenery\"\nkestro-build 3\n"));
    ErrorHandler::Instance().ClearMessages();
    Data().LoadMesh(Qub::PString("hash-01/a/walk.kin"), root_.get());
    // A second animation without a mesh adds no error, so only walk.kin is reported.
    Data().LoadMesh(Qub::PString("hash-01/a/run.kin"), root_.get());
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(88, {"hash-01/a/walk.kin"})}));
    // Without this reset the silence below could be due to the earlier failure instead of the
    // alias flag.
    Data().SetMeshFailure(false);
    Data().SetAliasFlag(true);
    ErrorHandler::Instance().ClearMessages();
    Data().LoadMesh(Qub::PString("hash-01/a/walk.kin"), root_.get());
    EXPECT_TRUE(Errors().empty());
    Data().SetAliasFlag(false);
}

TEST_F(MeshTest, AttachmentRulesLookInTheMeshOfTheGrandparent) {
    FakeMesh mesh;
    mesh.kind = MeshResource::kIndexed;
    // The folder part is dropped when the attachment is copied, which is why the configuration
    // below can call it "a.lamp".
    mesh.attachments = {"body/a.lamp"};
    meshes_.meshes["hash-01/a/body.im"] = mesh;
    // Effect 0 names an existing attachment and gives no error. Effect 1 names one that does not
    // exist and also has lights, and accounts for the three errors expected below.
    ASSERT_TRUE(LoadWithMesh("scenery", "body.im",
                             "    effects\n    {\n      0\n      {\n        att \"a.lamp\"\n      }\n"
                             "      1\n      {\n        att \"a.gone\"\n        lights \"0\"\n      }\n    }\n"));
    // The export runs the validation rules and fails because of their findings.
    SoupHandle out;
    EXPECT_FALSE(root_->ExportContainer(out));
    // a.lamp is an attachment of a loaded mesh, so the source check passes; a.gone is in no mesh.
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(199, {"att", "a.gone", "mesh-table\\default\\effects\\1"}),
                                                  M(161, {"a.gone", "hash-01/a/body.im"}), M(163)}));
    EXPECT_TRUE(Data().IsFileReferenced(Qub::PString("a.lamp"), Qub::PString("attachment")));
    // Destroying the containers takes their mesh away, and with it the only source of a.lamp.
    root_.reset();
    EXPECT_FALSE(Data().IsFileReferenced(Qub::PString("a.lamp"), Qub::PString("attachment")));
}

TEST_F(MeshTest, WithoutMeshServicesEveryMeshIsMissing) {
    // Without services the loader never gets a resource, so it follows the path of a missing mesh
    // and reports to the entry that owns it.
    SetMeshServices(nullptr);
    ASSERT_TRUE(LoadWithMesh("scenery", "body.im"));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(131, {"a/body.im"})}));
    EXPECT_TRUE(Data().GetMeshFailure());
}

// Both calls are made twice, and the counters must still read 1: a repeated registration or
// release must not reach the mesh services again.
TEST_F(MeshTest, TheMaterialPreloadRunsOncePerProcess) {
    Data().RegisterKestroBumpVertexType();
    Data().RegisterKestroBumpVertexType();
    EXPECT_EQ(meshes_.preloads, 1);
    Data().UnregisterKestroBumpVertexType();
    Data().UnregisterKestroBumpVertexType();
    EXPECT_EQ(meshes_.releases, 1);
}

}  // namespace
}  // namespace VeskLib
