/*
 * Checks how the rust age stored on a chunk decides the way a KestroGlossRustMaterial draws it.
 * The fixture builds one material with known colours, a sky texture and one light; a test turns
 * the reflection on with Reflect, makes chunks with Aged, renders them and reads the recorded
 * draws back from the test display. In the cases here the reflection strength follows amount * (1
 * - 2 * age), and a chunk whose strength is almost nothing is drawn with states 2 and 3 instead of
 * 0 and 1. Reflect has to come before rendering, because without a reflection texture nothing is
 * drawn.
 */
#include "material/kestro_gloss_rust_material.h"

#include "material/material_properties.h"
#include "material/material_test_support.h"

namespace Qub {
namespace {

class KestroGlossRustMaterialTest : public MaterialTest {
protected:
    void SetUp() override {
        material_ = Create<KestroGlossRustMaterial>("kglossrust");
        ASSERT_TRUE(material_);
        // The look helpers below index states 0 to 3, so a different count has to stop the test
        // here.
        ASSERT_EQ(material_->GetStateCount(), 4u);
        material_->SetAmbientColor({0.5f, 0.5f, 1, 1});
        material_->SetSpecularColor({0.8f, 0.8f, 0.8f, 1});
        // The rust stage colour expected below comes from these numbers: global ambient plus the
        // light's 0.25 is (0.5, 0.75, 0.75), and times the material's ambient (0.5, 0.5, 1) that
        // gives (0.25, 0.375, 0.75).
        display().SetGlobalAmbient({0.25f, 0.5f, 0.5f, 1});
        lights_.lights.push_back(Light(DisplayLight::kSpot, {1, 1, 1, 1}, {0.25f, 0.25f, 0.25f, 0}));
    }
    // The amount scales the reflection: at age 0.49 an amount of 1 gives strength 0.02, and 0.5
    // gives 0.01.
    void Reflect(float amount) { material_->SetTexture(ReflectiveMaterial::kReflectionSlot, sky_.Get(), amount); }
    AutoReference<GeometryChunk> Aged(float age) {
        AutoReference<GeometryChunk> chunk = Triangle(*material_);
        chunk->SetChunkProperty(RustAgeProperty(), age);
        return chunk;
    }
    // Which look a draw had: the states on stages 0 and 1.
    bool ReflectionLook(const DrawRecord& draw) const {
        // States are compared by pointer, so a look is recognised by which of the material's own
        // state objects were applied, not by equal contents.
        return draw.state.stages[0].operation == material_->GetState(0) &&
               draw.state.stages[1].operation == material_->GetState(1);
    }
    bool RustLook(const DrawRecord& draw) const {
        return draw.state.stages[0].operation == material_->GetState(2) &&
               draw.state.stages[1].operation == material_->GetState(3);
    }

    AutoReference<KestroGlossRustMaterial> material_;
    // Exists from construction but is not on the material until Reflect puts it there; one test
    // depends on that.
    AutoReference<Texture> sky_ = NewTexture("sky.texture");
    LightList lights_;
};

TEST_F(KestroGlossRustMaterialTest, RustAgeChoosesTheLookAndItsColours) {
    struct Case {
        float age;
        bool rust;
        Colour stageColour;
        float specularScale;
    } cases[] = {
        {0, false, {1, 1, 1, 1}, 1},
        {0.25f, false, {0.5f, 0.5f, 0.5f, 0.5f}, 1},
        {0.499f, true, {0.25f, 0.375f, 0.75f, 0}, 1},  // strength 0.002: already rust, still clear
        {0.5f, true, {0.25f, 0.375f, 0.75f, 0}, 1},
        {0.75f, true, {0.25f, 0.375f, 0.75f, 0.5f}, 0.75f},
    };
    Reflect(1);
    for (const Case& c : cases) {
        // Earlier cases' draws must go first, or the size check fails and index 0 is an old draw.
        display().ClearDraws();
        AutoReference<GeometryChunk> chunk = Aged(c.age);
        material_->RenderChunk(display(), &viewport_, *chunk, &lights_, Matrix4::Identity());
        ASSERT_EQ(Draws().size(), 1u) << c.age;
        const DrawRecord& draw = Draws()[0];
        EXPECT_EQ(RustLook(draw), c.rust) << c.age;
        EXPECT_EQ(ReflectionLook(draw), !c.rust) << c.age;
        for (int stage : {0, 1}) {
            const Colour& colour = draw.state.stages[stage].constant;
            EXPECT_NEAR(colour.r, c.stageColour.r, 1e-5f) << c.age;
            EXPECT_NEAR(colour.g, c.stageColour.g, 1e-5f) << c.age;
            EXPECT_NEAR(colour.b, c.stageColour.b, 1e-5f) << c.age;
            EXPECT_NEAR(colour.a, c.stageColour.a, 1e-5f) << c.age;
        }
        EXPECT_FLOAT_EQ(draw.lighting.specular.r, 0.8f * c.specularScale) << c.age;
        // The draw is lit with white ambient in both looks, although the material's ambient is
        // (0.5, 0.5, 1). The two checks on the material below make sure that colours replaced for
        // a draw are back afterwards.
        EXPECT_EQ(draw.lighting.ambient, (Colour{1, 1, 1, 1}));
        EXPECT_EQ(draw.state.stages[1].texture, sky_.Get());
        EXPECT_EQ(material_->GetAmbientColor(), (Colour{0.5f, 0.5f, 1, 1}));
        EXPECT_EQ(material_->GetSpecularColor(), (Colour{0.8f, 0.8f, 0.8f, 1}));
    }
}

TEST_F(KestroGlossRustMaterialTest, SeveralChunksAreDrawnInAReflectionPassThenARustPass) {
    Reflect(0.5f);
    // Strengths 0.01, 0.001 and 0: the one in between is too faint to reflect
    // and not yet rusty, and takes the rust look as it does when drawn alone.
    AutoReference<GeometryChunk> shiny = Aged(0.49f), between = Aged(0.499f), rusty = Aged(0.5f);
    // The shiny chunk is passed last on purpose: seeing it drawn first proves that the passes, not
    // the caller's order, decide. Within the rust pass the caller's order is kept, rusty before
    // between.
    GeometryChunk* chunks[] = {rusty.Get(), between.Get(), shiny.Get()};
    const LightList* lists[] = {&lights_, &lights_, &lights_};
    Matrix4 worlds[] = {Matrix4::Identity(), Matrix4::Identity(), Matrix4::Identity()};
    material_->RenderNumChunks(display(), &viewport_, chunks, lists, worlds, 3);
    ASSERT_EQ(Draws().size(), 3u);
    EXPECT_EQ(Draws()[0].chunk, shiny.Get());
    EXPECT_TRUE(ReflectionLook(Draws()[0]));
    EXPECT_EQ(Draws()[1].chunk, rusty.Get());
    EXPECT_EQ(Draws()[2].chunk, between.Get());
    for (const DrawRecord& draw : {Draws()[1], Draws()[2]}) {
        EXPECT_TRUE(RustLook(draw));
        // At age 0.499 the alpha formula would give 2 * (0.499 - 0.5) = -0.002, so the exact 0
        // also shows that alpha does not go below zero.
        EXPECT_EQ(draw.state.stages[0].constant.a, 0);
        EXPECT_FLOAT_EQ(draw.lighting.specular.r, 0.8f);
    }
    EXPECT_EQ(material_->GetAmbientColor(), (Colour{0.5f, 0.5f, 1, 1}));
    EXPECT_EQ(material_->GetSpecularColor(), (Colour{0.8f, 0.8f, 0.8f, 1}));

    // Drawing the in-between chunk alone must give the same look as in the batch, so both render
    // paths have to agree on the threshold.
    display().ClearDraws();
    material_->RenderChunk(display(), &viewport_, *between, &lights_, Matrix4::Identity());
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_TRUE(RustLook(Draws()[0]));
}

// With amount 0 even age 0 has strength 0, so the rust look is chosen for lack of reflection and
// not for age. The young chunk still keeps its full specular; only the old one is dimmed, to 0.6.
TEST_F(KestroGlossRustMaterialTest, WithoutReflectionEveryChunkIsDrawnRusty) {
    Reflect(0);
    AutoReference<GeometryChunk> young = Aged(0), old = Aged(0.75f);
    GeometryChunk* chunks[] = {young.Get(), old.Get()};
    const LightList* lists[] = {&lights_, &lights_};
    Matrix4 worlds[] = {Matrix4::Identity(), Matrix4::Identity()};
    material_->RenderNumChunks(display(), &viewport_, chunks, lists, worlds, 2);
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Draws()[0].chunk, young.Get());
    EXPECT_TRUE(RustLook(Draws()[0]));
    EXPECT_FLOAT_EQ(Draws()[0].lighting.specular.r, 0.8f);
    EXPECT_EQ(Draws()[1].chunk, old.Get());
    EXPECT_TRUE(RustLook(Draws()[1]));
    EXPECT_FLOAT_EQ(Draws()[1].lighting.specular.r, 0.8f * 0.75f);
}

// Reflect is deliberately not called. All three render entry points must draw nothing and also
// leave the display in its default state, so none may bind state and then return early.
TEST_F(KestroGlossRustMaterialTest, WithoutAReflectionTextureNothingIsDrawn) {
    AutoReference<GeometryChunk> chunk = Aged(0);
    GeometryChunk* chunks[] = {chunk.Get()};
    const LightList* lists[] = {&lights_};
    Matrix4 worlds[] = {Matrix4::Identity()};
    material_->RenderChunk(display(), &viewport_, *chunk, &lights_, Matrix4::Identity());
    material_->RenderNumChunks(display(), &viewport_, chunks, lists, worlds, 1);
    material_->RenderPrimitives(display(), &viewport_, *chunk, &lights_, Matrix4::Identity(),
                                {3, chunk->GetIndexArray(), 1, 3});
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(display().State(), DisplayState());
}

TEST_F(KestroGlossRustMaterialTest, WithTwoStatesTheRustLookHasNone) {
    TextureStageState* states[] = {material_->GetState(0), material_->GetState(1)};
    // Borrows the first two states of the fixture's material, which has no part in the draw. Age
    // 0.9 asks for states 2 and 3, which this material lacks, so both stages are expected to get a
    // null operation rather than the reflection pair.
    auto two = AutoReference<KestroGlossRustMaterial>::Adopt(
        new KestroGlossRustMaterial(&manager(), nullptr, nullptr, 2, states));
    two->SetTexture(ReflectiveMaterial::kReflectionSlot, sky_.Get(), 1);
    AutoReference<GeometryChunk> chunk = two->CreateGeometryChunk(3, 1, 3, 0, Material::kTriangleList, nullptr);
    chunk->SetChunkProperty(RustAgeProperty(), 0.9f);
    two->RenderChunk(display(), &viewport_, *chunk, nullptr, Matrix4::Identity());
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].state.stages[0].operation, nullptr);
    EXPECT_EQ(Draws()[0].state.stages[1].operation, nullptr);
}

TEST_F(KestroGlossRustMaterialTest, ACubeReflectionFollowsTheCamera) {
    sky_->SetKind(Texture::kKindCube);
    Reflect(1);
    material_->SetReflectionFlags(ReflectiveMaterial::kCameraRelativeCube);
    // A quarter turn in the upper rows and a translation of (1, 2, 3) in the last one. Having both
    // lets the expected matrix show that just the rotation part, transposed, goes into the texture
    // matrix.
    viewport_.camera.viewTransform.m = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    AutoReference<GeometryChunk> chunk = Aged(0);
    material_->RenderChunk(display(), &viewport_, *chunk, nullptr, Matrix4::Identity());
    ASSERT_EQ(Draws().size(), 1u);
    Matrix4 expected = viewport_.camera.viewTransform.RotationTransposed() * material_->GetReflectionMatrix();
    EXPECT_EQ(Draws()[0].state.stages[1].textureMatrix, expected);
    EXPECT_EQ(Draws()[0].state.stages[1].texGenMode, kTexGenReflection);
    EXPECT_EQ(display().State(), DisplayState());
}

TEST_F(KestroGlossRustMaterialTest, ChunksStartWithARustAgeAndShareTheirVertices) {
    AutoReference<GeometryChunk> chunk = Triangle(*material_);
    EXPECT_EQ(ChunkRustAge(*chunk), 0);
    float age = -1;
    // Asking the chunk directly shows that the age of 0 is a property stored on it.
    EXPECT_TRUE(chunk->GetChunkProperty(RustAgeProperty(), age));
    EXPECT_TRUE(chunk->GetVertexDataShared(0));
    AutoReference<Material> copy = material_->CreateInstance();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(material_->Equals(*copy));
}

}  // namespace
}  // namespace Qub
