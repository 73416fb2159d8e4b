/*
 * Drives LOD mesh instances from end to end: a small mesh is written to a file, loaded as a
 * resource and instanced, then culled from chosen eye distances and drawn. Cull settles the draw
 * level and the cut-off state, so each draw or skin step here follows a cull. The current level is
 * separate state, moved by SetLODLevel and not by distance. The distance steps of a test run in
 * order on one instance, because the state left by one step decides the next inside the offset
 * band.
 */
#include "mesh/kestro_indexed_mesh_lod_instance.h"

#include "engine/display.h"
#include "mesh/mesh_test_fixture.h"

namespace mesh_test {
namespace {

// Three distance levels (8, 4 and 2 faces) switching at 50 and 100, with a
// culled attachment.
LODMesh ThreeLevels() {
    LODMesh mesh;
    mesh.levels = {{0, {GridChunk(8)}}, {50, {GridChunk(4)}}, {100, {Square(1)}}};
    // The ":cull" suffix puts an attachment on the instance's cull list and is not part of its
    // name there: the light is found later as "a.light". The door has no suffix and stays off the
    // list.
    mesh.attachments = {{"a.light:cull", {0, 0, 0}}, {"a.door", {1, 0, 0}}};
    return mesh;
}

class LODInstanceTest : public MeshFixture {
protected:
    // The mesh loaded and an instance of it.
    std::unique_ptr<KestroIndexedMeshLODInstance> Instance(const LODMesh& mesh) {
        // The counter gives each mesh a file name of its own ("lod0.lm", "lod1.lm"), so a second
        // mesh in one test is not confused with the first. resource_ then refers to the latest
        // mesh only.
        resource_ = Load("lod" + std::to_string(count_++) + ".lm", WriteLODMesh(mesh));
        if (!resource_) return nullptr;
        std::unique_ptr<KestroIndexedMeshInstance> made = resource_->CreateMeshInstance();
        // The cast is unchecked, so the mesh must be one that loads as a LOD mesh. Ownership
        // passes from one pointer to the other through release.
        return std::unique_ptr<KestroIndexedMeshLODInstance>(static_cast<KestroIndexedMeshLODInstance*>(made.release()));
    }
    // Culls the instance from an eye at that distance along x; true when it is to be drawn.
    bool CullFrom(KestroIndexedMeshLODInstance& instance, float distance) {
        // Each cull gets a new frame number, starting at 1, which the skinning test also passes on
        // to UpdateLODSkin; 0 would mean no particular frame there.
        Qub::ViewPoint view(++frame_, {distance, 0, 0});
        instance.Cull(view, Qub::Matrix4::Translation(0, 0, 0));
        return !view.Entries().empty();
    }
    MeshRef resource_;
    int count_ = 0;
    uint32_t frame_ = 0;
};

TEST_F(LODInstanceTest, TheCollisionLevelOrElseTheCoarsestDistanceLevelIsCurrent) {
    std::unique_ptr<KestroIndexedMeshLODInstance> plain = Instance(ThreeLevels());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetID(), 21);
    // Without a "collision" level the coarsest distance level is current: index 2, whose square
    // has 2 faces.
    EXPECT_EQ(plain->GetCurrentLevel(), 2u);
    EXPECT_EQ(plain->GetPrimitiveCount(), 2u);
    plain->SetLODLevel(0);
    EXPECT_EQ(plain->GetPrimitiveCount(), 8u);
    plain->SetLODLevel(3);  // past the levels: nothing changes
    EXPECT_EQ(plain->GetCurrentLevel(), 0u);

    LODMesh named = ThreeLevels();
    // The distance of -1 keeps this level out of the distance selection; it is reached by its
    // index 3, which the next line names "collision".
    named.levels.push_back({-1, {Square(5)}});
    named.named = {{3, "collision"}};
    std::unique_ptr<KestroIndexedMeshLODInstance> withCollision = Instance(named);
    ASSERT_TRUE(withCollision);
    EXPECT_EQ(withCollision->GetCurrentLevel(), 3u);
    EXPECT_EQ(withCollision->FindNamedLevel(Qub::PString("collision")), 3);
    // The chunk and material are valid ones, so the refusal comes from the LOD instance itself and
    // not from bad arguments.
    EXPECT_FALSE(withCollision->AddChunk(withCollision->GetChunks()[0], withCollision->GetMaterialArray()[0]));
}

TEST_F(LODInstanceTest, TheDistanceSelectsTheLevelAcrossTheOffsetBand) {
    LODMesh mesh = ThreeLevels();
    // With an offset of 5 a switch at 50 happens above 55 going out and below 45 coming back, so
    // an eye hovering near 50 does not flip the level.
    mesh.offset = 5;
    std::unique_ptr<KestroIndexedMeshLODInstance> instance = Instance(mesh);
    ASSERT_TRUE(instance);
    struct Step {
        float distance;
        // In order: 52 stays at level 0 (not past 55), 56 goes to 1, 48 stays at 1 (not under 45)
        // and 44 returns to 0. Around 100 the band is 95 to 105, so 103 keeps level 2 and 94 drops
        // to 1. Reordering the steps changes the expected levels.
        uint32_t level;
    } steps[] = {{10, 0}, {52, 0}, {56, 1}, {48, 1}, {44, 0}, {500, 2}, {103, 2}, {94, 1}};
    for (const Step& step : steps) {
        ASSERT_TRUE(CullFrom(*instance, step.distance));
        EXPECT_EQ(instance->GetDrawLevel(), step.level) << step.distance;
    }
    // Drawing takes the drawn level, whatever level is current.
    Qub::Display& display = *kernel_->GetDisplay();
    // Clears earlier draws so that the count below is that of this one call. The last cull, at 94,
    // left draw level 1 while the current level is still 2, which tells the two apart.
    display.ClearDraws();
    Qub::Viewport viewport;
    Qub::Matrix4 matrix;
    instance->RenderChunksDirect(display, viewport, matrix, false);
    ASSERT_EQ(display.Draws().size(), 1u);
    EXPECT_EQ(display.Draws()[0].chunk, instance->GetLevel(1).chunks[0]);
}

TEST_F(LODInstanceTest, CutOffsHideTheInstanceAndItsListedAttachmentsBeyondThem) {
    LODMesh mesh = ThreeLevels();
    mesh.renderCutOff = 200;
    mesh.attachmentCutOff = 30;
    mesh.calcPoint = 1;  // the nearest point: the distance less the radius
    std::unique_ptr<KestroIndexedMeshLODInstance> instance = Instance(mesh);
    ASSERT_TRUE(instance);
    ASSERT_EQ(instance->GetCullAttachments().size(), 1u);
    Qub::Particle& light = *instance->GetCullAttachments()[0];
    EXPECT_EQ(light.GetName(), Qub::PString("a.light"));
    // Reads the flag afresh at each call, as every cull may change it.
    auto shown = [&] { return (light.GetFlags() & Qub::Particle::kFlagShown) != 0; };
    EXPECT_TRUE(CullFrom(*instance, 20));
    EXPECT_TRUE(shown());
    // At 150 the instance is past the attachment cut-off of 30 but within the render cut-off of
    // 200: the light goes while the mesh is still drawn.
    EXPECT_TRUE(CullFrom(*instance, 150));
    EXPECT_FALSE(shown());
    EXPECT_FALSE(CullFrom(*instance, 300));

    // A cut-off of 0 never cuts; no opacity draws nothing.
    std::unique_ptr<KestroIndexedMeshLODInstance> always = Instance(ThreeLevels());
    EXPECT_TRUE(CullFrom(*always, 1e6f));
    always->SetOpacity(0);
    EXPECT_FALSE(CullFrom(*always, 10));
}

TEST_F(LODInstanceTest, EachLevelIsRelitWhenItIsDrawn) {
    std::unique_ptr<KestroIndexedMeshLODInstance> instance = Instance(ThreeLevels());
    ASSERT_TRUE(instance);
    instance->SetUpdateLighting(true);
    EXPECT_EQ(instance->GetPendingLightingCount(), 3u);
    ASSERT_TRUE(CullFrom(*instance, 10));
    Qub::Viewport viewport;
    Qub::Matrix4 matrix;
    instance->Render(*kernel_->GetDisplay(), viewport, matrix);
    // Drawing from 10 relights level 0 alone, so 3 pending levels become 2 and the instance's own
    // update flag has to stay set.
    EXPECT_EQ(instance->GetPendingLightingCount(), 2u);
    EXPECT_TRUE(instance->GetUpdateLighting());
    // Relights the two distance levels still pending, without force; the instance's flag clears
    // once the count reaches 0.
    instance->UpdateAllLevelLighting(*kernel_->GetDisplay(), viewport, matrix, true, false);
    EXPECT_EQ(instance->GetPendingLightingCount(), 0u);
    EXPECT_FALSE(instance->GetUpdateLighting());
}

TEST_F(LODInstanceTest, AcloneKeepsItsCutOffsAndItsCurrentLevel) {
    LODMesh mesh = ThreeLevels();
    mesh.renderCutOff = 200;
    mesh.attachmentCutOff = 30;
    std::unique_ptr<KestroIndexedMeshLODInstance> instance = Instance(mesh);
    ASSERT_TRUE(instance);
    // Level 1 differs from the default of 2, so the clone can only match by copying the level, not
    // by choosing it again.
    instance->SetLODLevel(1);
    std::unique_ptr<Qub::Particle> made = instance->CreateInstance();
    auto& clone = static_cast<KestroIndexedMeshLODInstance&>(*made);
    EXPECT_EQ(clone.GetID(), 21);
    EXPECT_EQ(clone.GetCurrentLevel(), 1u);
    EXPECT_EQ(clone.GetPrimitiveCount(), 4u);
    EXPECT_EQ(clone.GetRenderCutOff(), 200.0f);
    EXPECT_EQ(clone.GetAttachmentCutOff(), 30.0f);
    ASSERT_EQ(clone.GetCullAttachments().size(), 1u);
    EXPECT_NE(clone.GetCullAttachments()[0], instance->GetCullAttachments()[0]);  // the clone's own
    EXPECT_EQ(clone.GetChunks()[0], instance->GetLevel(1).chunks[0]);  // shared until changed
}

// A chunk named after a bone is carried by that bone, in a clone by the clone's.
TEST_F(LODInstanceTest, ChunksRideOnTheBonesOfTheirOwnSkeleton) {
    Mesh member;
    member.chunks = {Square(1)};
    member.chunks[0].name = "arm";
    member.skeleton = {{"root", {0, 0, 0}, {{"arm", {0, 1, 0}}}}};
    // The member mesh must be on disk before the LOD text that names it is loaded.
    Write("rig.im", WriteIndexedMesh(member));
    resource_ = Load("rig.lm.txt", "version 1.00\nmesh\n{\n  a\n  {\n    level 0\n    name \"rig.im\"\n  }\n}\n");
    ASSERT_TRUE(resource_);
    std::unique_ptr<KestroIndexedMeshInstance> made = resource_->CreateMeshInstance();
    auto& instance = static_cast<KestroIndexedMeshLODInstance&>(*made);
    ASSERT_EQ(instance.GetLevel(0).chunkBones.size(), 1u);
    Qub::Particle* arm = instance.GetLevel(0).chunkBones[0];
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm, instance.FindByName(Qub::PString("arm")));
    std::unique_ptr<Qub::Particle> copy = instance.CreateInstance();
    auto& clone = static_cast<KestroIndexedMeshLODInstance&>(*copy);
    // The clone's chunk must follow the clone's own arm; a pointer kept from the source would move
    // it with the wrong skeleton.
    EXPECT_EQ(clone.GetLevel(0).chunkBones[0], clone.FindByName(Qub::PString("arm")));
    EXPECT_NE(clone.GetLevel(0).chunkBones[0], arm);
}

TEST_F(LODInstanceTest, ASkinnedInstanceStopsSkinningBeyondTheAnimationCutOff) {
    LODMesh mesh;
    Chunk a = Square(1), b = Square(1);
    a.weights = b.weights = 1;
    mesh.levels = {{0, {a}, 1, 2}, {50, {b}, 1, 2}};
    mesh.bones = {{"root", ""}, {"b.arm", "root"}};
    // One influence list per bone, in the order of the bones; at level 1 the second bone
    // influences nothing.
    mesh.levels[0].influences = {{{0, {{0, 1}}}}, {{0, {{1, 1}}}}};
    mesh.levels[1].influences = {{{0, {{0, 1}}}}, {}};
    mesh.animationCutOff = 80;
    mesh.offset = 5;
    std::unique_ptr<KestroIndexedMeshLODInstance> made = Instance(mesh);
    ASSERT_TRUE(made);
    auto& instance = static_cast<KestroDynamicIndexedMeshLODInstance&>(*made);
    // Id 22 marks the skinned class, as against 21 for the plain one.
    EXPECT_EQ(instance.GetID(), 22);
    // Its chunks are its own: the definition's never take its bone matrices.
    const auto& definition = static_cast<const KestroIndexedMeshLODDefinition&>(*resource_->GetDefinition());
    for (uint32_t level = 0; level < 2; ++level)
        EXPECT_NE(instance.GetLevel(level).chunks[0], (*definition.GetLevels())[level].chunks[0]) << level;
    struct Step {
        float distance;
        // The cut-off of 80 has the same band of 5: 83 still animates (not past 85), 90 stops, 78
        // stays stopped (not under 75) and 70 starts again.
        bool animating;
    } steps[] = {{10, true}, {83, true}, {90, false}, {78, false}, {70, true}};
    for (const Step& step : steps) {
        ASSERT_TRUE(CullFrom(instance, step.distance));
        instance.UpdateLODSkin(frame_);
        EXPECT_EQ(instance.IsAnimating(), step.animating) << step.distance;
    }
}

}  // namespace
}  // namespace mesh_test
