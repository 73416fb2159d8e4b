/*
 * Checks mesh instances against small hand-made meshes: what they share with their definition, how
 * they answer rays and face queries, and what cloning, editing, skinning and lighting change. Most
 * tests get their object from the fixture's Instance helper, which leaves the resource in
 * resource_ so that the instance can be compared with the definition or with a second instance of
 * the same resource. The triangle tree is tested on a loaded chunk directly, against a plain loop
 * over its triangles.
 */
#include "mesh/kestro_indexed_mesh_instance.h"

#include "engine/vertex.h"
#include "mesh/kestro_dynamic_indexed_mesh_instance.h"
#include "mesh/mesh_test_fixture.h"
#include "mesh/triangle_tree.h"

namespace mesh_test {
namespace {

using Qub::ConstFaceDescriptor;
using Qub::Ray;
using Qub::Vector3;

// Two squares facing +z, at heights 0 and 2, the upper one two-sided.
Mesh TwoFloors() {
    Mesh mesh;
    mesh.chunks = {Square(4, 0), Square(4, 2)};
    mesh.chunks[1].twoSided = true;
    // The two names take different ways: "a.light" ends up as a child particle, "p.view" as a
    // reference point.
    mesh.attachments = {{"a.light", {1, 1, 1}}, {"p.view", {0, 0, 5}}};
    return mesh;
}

class InstanceTest : public MeshFixture {
protected:
    // Gives null when loading fails, which is why callers assert the result before using it. A
    // second call replaces the resource kept from the first.
    std::unique_ptr<KestroIndexedMeshInstance> Instance(const Mesh& mesh, const std::string& name = "m.im") {
        resource_ = Load(name, mesh);
        if (!resource_) return nullptr;
        return resource_->CreateMeshInstance();
    }
    // Keeps the mesh loaded for the length of the test, even after an instance has been destroyed.
    MeshRef resource_;
};

TEST_F(InstanceTest, AnInstanceSharesTheDefinitionAndHoldsItsResource) {
    auto instance = Instance(TwoFloors());
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->GetID(), 17);
    // Two squares of two triangles make four.
    EXPECT_EQ(instance->GetPrimitiveCount(), 4u);
    // The pointers are compared, not the contents: equality shows that the chunk was not copied.
    EXPECT_EQ(instance->GetChunks()[0], resource_->GetDefinition()->GetChunks()[0]);
    EXPECT_EQ(resource_->LockCount(), 2);  // the fixture's lock and the instance's
    EXPECT_NE(instance->FindByName(Qub::PString("a.light")), nullptr);
    EXPECT_EQ(instance->FindByName(Qub::PString("p.view")), nullptr);  // a reference point is no particle
    ASSERT_EQ(instance->GetReferencePoints().size(), 1u);
    EXPECT_EQ(instance->GetReferencePoints()[0].name, Qub::PString("p.view"));
    // Destroying the instance must give back its own lock and no more, so the count falls from 2
    // to 1.
    instance.reset();
    EXPECT_EQ(resource_->LockCount(), 1);
}

TEST_F(InstanceTest, TheRayTestFindsTheNearestTriangleInFrontOfTheRay) {
    auto instance = Instance(TwoFloors());
    ASSERT_TRUE(instance);
    // In a case, distance is the limit passed in and hitDistance the value expected afterwards; on
    // a miss the limit must come back unchanged, as with 2.5. From height 5 downwards the upper
    // floor is 3 away and the lower one 5, so chunk 1 wins. From height -1 upwards the lower
    // floor, 1 away, shows its back and is passed, and the two-sided upper floor is met at 3.
    struct Case {
        const char* what;
        Ray ray;
        float distance;
        bool hit;
        float hitDistance;
        uint32_t chunk;
    } cases[] = {
        {"down from above: the upper floor first", {{1, 1, 5}, {0, 0, -1}}, 100, true, 3, 1},
        {"down from between the floors", {{1, 1, 1}, {0, 0, -1}}, 100, true, 1, 0},
        {"up from between: the lower floor is behind", {{1, 1, 1}, {0, 0, 1}}, 100, true, 1, 1},
        {"up from below: the lower floor is one-sided", {{1, 1, -1}, {0, 0, 1}}, 100, true, 3, 1},
        {"farther than accepted", {{1, 1, 5}, {0, 0, -1}}, 2.5f, false, 2.5f, 0},
        {"beside the mesh", {{9, 9, 5}, {0, 0, -1}}, 100, false, 100, 0},
        {"away from the mesh", {{1, 1, 5}, {0, 0, 1}}, 100, false, 100, 0},
    };
    for (const Case& c : cases) {
        // The test writes to this argument, so each case starts from a fresh copy of its limit.
        float distance = c.distance;
        ConstFaceDescriptor face;
        EXPECT_EQ(instance->TestCollisionGeometry(c.ray, distance, face), c.hit) << c.what;
        EXPECT_FLOAT_EQ(distance, c.hitDistance) << c.what;
        // After a miss the descriptor names no face, so the chunk is compared for hits only.
        if (c.hit) {
            EXPECT_EQ(face.chunk, c.chunk) << c.what;
        }
    }
}

// The tree answers as the triangles tested one by one in order: the nearest
// face, the first of equally near ones (rays along the grid's edges tie).
TEST_F(InstanceTest, TheTriangleTreeAgreesWithEveryTriangleInTurn) {
    MeshRef r = Load("grid.im", Grid(2000, 2));
    ASSERT_TRUE(r);
    const Qub::GeometryChunk& chunk = *r->GetDefinition()->GetChunks()[1];
    TriangleTree tree(chunk);
    for (int i = 0; i < 400; ++i) {
        // The rays start from a 20 by 20 pattern above the grid and lean in x by one of three
        // amounts. For i = 47 the start is (8.5, 1.5, 5) and the direction (0.2, 0, -1) before it
        // is normalised; being odd, it is tested one-sided.
        Vector3 point{(i % 20) * 1.5f - 2, (i / 20) * 1.25f - 1, 5}, direction{0.1f * (i % 3), 0, -1};
        direction = direction.Normalised();
        float byTree = 100, byTurn = 100;
        uint32_t treeFace = 0, turnFace = 0;
        bool treeHit = tree.Intersect(point, direction, i % 2 == 0, byTree, treeFace);
        bool turnHit = false;
        Vector3 c[3];
        // RayTriangleIntersect accepts only hits below byTurn and then lowers it, so an equally
        // near later face does not displace the first. That is the tie rule the tree has to match.
        for (uint32_t f = 0; f < chunk.GetPrimitiveCount(); ++f)
            if (GetTriangleCorners(chunk, f, c) &&
                RayTriangleIntersect(c[0], c[1], c[2], i % 2 == 0, point, direction, byTurn)) {
                turnFace = f;
                turnHit = true;
            }
        ASSERT_EQ(treeHit, turnHit) << i;
        // The distances must be exactly equal, with no tolerance, so the tree has to reach the
        // same floating-point result as the single triangle test.
        EXPECT_EQ(byTree, byTurn) << i;
        EXPECT_EQ(treeFace, turnFace) << i;
    }
}

TEST_F(InstanceTest, TheRayTestReadsStripsAsStrips) {
    Mesh mesh;
    Chunk strip = Square(4);
    strip.primitive = 8;
    // The faces are (0, 1, 3) and then the window (1, 3, 2), which is odd and so turned to (1, 2,
    // 3). Without the turn it would face away from the ray and be missed.
    strip.indices = {0, 1, 3, 2};  // two triangles as a strip
    strip.faces = 2;
    mesh.chunks = {strip};
    auto instance = Instance(mesh);
    ASSERT_TRUE(instance);
    // (3, 3) lies in the strip's second triangle (1, 2, 3), which a list reading would not have.
    float distance = 100;
    ConstFaceDescriptor face;
    EXPECT_TRUE(instance->TestCollisionGeometry({{3, 3, 5}, {0, 0, -1}}, distance, face));
    EXPECT_EQ(face.face, 1u);
    Vector3 corner;
    // Corner 1 of face 1 is vertex 2, at (4, 4, 0); an unturned strip would give vertex 3 here.
    ASSERT_TRUE(instance->GetFaceVertex(corner, {instance.get(), 1, 0}, 1));
    EXPECT_EQ(corner, (Vector3{4, 4, 0}));  // odd faces turn: corner 1 is the fourth index
}

TEST_F(InstanceTest, AScaledInstanceTestsTheRayInMeshSpace) {
    auto instance = Instance(TwoFloors());
    ASSERT_TRUE(instance);
    // In mesh space the ray below starts at (1, 1, 5) and meets the upper floor after 3 units. The
    // reported distance must be turned back into the caller's units, which makes it 6.
    instance->SetScale({2, 2, 2});
    float distance = 100;
    ConstFaceDescriptor face;
    // The upper floor lies at height 4 now, a distance of 6 from (2, 2, 10).
    EXPECT_TRUE(instance->TestCollisionGeometry({{2, 2, 10}, {0, 0, -1}}, distance, face));
    EXPECT_FLOAT_EQ(distance, 6);
    EXPECT_EQ(instance->GetLocalVolume().extents, (Vector3{4, 4, 2}));
    // A zero component leaves no way back from the instance's space to mesh space, so the expected
    // answer is a miss, not a division by zero.
    instance->SetScale({0, 1, 1});
    distance = 100;
    EXPECT_FALSE(instance->TestCollisionGeometry({{1, 1, 5}, {0, 0, -1}}, distance, face));
}

TEST_F(InstanceTest, AClonedInstanceKeepsItsBoxAndValues) {
    auto instance = Instance(TwoFloors());
    ASSERT_TRUE(instance);
    // The value differs from the default of 1, so a clone that failed to copy it would be noticed.
    instance->SetOpacity(0.5f);
    std::unique_ptr<Qub::Particle> clone = instance->CreateInstance();
    auto* copy = dynamic_cast<KestroIndexedMeshInstance*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetBox(), instance->GetBox());
    EXPECT_EQ(copy->GetMipFactor(), instance->GetMipFactor());
    EXPECT_EQ(copy->GetOpacity(), 0.5f);
    // The attachment point is a child particle, so finding it shows that the children were copied
    // too.
    EXPECT_NE(copy->FindByName(Qub::PString("a.light")), nullptr);
    float distance = 100;
    ConstFaceDescriptor face;
    EXPECT_TRUE(copy->TestCollisionGeometry({{1, 1, 5}, {0, 0, -1}}, distance, face));
}

TEST_F(InstanceTest, AddingAChunkLeavesTheSharersAlone) {
    auto first = Instance(TwoFloors());
    ASSERT_TRUE(first);
    // A second instance of the same resource shares the arrays that the first is about to change.
    auto second = resource_->CreateMeshInstance();
    Qub::AutoReferenceArray<Qub::Material> materials = resource_->GetDefinition()->GetMaterials();
    // The chunk added is one the second instance already uses, so only the first instance's array
    // may grow; the counts below check both sharers.
    ASSERT_TRUE(first->AddChunk(second->GetChunks()[0], materials[0]));
    EXPECT_EQ(first->GetChunkCount(), 3u);
    EXPECT_EQ(second->GetChunkCount(), 2u);
    EXPECT_EQ(resource_->GetDefinition()->GetChunks().Size(), 2u);
    second->UnshareChunk(5);  // past the chunks: nothing
    EXPECT_EQ(second->GetChunks()[0], resource_->GetDefinition()->GetChunks()[0]);
    // A chunk made private replaces it in the instance's array only.
    const Qub::GeometryChunk* shared = second->GetChunks()[0];
    second->UnshareChunk(0);
    EXPECT_NE(second->GetChunks()[0], shared);
    EXPECT_EQ(resource_->GetDefinition()->GetChunks()[0], shared);
}

// The descriptors here are written as geometry, face, chunk: {instance, 1, 1} is the second
// triangle of the upper floor, hence the centre at height 2.
TEST_F(InstanceTest, FaceQueriesAnswerForTheirFace) {
    auto instance = Instance(TwoFloors());
    ASSERT_TRUE(instance);
    Vector3 out;
    EXPECT_TRUE(instance->GetFaceNormal(out, {instance.get(), 0, 0}));
    EXPECT_EQ(out, (Vector3{0, 0, 1}));
    EXPECT_TRUE(instance->GetFaceCentre(out, {instance.get(), 1, 1}));
    EXPECT_FLOAT_EQ(out.z, 2);
    EXPECT_FALSE(instance->GetFaceVertex(out, {instance.get(), 0, 7}, 0));  // a chunk past the instance's
    ConstFaceDescriptor neighbour;
    EXPECT_FALSE(instance->GetFaceNeighbour(neighbour, {instance.get(), 0, 0}, 0));  // no neighbour table
    // Materials are found by chunk, not by face: face 0 of chunk 1 has material 1.
    EXPECT_EQ(instance->GetFaceMaterial({instance.get(), 0, 1}), instance->GetMaterialArray()[1]);
}

// A skinned square: vertices 0 and 1 follow the root, 2 and 3 the arm.
Mesh SkinnedSquare(bool hardware) {
    Mesh mesh;
    mesh.maxWeights = 1;
    mesh.maxBones = hardware ? 2 : 99;  // more bones than the hardware takes: skinned in software
    mesh.chunks = {Square()};
    mesh.chunks[0].weights = 1;
    // An influence gives the bone's name, its parent, its position and, for chunk 0, entries of
    // vertex, weight and offset from the bone. Vertex 2 therefore rests at the arm's (0, 1, 0)
    // plus (1, 0, 0), which is (1, 1, 0).
    mesh.influences = {{"root", "", {0, 0, 0}, {{0, {{0, 1, {0, 0, 0}}, {1, 1, {1, 0, 0}}}}}},
                       {"arm", "root", {0, 1, 0}, {{0, {{2, 1, {1, 0, 0}}, {3, 1, {0, 0, 0}}}}}}};
    // The part before the slash names the bone that carries the point; the particle itself is
    // later found as "a.hand".
    mesh.attachments = {{"arm/a.hand", {0, 1, 0}}};
    return mesh;
}

TEST_F(InstanceTest, SoftwareSkinningMovesOnlyTheInstancesOwnVertices) {
    auto instance = Instance(SkinnedSquare(false));
    ASSERT_TRUE(instance);
    // A skinned mesh must come back as the dynamic kind of instance, with its own ID of 18 rather
    // than 17.
    auto* skinned = dynamic_cast<KestroDynamicIndexedMeshInstance*>(instance.get());
    ASSERT_NE(skinned, nullptr);
    EXPECT_EQ(skinned->GetID(), 18);
    // Made before the arm moves, so that vertices shared between the two instances would show up
    // as a change in this one.
    auto other = resource_->CreateMeshInstance();
    const Qub::GeometryChunk& shared = *resource_->GetDefinition()->GetChunks()[0];
    Vector3 before = shared.GetVector3Array(Qub::kItemPosition)[2];
    // The arm's particle in the instance's own skeleton moves up by 1.
    Qub::Particle* arm = skinned->FindByName(Qub::PString("arm"));
    ASSERT_NE(arm, nullptr);
    // The arm goes from height 1 to 2. With full weight on it, vertex 2 follows to (0, 2, 0) plus
    // (1, 0, 0), the (1, 2, 0) expected below.
    arm->SetPosition({0, 2, 0});
    skinned->UpdateSkin(skinned->GetChunkCount(), skinned->GetChunks(), 0, 0);
    Vector3 moved = skinned->GetChunks()[0]->GetVector3Array(Qub::kItemPosition)[2];
    EXPECT_EQ(moved, (Vector3{1, 2, 0}));
    EXPECT_EQ(shared.GetVector3Array(Qub::kItemPosition)[2], before);
    EXPECT_EQ(other->GetChunks()[0]->GetVector3Array(Qub::kItemPosition)[2], before);
    // The attachment point rides on its bone.
    Qub::Particle* hand = skinned->FindByName(Qub::PString("a.hand"));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->GetParent(), arm);
}

TEST_F(InstanceTest, HardwareSkinnedChunksPointAtTheirOwnInstancesBones) {
    auto instance = Instance(SkinnedSquare(true));
    ASSERT_TRUE(instance);
    auto* skinned = dynamic_cast<KestroDynamicIndexedMeshInstance*>(instance.get());
    ASSERT_NE(skinned, nullptr);
    const Qub::GeometryChunk& shared = *resource_->GetDefinition()->GetChunks()[0];
    const Qub::GeometryChunk& own = *skinned->GetChunks()[0];
    // Asserted rather than expected, because entry 1 is read straight after.
    ASSERT_EQ(own.GetInfluenceMatrices().size(), 2u);
    // The addresses are compared: the chunk must read the matrix inside this instance's bone, so
    // that moving the bone needs no copying into the chunk.
    EXPECT_EQ(own.GetInfluenceMatrices()[1].matrix, &skinned->GetBones()[1].transform);
    // The definition's chunk belongs to no single instance, so its matrix pointers must stay null.
    for (const Qub::GeometryChunk::Influence& influence : shared.GetInfluenceMatrices())
        EXPECT_EQ(influence.matrix, nullptr);
    // A clone reads the clone's bones.
    std::unique_ptr<Qub::Particle> clone = skinned->CreateInstance();
    auto* copy = dynamic_cast<KestroDynamicIndexedMeshInstance*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // Had the pointers been copied as they were, the clone would move with the original's bones
    // and be left pointing at freed memory once the original was gone.
    EXPECT_EQ(copy->GetChunks()[0]->GetInfluenceMatrices()[1].matrix, &copy->GetBones()[1].transform);
    ASSERT_NE(copy->GetBones()[1].particle, nullptr);
    // The clone's bone must be tied to a particle of its own skeleton, so that posing one instance
    // does not pose the other.
    EXPECT_NE(copy->GetBones()[1].particle, skinned->GetBones()[1].particle);
}

TEST_F(InstanceTest, LightingIsWorkedOutWhenAskedOrForced) {
    auto instance = Instance(TwoFloors());
    ASSERT_TRUE(instance);
    Qub::Display& display = *kernel_->GetDisplay();
    Qub::Viewport viewport;
    // One light is enough to tell a fresh calculation, which leaves one light in the display's
    // state, from none.
    instance->AddLight(Qub::DisplayLight());
    Qub::Matrix4 moved = Qub::Matrix4::Translation(1, 2, 3);
    instance->UpdateLighting(display, viewport, moved, false);  // the flag starts set
    EXPECT_FALSE(instance->GetUpdateLighting());
    EXPECT_EQ(display.GetLightingState().lights.size(), 1u);
    // The state is emptied so that the next call reveals itself: it stays empty if the cleared
    // flag is respected, and only the forced call after it fills it again.
    display.SetLightingState({});
    instance->UpdateLighting(display, viewport, moved, false);
    EXPECT_TRUE(display.GetLightingState().lights.empty());
    instance->UpdateLighting(display, viewport, moved, true);
    EXPECT_EQ(display.GetLightingState().lights.size(), 1u);
}

}  // namespace
}  // namespace mesh_test
