/*
 * Builds small fan meshes with hand-made step lists, loads them as progressive mesh files and
 * checks what their instances show as the detail changes. Fan and FanSteps give the sound input;
 * the tests use it as it is or spoil a value of it, then hand the written bytes to the fixture,
 * which loads them under a fresh name and makes an instance. The loaded resource stays in the
 * fixture, so a test can compare an instance with the definition it came from.
 */
#include "mesh/kestro_progressive_mesh_definition.h"
#include "mesh/kestro_progressive_mesh_instance.h"
#include "mesh/mesh_test_fixture.h"

namespace mesh_test {
namespace {

// A fan of ten triangles around vertex 0 whose last six come one step
// each: step s (1 to 6) adds vertex s + 5 and the face (0, s + 4, s + 5).
// Undone, step s also moves the corner of the face before it, which held
// the vertex it removes, back to that face's own corner.
Mesh Fan() {
    Chunk c;
    c.vertices.push_back({0, 0, 0, 0, 0});
    for (int i = 0; i < 11; ++i) c.vertices.push_back({std::cos(i * 0.3f), std::sin(i * 0.3f), 0, 1, 0});
    // Face f fills positions 3f to 3f + 2, so the last one, f = 9, puts (0, 10, 11) at 27 to 29:
    // thirty indices over twelve vertices.
    for (uint16_t f = 0; f < 10; ++f) c.indices.insert(c.indices.end(), {0, static_cast<uint16_t>(f + 1), static_cast<uint16_t>(f + 2)});
    Mesh mesh;
    mesh.chunks = {c};
    return mesh;
}

std::vector<Step> FanSteps() {
    std::vector<Step> steps = {{{0, {{0, 0, 0, {}}}}}};  // step 0: the coarsest mesh, kept
    // With steps 1 to k applied the mesh has 4 + k faces and 6 + k vertices: 10 and 12 for k = 6,
    // 4 and 6 for k = 0.
    for (uint32_t s = 1; s <= 6; ++s) steps.push_back({{0, {{1, 1, 0, {}}}}});
    // Undoing step 6 moves index 3 * 9 + 2 (vertex 11) down by one.
    steps[6][0].changes[0].indexDelta = 1;
    steps[6][0].changes[0].positions = {29};
    return steps;
}

class ProgressiveTest : public MeshFixture {
protected:
    // Gives null when the file does not load. The cast is unchecked, so the tests compare GetID
    // where the kind of instance matters; a second call replaces resource_.
    std::unique_ptr<KestroProgressiveMeshInstance> Instance(const std::string& bytes) {
        resource_ = Load("fan" + std::to_string(count_++) + ".pm", bytes);
        if (!resource_) return nullptr;
        std::unique_ptr<KestroIndexedMeshInstance> made = resource_->CreateMeshInstance();
        return std::unique_ptr<KestroProgressiveMeshInstance>(static_cast<KestroProgressiveMeshInstance*>(made.release()));
    }
    // Copies just the indices in use, so comparing two results also compares their counts.
    std::vector<uint16_t> Indices(const KestroIndexedMeshInstance& instance) const {
        const Qub::GeometryChunk& chunk = *instance.GetChunks()[0];
        return {chunk.GetIndexArray(), chunk.GetIndexArray() + chunk.GetIndexCount()};
    }
    MeshRef resource_;
    int count_ = 0;
};

TEST_F(ProgressiveTest, TheInstanceShowsTheFacesItsDetailAsksFor) {
    std::unique_ptr<KestroProgressiveMeshInstance> instance = Instance(WriteProgressiveMesh(Fan(), FanSteps()));
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->GetID(), 19);
    const auto& definition = static_cast<const KestroProgressiveMeshDefinition&>(*resource_->GetDefinition());
    EXPECT_EQ(definition.GetFullFaceTotal(), 10u);
    EXPECT_EQ(definition.GetName(), Qub::PString(std::string("fan0.pm")));
    EXPECT_EQ(instance->GetPrimitiveCount(), 10u);
    std::vector<uint16_t> full = Indices(*instance);
    struct Case {
        float detail;
        uint32_t faces;
    } cases[] = {{0.5f, 5}, {0.75f, 8}, {0.0f, 4}, {0.46f, 5}, {1.0f, 10}};
    // The order takes one instance down, up, down and up again. Of ten faces, 0.75 is 7.5 and
    // shows 8, 0.46 is 4.6 and shows 5, and 0 stops at the 4 faces that step 0 keeps.
    for (const Case& c : cases) {
        instance->SetDetail(c.detail);
        EXPECT_EQ(instance->GetPrimitiveCount(), c.faces) << c.detail;
        EXPECT_EQ(instance->GetFaceCount(), c.faces) << c.detail;
        EXPECT_EQ(instance->GetChunks()[0]->GetIndexCount(), 3 * c.faces) << c.detail;
    }
    // Every step undone and applied again: the indices are as they were.
    EXPECT_EQ(Indices(*instance), full);
    // Five faces means steps 6 to 2 are undone, each taking one vertex: 12 - 5 = 7.
    instance->SetDetail(0.5f);
    EXPECT_EQ(instance->GetChunks()[0]->GetVertexCount(), 7u);
    EXPECT_FALSE(instance->AddChunk(instance->GetChunks()[0], instance->GetMaterialArray()[0]));
}

TEST_F(ProgressiveTest, InstancesAndClonesKeepTheirOwnDetail) {
    std::string bytes = WriteProgressiveMesh(Fan(), FanSteps());
    std::unique_ptr<KestroProgressiveMeshInstance> first = Instance(bytes);
    ASSERT_TRUE(first);
    std::unique_ptr<KestroIndexedMeshInstance> second = resource_->CreateMeshInstance();
    first->SetDetail(0.0f);
    EXPECT_EQ(second->GetPrimitiveCount(), 10u);
    // By now the first instance has undone step 6, which edits position 29; the 11 still here
    // shows that the edit went into its own array.
    EXPECT_EQ(resource_->GetDefinition()->GetChunks()[0]->GetIndexArray()[29], 11);
    std::unique_ptr<Qub::Particle> made = first->CreateInstance();
    auto& clone = static_cast<KestroProgressiveMeshInstance&>(*made);
    EXPECT_EQ(clone.GetPrimitiveCount(), 4u);
    clone.SetDetail(1.0f);
    EXPECT_EQ(clone.GetPrimitiveCount(), 10u);
    EXPECT_EQ(first->GetPrimitiveCount(), 4u);
}

TEST_F(ProgressiveTest, StepListsThatDoNotHoldTogetherFailTheFile) {
    auto with = [](auto change) {
        std::vector<Step> steps = FanSteps();
        change(steps);
        return WriteProgressiveMesh(Fan(), steps);
    };
    // The fan has one chunk and thirty indices, so chunk 1 and position 30 are the first values
    // out of range. Undoing steps 6 to 2 leaves 5 faces and 7 vertices, fewer than the 7 or 20
    // that step 1 would then take.
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"sound", WriteProgressiveMesh(Fan(), FanSteps()), true},
        {"no steps at all", WriteIndexedMesh(Fan()), true},
        {"version 100", WriteProgressiveMesh(Fan(), FanSteps(), 100), false},
        {"a chunk past the mesh's", with([](std::vector<Step>& s) { s[3][0].chunk = 1; }), false},
        {"an index position past the indices", with([](std::vector<Step>& s) { s[2][0].changes[0].positions = {30}; }), false},
        {"more faces taken away than there are", with([](std::vector<Step>& s) { s[1][0].changes[0].faceDelta = 7; }), false},
        {"more vertices taken away than there are", with([](std::vector<Step>& s) { s[1][0].changes[0].vertexDelta = 20; }), false},
    };
    for (const Case& c : cases) EXPECT_EQ(static_cast<bool>(Instance(c.bytes)), c.loads) << c.what;
    // Counts that do not add up: the step claims more chunk changes than follow.
    std::string bytes = WriteProgressiveMesh(Fan(), FanSteps());
    bytes[bytes.size() - 4] = 9;
    EXPECT_FALSE(Instance(bytes));
}

TEST_F(ProgressiveTest, ASkinnedProgressiveMeshMovesItsOwnPositions) {
    Mesh mesh = Fan();
    mesh.maxWeights = 1;
    mesh.maxBones = 1;
    mesh.chunks[0].weights = 1;
    // The one bone sits at the origin and holds vertex 1 of chunk 0 with full weight at (1, 0, 0),
    // the place Fan gives that vertex (cos 0, sin 0).
    mesh.influences = {{"root", "", {0, 0, 0}, {{0, {{1, 1, {1, 0, 0}}}}}}};
    std::unique_ptr<KestroProgressiveMeshInstance> instance = Instance(WriteProgressiveMesh(mesh, FanSteps()));
    ASSERT_TRUE(instance);
    auto& skinned = static_cast<KestroDynamicProgressiveMeshInstance&>(*instance);
    EXPECT_EQ(skinned.GetID(), 20);
    skinned.UpdateSkin(skinned.GetChunkCount(), skinned.GetChunks(), 0, 0);
    EXPECT_NE(skinned.GetChunks()[0]->GetVertexArray(0), resource_->GetDefinition()->GetChunks()[0]->GetVertexArray(0));
    skinned.SetDetail(0.5f);
    EXPECT_EQ(skinned.GetPrimitiveCount(), 5u);
}

}  // namespace
}  // namespace mesh_test
