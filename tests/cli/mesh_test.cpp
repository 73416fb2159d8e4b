// Meshes checked by the program: validate, commit and install of assets
// whose mesh files are written byte by byte in the tests (the layout of
// docs/formats.md), sound, skinned, damaged, and naming what they lack.
#include <gtest/gtest.h>

#include <string>

#include "mesh/mesh_test_support.h"
#include "program_runner.h"

namespace {

using mesh_test::Mesh;

const char kOk[] = "OK (0 Errors, 0 Warnings)\n";
const char kFolder[] = "local/hash-65/Shed";

// A 1 x 1 TGA, the image a texture description names.
std::string Tga() {
    std::string b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0x20};
    return b + std::string(3, '\x7F');
}

// A square with one textured material and an attachment point.
Mesh StaticMesh() {
    Mesh mesh;
    mesh.chunks = {mesh_test::Square(2)};
    mesh.chunks[0].textures = {{0, "wood.texture"}};
    mesh.attachments = {{"a.light", {1, 1, 1}}};
    return mesh;
}

// Two squares moved by two bones, a hand on the arm.
Mesh SkinnedMesh() {
    Mesh mesh = StaticMesh();
    mesh.maxWeights = 2;
    mesh.maxBones = 2;
    mesh.chunks.push_back(mesh_test::Square(1, 1));
    for (mesh_test::Chunk& c : mesh.chunks) c.weights = 2;
    mesh.influences = {{"root", "", {0, 0, 0}, {{0, {{0, 0.5f}, {1, 1}}}}},
                       {"arm", "root", {0, 1, 0}, {{0, {{0, 0.5f}}}, {1, {{2, 1}}}}}};
    mesh.attachments.push_back({"arm/a.hand", {0, 1, 0}});
    return mesh;
}

// A mesh table of the mesh and a lamp on the attachment point of it.
std::string DefaultTable(const std::string& attachment = "a.light") {
    return "mesh-table\n{\n  default\n  {\n    mesh \"body.im\"\n    auto-create 1\n  }\n"
           "  lamp\n  {\n    mesh \"body.im\"\n    att \"" + attachment + "\"\n    att-parent \"default\"\n  }\n}\n";
}

std::string SingleTable(const std::string& mesh = "body.im") {
    return "mesh-table\n{\n  default\n  {\n    mesh \"" + mesh + "\"\n    auto-create 1\n  }\n}\n";
}

// A Shed in the folder with its mesh table, its mesh file and the wood texture.
void WriteShedFolder(const TempInstallation& inst, const std::string& folder, const std::string& kuid,
                     const std::string& meshBytes, const std::string& table, const std::string& build = "3") {
    inst.WriteFile(folder + "/config.txt",
                   "kuid " + kuid + "\nusername \"Shed\"\nkind \"scenery\"\nkestro-build " + build +
                       "\ncategory-class \"BIN\"\ncategory-region \"GB\"\ndescription \"A shed\"\n" + table);
    inst.WriteFile(folder + "/body.im", meshBytes);
    inst.WriteFile(folder + "/wood.texture.txt", "Primary=wood.tga\n");
    inst.WriteFile(folder + "/wood.tga", Tga());
}

class MeshChecks : public ::testing::Test {
protected:
    // The Shed <kuid:100:1> in its folder.
    void WriteShed(const std::string& meshBytes, const std::string& table = DefaultTable(),
                   const std::string& build = "3") const {
        WriteShedFolder(inst_, kFolder, "<kuid:100:1>", meshBytes, table, build);
    }
    ProgramResult Validate() const { return inst_.Run({"validate", "<kuid:100:1>"}); }

    TempInstallation inst_;
};

TEST_F(MeshChecks, SoundMeshesHaveNoFindings) {
    for (const Mesh& mesh : {StaticMesh(), SkinnedMesh()}) {
        WriteShed(mesh_test::WriteIndexedMesh(mesh));
        ProgramResult r = Validate();
        EXPECT_EQ(r.out, kOk) << mesh.influences.size();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 0);
    }
}

TEST_F(MeshChecks, ADamagedMeshCannotBeLoaded) {
    std::string good = mesh_test::WriteIndexedMesh(SkinnedMesh());
    std::string lying = good;
    size_t vertices = lying.find("GEOM") + 20;
    lying.replace(vertices, 4, "\xFF\xFF\xFF\x0F", 4);
    for (const std::string& bytes : {good.substr(0, good.size() / 2), lying, std::string("ZOBH")}) {
        WriteShed(bytes, SingleTable());
        ProgramResult r = Validate();
        EXPECT_EQ(r.out, "- <kuid:100:1> : Mesh 'Shed/body.im' cannot be loaded\nOK (1 Errors, 0 Warnings)\n");
        EXPECT_EQ(r.exitCode, 0);
    }
}

TEST_F(MeshChecks, AMissingMaterialTextureIsReported) {
    Mesh mesh = StaticMesh();
    mesh.chunks[0].textures = {{0, "stone.texture"}};
    WriteShed(mesh_test::WriteIndexedMesh(mesh), SingleTable());
    ProgramResult r = Validate();
    EXPECT_EQ(r.out,
              "- <kuid:100:1> : Texture 'stone.texture' of the mesh 'hash-65/Shed/body.im' could not be loaded\n"
              "OK (1 Errors, 0 Warnings)\n");
}

TEST_F(MeshChecks, AttachmentPointsOfTheConfigurationAreLookedForInTheMesh) {
    WriteShed(mesh_test::WriteIndexedMesh(SkinnedMesh()), DefaultTable("a.hand"));
    EXPECT_EQ(Validate().out, kOk);
    WriteShed(mesh_test::WriteIndexedMesh(SkinnedMesh()), DefaultTable("a.nowhere"));
    EXPECT_EQ(Validate().out,
              "- <kuid:100:1> : Attachment 'a.nowhere' of 'lamp' is not in the mesh 'hash-65/Shed/body.im'\n"
              "OK (1 Errors, 0 Warnings)\n");
}

TEST_F(MeshChecks, AnAnimationOfTheMeshMustBeThere) {
    std::string table = "mesh-table\n{\n  default\n  {\n    mesh \"body.im\"\n    anim \"walk.kin\"\n  }\n}\n";
    WriteShed(mesh_test::WriteIndexedMesh(SkinnedMesh()), table);
    EXPECT_EQ(Validate().out,
              "- <kuid:100:1> : Animation 'hash-65/Shed/walk.kin' cannot be loaded\nOK (1 Errors, 0 Warnings)\n");
    inst_.WriteFile(std::string(kFolder) + "/walk.kin", "an animation");
    EXPECT_EQ(Validate().out, kOk);
}

TEST_F(MeshChecks, AProgressiveMeshIsOnlyObsolete) {
    WriteShed(mesh_test::WriteIndexedMesh(StaticMesh()), SingleTable("body.pm"), "2.8");
    inst_.WriteFile(std::string(kFolder) + "/body.pm", "an old progressive mesh");
    EXPECT_EQ(Validate().out, "! <kuid:100:1> : Progressive meshes (.pm) are obsolete\nOK (0 Errors, 1 Warnings)\n");
}

// The faulty letter is the last of the status letters.
TEST_F(MeshChecks, CommitAndInstallStoreWhetherTheMeshIsSound) {
    for (bool sound : {true, false}) {
        TempInstallation from;
        std::string bytes = mesh_test::WriteIndexedMesh(StaticMesh());
        if (!sound) bytes.resize(bytes.size() - 8);
        WriteShedFolder(from, "incoming/Shed", "<kuid:100:1>", bytes, SingleTable());
        ASSERT_EQ(from.Run({"installfrompath", from.Root() + "/incoming"}).exitCode, 0);
        ASSERT_EQ(from.Run({"commit", "<kuid:100:1>"}).exitCode, 0);
        std::string status = from.Run({"status", "<kuid:100:1>"}).out;
        EXPECT_EQ(status.substr(0, 31), sound ? "+ <kuid:100:1> : eIadLme : SY;S" : "+ <kuid:100:1> : eIadLmE : SY;S");

        ASSERT_EQ(from.Run({"createcdp", from.Root() + "/shed.cdp", "<kuid:100:1>"}).exitCode, 0);
        TempInstallation to;
        ASSERT_EQ(to.Run({"installcdp", from.Root() + "/shed.cdp"}).exitCode, 0);
        EXPECT_EQ(to.Run({"status", "<kuid:100:1>"}).out.substr(0, 31), status.substr(0, 31)) << sound;
    }
}

// The status letters of the asset, as `status` prints them.
std::string StatusLetters(const TempInstallation& inst, const std::string& kuid) {
    std::string out = inst.Run({"status", kuid}).out;
    size_t at = out.find(" : ");
    return at == std::string::npos ? out : out.substr(at + 3, 7);
}

// Every road that stores a verdict on a committed asset agrees with validate:
// the scan that finds the folder, a commit of an edit, a repair of the
// changed folder, and an install elsewhere. The asset's folders carry
// capitals (its own "Shed", its hash folder "hash-0A"), so the check finds
// the mesh by names that ignore case, in folders that the commit has just
// swapped.
TEST_F(MeshChecks, EveryRoadStoresWhatValidateFinds) {
    const std::string kuid = "<kuid:100:110>";
    for (bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "sound mesh" : "broken mesh");
        TempInstallation from;
        std::string bytes = mesh_test::WriteIndexedMesh(StaticMesh());
        if (!sound) bytes.resize(bytes.size() - 8);
        WriteShedFolder(from, "local/hash-0A/Shed", kuid, bytes, SingleTable());
        const std::string letters = sound ? "eIadLme" : "eIadLmE";
        const std::string verdict = sound ? kOk : "OK (1 Errors, 0 Warnings)\n";
        auto validated = [&](const TempInstallation& inst) {
            std::string out = inst.Run({"validate", kuid}).out;
            size_t summary = out.rfind("OK (");
            return summary == std::string::npos ? out : out.substr(summary);
        };

        EXPECT_EQ(StatusLetters(from, kuid), letters) << "scan";
        EXPECT_EQ(validated(from), verdict) << "scan";
        ASSERT_EQ(from.Run({"edit", kuid}).exitCode, 0);
        ASSERT_EQ(from.Run({"commit", kuid}).exitCode, 0);
        EXPECT_EQ(StatusLetters(from, kuid), letters) << "commit";
        EXPECT_EQ(validated(from), verdict) << "commit";
        // A repair judges again only a folder that changed.
        from.WriteFile("local/hash-0A/Shed/notes.txt", "repainted");
        ASSERT_EQ(from.Run({"repairdatabase"}).exitCode, 0);
        EXPECT_EQ(StatusLetters(from, kuid), letters) << "repair";

        ASSERT_EQ(from.Run({"createcdp", from.Root() + "/shed.cdp", kuid}).exitCode, 0);
        TempInstallation to;
        ASSERT_EQ(to.Run({"installcdp", from.Root() + "/shed.cdp"}).exitCode, 0);
        EXPECT_EQ(StatusLetters(to, kuid), letters) << "install";
        EXPECT_EQ(validated(to), verdict) << "install";
    }
}

// LOD meshes: a valid file, the level checks in their order, the kinds they
// spare, and text descriptions with each of their results.
class LODMeshChecks : public MeshChecks {
protected:
    // The Shed (or a bogey) with a mesh table naming the mesh file.
    void WriteAsset(const std::string& mesh, const std::string& kind = "scenery") const {
        std::string head = kind == "bogey" ? "category-class \"ZB\"\n" : "category-class \"BIN\"\n";
        inst_.WriteFile(std::string(kFolder) + "/config.txt",
                        "kuid <kuid:100:1>\nusername \"Shed\"\nkind \"" + kind + "\"\nkestro-build 3\n" + head +
                            "category-region \"GB\"\ndescription \"A shed\"\n" + SingleTable(mesh));
    }
    void WriteMesh(const std::string& name, const std::string& bytes) const {
        inst_.WriteFile(std::string(kFolder) + "/" + name, bytes);
    }
};

// Two levels whose coarsest still has 300 faces.
mesh_test::LODMesh SoundLOD() {
    mesh_test::LODMesh mesh;
    mesh.levels = {{0, {mesh_test::GridChunk(600)}}, {80, {mesh_test::GridChunk(300)}}};
    mesh.attachments = {{"a.light", {1, 1, 1}}};
    return mesh;
}

TEST_F(LODMeshChecks, ASoundLODMeshHasNoFindings) {
    WriteAsset("body.lm");
    WriteMesh("body.lm", mesh_test::WriteLODMesh(SoundLOD()));
    ProgramResult r = Validate();
    EXPECT_EQ(r.out, kOk);
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(LODMeshChecks, TheLevelChecksWarnInTheirOrderExceptForSparedKinds) {
    mesh_test::LODMesh mesh;
    mesh.levels = {{0, {mesh_test::Square()}}};
    WriteMesh("body.lm", mesh_test::WriteLODMesh(mesh));
    WriteAsset("body.lm");
    // The message path loses as many characters as the asset's path has,
    // which leaves the slash before the file name.
    EXPECT_EQ(Validate().out,
              "! <kuid:100:1> : LOD mesh '/body.lm' has neither attachment points nor animations\n"
              "! <kuid:100:1> : LOD mesh '/body.lm' has only one level\n"
              "! <kuid:100:1> : The last level of the LOD mesh '/body.lm' has fewer than 300 primitives\n"
              "OK (0 Errors, 3 Warnings)\n");
    WriteAsset("body.lm", "bogey");
    EXPECT_EQ(Validate().out, kOk);
}

// The levels chosen by name (a small collision level) are neither counted nor checked.
TEST_F(LODMeshChecks, TheChecksLookAtTheLevelsChosenByDistance) {
    mesh_test::LODMesh mesh = SoundLOD();
    mesh.levels = {mesh.levels[0], {-1, {mesh_test::Square()}}};
    mesh.named = {{1, "collision"}};
    WriteMesh("body.lm", mesh_test::WriteLODMesh(mesh));
    WriteAsset("body.lm");
    EXPECT_EQ(Validate().out, "! <kuid:100:1> : LOD mesh '/body.lm' has only one level\nOK (0 Errors, 1 Warnings)\n");
}

TEST_F(LODMeshChecks, ADamagedLODMeshCannotBeLoaded) {
    WriteAsset("body.lm");
    std::string good = mesh_test::WriteLODMesh(SoundLOD());
    for (const std::string& bytes : {good.substr(0, good.size() / 2), std::string("ZOBH\x04\0\0\0LODM", 12)}) {
        WriteMesh("body.lm", bytes);
        ProgramResult r = Validate();
        EXPECT_EQ(r.out, "- <kuid:100:1> : Mesh 'Shed/body.lm' cannot be loaded\nOK (1 Errors, 0 Warnings)\n");
        EXPECT_EQ(r.exitCode, 0);
    }
}

TEST_F(LODMeshChecks, TextDescriptionsGiveTheirResults) {
    Mesh high = StaticMesh(), low = StaticMesh(), bare = StaticMesh();
    low.chunks = {mesh_test::Square(1)};
    bare.attachments.clear();
    WriteMesh("high.im", mesh_test::WriteIndexedMesh(high));
    WriteMesh("low.im", mesh_test::WriteIndexedMesh(low));
    WriteMesh("bare.im", mesh_test::WriteIndexedMesh(bare));
    WriteAsset("body.lm.txt");
    auto item = [](const std::string& label, const std::string& level, const std::string& file) {
        return "  " + label + "\n  {\n    level " + level + "\n    name \"" + file + "\"\n  }\n";
    };
    auto text = [](const std::string& items, const std::string& version = "1.00") {
        return "version " + version + "\ncalcpoint \"NEAR\"\nmesh\n{\n" + items + "}\n";
    };
    const std::string two = item("near", "0", "high.im") + item("far", "60", "low.im");
    const std::string failed = "- <kuid:100:1> : Mesh 'Shed/body.lm' cannot be loaded\nOK (1 Errors, 0 Warnings)\n";
    struct Case {
        const char* what;
        std::string text;
        std::string out;
    } cases[] = {
        {"two members", text(two), kOk},
        {"a named level too", text(two + item("col", "\"Collision\"", "low.im")), kOk},
        {"equal distances", text(item("a", "10", "high.im") + item("b", "10.0", "low.im")), failed},
        {"only named items", text(item("a", "\"top\"", "high.im")), failed},
        {"wrong version", text(two, "1.5"), failed},
        {"a missing member", text(item("a", "0", "high.im") + item("b", "60", "gone.im")), failed},
        {"members with different attachment counts", text(item("a", "0", "high.im") + item("b", "60", "bare.im")), failed},
        {"an empty named value", text(two + item("col", "\"\"", "low.im")), failed},
    };
    for (const Case& c : cases) {
        WriteMesh("body.lm.txt", c.text);
        ProgramResult r = Validate();
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.exitCode, 0) << c.what;
    }
    // Named as "body.lm", the description stands in for the file and is checked.
    WriteMesh("body.lm.txt", text(two));
    WriteAsset("body.lm");
    EXPECT_EQ(Validate().out,
              "! <kuid:100:1> : The last level of the LOD mesh '/body.lm' has fewer than 300 primitives\n"
              "OK (0 Errors, 1 Warnings)\n");
}

// A level given as an indexed mesh text description is read as its mesh file
// would be; a damaged description fails the mesh once.
TEST_F(LODMeshChecks, TextMembersAreReadAndADamagedOneCannotBeLoaded) {
    Mesh low = StaticMesh();
    low.chunks = {mesh_test::Square(1)};
    const std::string high = mesh_test::WriteIndexedMeshText(StaticMesh());
    WriteMesh("high.imtxt", high);
    WriteMesh("low.im", mesh_test::WriteIndexedMesh(low));
    WriteMesh("body.lm.txt", "version 1.00\nmesh\n{\n  near\n  {\n    level 0\n    name \"high.imtxt\"\n  }\n"
                             "  far\n  {\n    level 60\n    name \"low.im\"\n  }\n}\n");
    WriteAsset("body.lm.txt");
    ProgramResult r = Validate();
    EXPECT_EQ(r.out, kOk);
    EXPECT_EQ(r.exitCode, 0);

    std::string damaged = high;
    size_t indices = damaged.find("0 2 3");
    ASSERT_NE(indices, std::string::npos);
    damaged.replace(indices, 5, "0 2 4");  // an index past the square's four vertices
    WriteMesh("high.imtxt", damaged);
    r = Validate();
    EXPECT_EQ(r.out, "- <kuid:100:1> : Mesh 'Shed/body.lm' cannot be loaded\nOK (1 Errors, 0 Warnings)\n");
    EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
