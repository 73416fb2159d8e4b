/*
 * Round-trips LOD meshes through their writer and checks what a write leaves on disk. A mesh or
 * text description is loaded through the fixture, its definition is saved into the fixture's
 * folder, and the saved bytes are loaded again; the Expect functions then compare both
 * definitions, descending through bones, levels, chunks and materials. Other tests make the write
 * fail or give it no levels, and look at the result code and the folder. The Expect functions are
 * void and guard later indexing with ASSERT, so a failed ASSERT leaves only the function it stands
 * in and the caller goes on.
 */
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/file.h"
#include "engine/vertex.h"
#include "mesh/kestro_indexed_mesh_lod_definition.h"
#include "mesh/mesh_test_fixture.h"

namespace mesh_test {
namespace {

// A mesh with all the parts the file holds: three levels (one named only),
// a shared material, a bone table with skin per level, attachments (one culled).
LODMesh Full() {
    LODMesh mesh;
    mesh.calcPoint = 2;
    mesh.offset = 1.5f;
    mesh.multiplier = 2;
    mesh.animationCutOff = 30;
    mesh.renderCutOff = 700;
    mesh.attachmentCutOff = 80;
    Chunk fine = GridChunk(40), coarse = Square(3, 1);
    fine.weights = coarse.weights = 2;
    fine.name = "arm";
    fine.textures = {{0, "wood.texture"}};
    coarse.material = "coarse.m.onetex";
    Chunk col = Square(1, 9);
    col.material = "col.m.onetex";
    mesh.levels = {{0, {fine, coarse}, 2, 2}, {60, {coarse}, 1, 1}, {-1, {col}}};
    // The outer list runs over the bones, the next over chunk groups, the innermost over vertex,
    // weight and offset. Vertex 0 of chunk 0 is split between both bones, 0.25 + 0.75 = 1, while
    // vertex 5 hangs on the first bone alone; the second bone also reaches into chunk 1.
    mesh.levels[0].influences = {{{0, {{0, 0.25f, {1, 2, 3}}, {5, 1}}}}, {{0, {{0, 0.75f}}}, {1, {{2, 1}}}}};
    // The second bone moves nothing at this level but keeps an empty entry, because position in
    // the list ties an entry to its bone.
    mesh.levels[1].influences = {{{0, {{1, 1}}}}, {}};
    mesh.bones = {{"root", "", {0, 0, 0}}, {"arm", "root", {0, 1, 0}}};
    // The numbers are positions in mesh.levels: 2 is the entry with distance -1, which is reached
    // by its name.
    mesh.named = {{2, "collision", 1}, {0, "Close", 0}};
    mesh.attachments = {{"a.light", {1, 2, 3}}, {"a.flag:Cull", {0, 1, 0}}};
    mesh.emissive[0] = 2;
    mesh.emissive[1] = 4;
    mesh.emissive[2] = 6;
    return mesh;
}

// T picks the accessor at compile time, so it must match the type the item is stored as. The loop
// runs to a's vertex count and indexes b with it, hence the caller checks first that the counts
// agree.
template <typename T>
void ExpectItemsEqual(const Qub::GeometryChunk& a, const Qub::GeometryChunk& b, int item, const char* what) {
    for (uint32_t v = 0; v < a.GetVertexCount(); ++v) {
        if constexpr (std::is_same_v<T, Qub::Vector3>)
            EXPECT_EQ(a.GetVector3Array(item)[v], b.GetVector3Array(item)[v]) << what << " " << v;
        else
            EXPECT_EQ(a.GetVector2Array(item)[v], b.GetVector2Array(item)[v]) << what << " " << v;
    }
}

// Both counts that bound a later walk, vertices and indices, are asserted; the others only need to
// be reported. Of the influence matrices just the number is compared.
void ExpectChunksEqual(const Qub::GeometryChunk& a, const Qub::GeometryChunk& b) {
    EXPECT_EQ(a.GetPrimitiveType(), b.GetPrimitiveType());
    ASSERT_EQ(a.GetVertexCount(), b.GetVertexCount());
    EXPECT_EQ(a.GetPrimitiveCount(), b.GetPrimitiveCount());
    ASSERT_EQ(a.GetIndexCount(), b.GetIndexCount());
    EXPECT_EQ(a.GetChunkParameter(), b.GetChunkParameter());
    // std::equal gets no end for b's indices, so it relies on the index counts asserted above.
    EXPECT_TRUE(std::equal(a.GetIndexArray(), a.GetIndexArray() + a.GetIndexCount(), b.GetIndexArray()));
    ExpectItemsEqual<Qub::Vector3>(a, b, Qub::kItemPosition, "position");
    ExpectItemsEqual<Qub::Vector3>(a, b, Qub::kItemNormal, "normal");
    ExpectItemsEqual<Qub::Vector2>(a, b, Qub::kItemTexCoord0, "texture coordinate");
    EXPECT_EQ(a.GetInfluenceMatrices().size(), b.GetInfluenceMatrices().size());
}

void ExpectSkeletonsEqual(const Qub::Particle& a, const Qub::Particle& b) {
    EXPECT_EQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetPosition(), b.GetPosition());
    Qub::Quaternion x = a.GetOrientation(), y = b.GetOrientation();
    // q and -q are the same rotation, so the absolute dot product is compared with 1: (0,0,0,1)
    // against (0,0,0,-1) gives -1, and fabs makes it a match.
    EXPECT_NEAR(std::fabs(x.x * y.x + x.y * y.y + x.z * y.z + x.w * y.w), 1.0f, 1e-6f);
    ASSERT_EQ(a.GetChildren().size(), b.GetChildren().size());
    // Children are paired by position, so a skeleton whose siblings come back in another order
    // fails.
    for (size_t i = 0; i < a.GetChildren().size(); ++i) ExpectSkeletonsEqual(*a.GetChildren()[i], *b.GetChildren()[i]);
}

void ExpectMaterialsEqual(const Qub::Material& a, const Qub::Material& b) {
    EXPECT_EQ(a.GetRequestName(), b.GetRequestName());
    EXPECT_TRUE(a.Equals(b));  // type, colours, power, value, flags, textures and properties
    EXPECT_EQ(a.GetDisplayMaterial(), b.GetDisplayMaterial());
}

// The bounds are derived alike only when both were read from files: a
// description takes its largest member's, a file its coarsest level's.
void ExpectDefinitionsEqual(const KestroIndexedMeshLODDefinition& a, const KestroIndexedMeshLODDefinition& b,
                            bool boundsAlike = true) {
    // EXPECT_EQ on floats allows no tolerance: an offset of 1.5 must come back as exactly 1.5.
    EXPECT_EQ(a.GetDistances(), b.GetDistances());
    EXPECT_EQ(a.GetCalcPoint(), b.GetCalcPoint());
    EXPECT_EQ(a.GetOffset(), b.GetOffset());
    EXPECT_EQ(a.GetMultiplier(), b.GetMultiplier());
    EXPECT_EQ(a.GetAnimationCutOff(), b.GetAnimationCutOff());
    EXPECT_EQ(a.GetRenderCutOff(), b.GetRenderCutOff());
    EXPECT_EQ(a.GetAttachmentCutOff(), b.GetAttachmentCutOff());
    EXPECT_EQ(a.GetMeshPosition(), b.GetMeshPosition());
    EXPECT_EQ(a.GetMeshOrientation(), b.GetMeshOrientation());
    if (boundsAlike) {
        EXPECT_EQ(a.GetBoundsMin(), b.GetBoundsMin());
        EXPECT_EQ(a.GetBoundsMax(), b.GetBoundsMax());
        EXPECT_EQ(a.GetOrientedBox(), b.GetOrientedBox());
    }
    EXPECT_EQ(a.GetCullAttachments(), b.GetCullAttachments());
    ASSERT_EQ(a.GetAttachments().size(), b.GetAttachments().size());
    for (size_t i = 0; i < a.GetAttachments().size(); ++i) {
        EXPECT_EQ(a.GetAttachments()[i].name, b.GetAttachments()[i].name);
        EXPECT_EQ(a.GetAttachments()[i].orientation, b.GetAttachments()[i].orientation);
        EXPECT_EQ(a.GetAttachments()[i].position, b.GetAttachments()[i].position);
    }
    // Comparing whether each pointer is set lets two absent lists pass and stops before one absent
    // list is dereferenced.
    ASSERT_EQ(a.GetNamedLevels() != nullptr, b.GetNamedLevels() != nullptr);
    if (a.GetNamedLevels()) {
        ASSERT_EQ(a.GetNamedLevels()->size(), b.GetNamedLevels()->size());
        for (size_t i = 0; i < a.GetNamedLevels()->size(); ++i) {
            const NamedLevel &x = (*a.GetNamedLevels())[i], &y = (*b.GetNamedLevels())[i];
            EXPECT_EQ(x.name, y.name);
            EXPECT_EQ(x.level, y.level);
            EXPECT_EQ(x.animated, y.animated);
        }
    }
    ASSERT_EQ(a.GetInfluences().size(), b.GetInfluences().size());
    for (size_t i = 0; i < a.GetInfluences().size(); ++i) {
        EXPECT_EQ(a.GetInfluences()[i].name, b.GetInfluences()[i].name);
        EXPECT_EQ(a.GetInfluences()[i].parentName, b.GetInfluences()[i].parentName);
        EXPECT_EQ(a.GetInfluences()[i].position, b.GetInfluences()[i].position);
        EXPECT_EQ(a.GetInfluences()[i].orientation, b.GetInfluences()[i].orientation);
        // The bone sets have no length check of their own; they are indexed by influence, so each
        // definition must hold one list for every influence.
        ASSERT_EQ(a.GetBoneSets()[i].size(), b.GetBoneSets()[i].size());
        for (size_t l = 0; l < a.GetBoneSets()[i].size(); ++l) {
            const InfluenceSet &x = a.GetBoneSets()[i][l], &y = b.GetBoneSets()[i][l];
            ASSERT_EQ(x.size(), y.size());
            for (size_t g = 0; g < x.size(); ++g) {
                EXPECT_EQ(x[g].chunk, y[g].chunk);
                ASSERT_EQ(x[g].entries.size(), y[g].entries.size());
                for (size_t e = 0; e < x[g].entries.size(); ++e) {
                    EXPECT_EQ(x[g].entries[e].vertex, y[g].entries[e].vertex);
                    EXPECT_EQ(x[g].entries[e].weight, y[g].entries[e].weight);
                    EXPECT_EQ(x[g].entries[e].offset, y[g].entries[e].offset);
                }
            }
        }
    }
    ASSERT_EQ(a.GetRootBone() != nullptr, b.GetRootBone() != nullptr);
    if (a.GetRootBone()) ExpectSkeletonsEqual(*a.GetRootBone(), *b.GetRootBone());
    ASSERT_EQ(a.GetLevelCount(), b.GetLevelCount());
    for (uint32_t l = 0; l < a.GetLevelCount(); ++l) {
        const LODLevel &x = (*a.GetLevels())[l], &y = (*b.GetLevels())[l];
        // The chunk count bounds the walk over chunks and materials below; the failing level's
        // number goes into the message.
        ASSERT_EQ(x.chunkCount, y.chunkCount) << l;
        EXPECT_EQ(x.vertexTotal, y.vertexTotal);
        EXPECT_EQ(x.faceTotal, y.faceTotal);
        EXPECT_EQ(x.hardwareSkinned, y.hardwareSkinned);
        EXPECT_EQ(x.chunkNames, y.chunkNames);
        for (uint32_t c = 0; c < x.chunkCount; ++c) {
            ExpectChunksEqual(*x.chunks[c], *y.chunks[c]);
            ExpectMaterialsEqual(*x.materials[c], *y.materials[c]);
        }
    }
}

class LODWriterTest : public MeshFixture {
protected:
    // The cast is unchecked, so r must hold a mesh that was loaded as a LOD mesh.
    const KestroIndexedMeshLODDefinition& Definition(const MeshRef& r) const {
        return static_cast<const KestroIndexedMeshLODDefinition&>(*r->GetDefinition());
    }
    std::string Path(const std::string& name) const { return subst_->Folder() + "/" + name; }
    // Read in binary, so that zero bytes and line ends arrive unchanged; a file that cannot be
    // opened gives an empty string.
    std::string Contents(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(LODWriterTest, AWrittenFileReadsBackFieldForField) {
    // Full() names wood.texture in its fine chunk, so the texture's description is put in place
    // before the load that looks for it.
    Write("shed/wood.texture.txt", "Primary=wood.tga\n");
    MeshRef read = Load("shed/body.lm", WriteLODMesh(Full()));
    ASSERT_TRUE(read);
    ASSERT_EQ(Definition(read).SaveFile(Path("shed/copy.lm")), kMeshOk);
    MeshRef back = Load("shed/copy.lm", Contents("shed/copy.lm"));
    ASSERT_TRUE(back);
    ExpectDefinitionsEqual(Definition(read), Definition(back));
    // Culled attachments go out with their marker; a named-only level with distance -1.
    std::string bytes = Contents("shed/copy.lm");
    EXPECT_NE(bytes.find("a.flag:Cull"), std::string::npos);
    // The version starts eight bytes after the start of the tag: four for GEOM itself and four
    // more behind it. 0xC9 is 12 * 16 + 9 = 201, lowest byte first. The length 4 is given because
    // the string holds zeros, at which a plain literal would end.
    EXPECT_EQ(bytes.substr(bytes.find("GEOM") + 8, 4), std::string("\xC9\0\0\0", 4));  // version 201
}

TEST_F(LODWriterTest, ADescriptionWrittenAsAFileReadsBackTheSame) {
    // Without a skin, the members' skeleton goes out bone by bone (RBOT).
    Mesh member;
    member.chunks = {Square(2)};
    member.attachments = {{"a.x", {0, 0, 0}}};
    // The tree has both depth (root, arm, hand) and siblings (arm, leg), so a writer that lost
    // either the parent links or the order of children would be caught.
    member.skeleton = {{"root", {0, 0, 1}, {{"arm", {0, 2, 0}, {{"hand", {1, 0, 0}}}}, {"leg", {0, -1, 0}}}}};
    Write("m/hi.im", WriteIndexedMesh(member));
    // Only the chunk is replaced; the second member keeps the attachment and skeleton of the
    // first. Both members are written before the description that names them is loaded.
    member.chunks = {Square(1)};
    member.chunks[0].material = "low.m.onetex";
    Write("m/lo.im", WriteIndexedMesh(member));
    MeshRef text = Load("m/body.lm.txt", "version 1.00\nmesh\n{\n  a\n  {\n    level 0\n    name \"hi.im\"\n  }\n"
                                         "  b\n  {\n    level 25\n    name \"lo.im\"\n  }\n}\n");
    ASSERT_TRUE(text);
    ASSERT_EQ(Definition(text).SaveFile(Path("m/body.lm")), kMeshOk);
    MeshRef back = Load("m/body.lm", Contents("m/body.lm"));
    ASSERT_TRUE(back);
    ExpectDefinitionsEqual(Definition(text), Definition(back), false);
}

// The file size limit makes the writes past it fail, as a full disk would.
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops, since by default SIGXFSZ ends the process;
    // once ignored, the write returns an error instead. The limit holds for the whole process, so
    // other files written during this object's life are bound by it too.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard one stays, which lets the destructor raise the
        // soft limit again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order, so that the old signal action is not back while the low limit still
    // holds.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(LODWriterTest, AFailedWriteLeavesTheOldFileAndNothingBeside) {
    LODMesh big = Full();
    // The saved file has to pass the limit of 16 * 1024 = 16384 bytes set below; a mesh that
    // fitted would save without error and prove nothing.
    big.levels[0].chunks[0] = GridChunk(4000);
    MeshRef read = Load("big.lm", WriteLODMesh(big));
    ASSERT_TRUE(read);
    Write("old.lm", "the old file");
    {
        // The limit lives in its own block because loading and preparing files must happen before
        // it, and the checks after it.
        FileSizeLimit limit(16 * 1024);
        EXPECT_NE(Definition(read).SaveFile(Path("old.lm")), kMeshOk);
    }
    EXPECT_EQ(Contents("old.lm"), "the old file");
    size_t files = 0;
    // Each regular file adds 1, so a partly written file left under whatever name would make the
    // count 3.
    for (const auto& entry : std::filesystem::directory_iterator(subst_->Folder())) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);  // big.lm and old.lm

    // On /dev/full opening succeeds and writing fails for lack of space. The result is checked
    // while the file is still open, so WriteFile itself must report the error and not leave it to
    // the closing.
    Qub::File full;
    ASSERT_TRUE(full.Open("/dev/full", Qub::File::kCreate));
    EXPECT_NE(Definition(read).WriteFile(full), kMeshOk);
}

// Having nothing to write has its own result code, and not even an empty file may appear under the
// name.
TEST_F(LODWriterTest, ADefinitionWithoutLevelsWritesNothing) {
    KestroIndexedMeshLODDefinition empty{MeshOptions()};
    EXPECT_EQ(empty.SaveFile(Path("none.lm")), kMeshNothingToWrite);
    EXPECT_FALSE(std::filesystem::exists(Path("none.lm")));
}

}  // namespace
}  // namespace mesh_test
