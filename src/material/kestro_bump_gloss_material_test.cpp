/*
 * Checks how the gloss strength controls drawing and which constants reach the combiners. The
 * fixture makes one material, a triangle chunk created through it and a parallel light; tests then
 * set a gloss amount, render, and inspect the recorded draws. Setting the amount matters, because
 * a new material has too little gloss to draw anything.
 */
#include "material/kestro_bump_gloss_material.h"

#include "material/material_properties.h"
#include "material/material_test_support.h"

namespace Qub {
namespace {

class KestroBumpGlossMaterialTest : public MaterialTest {
protected:
    void SetUp() override {
        gloss_ = Create<KestroBumpGlossMaterial>("kbumpgloss");
        ASSERT_TRUE(gloss_);
        chunk_ = Triangle(*gloss_);
        // The light's ambient share of 0.25 is what the LightAmb check below adds up.
        lights_.lights.push_back(Light(DisplayLight::kParallel, {1, 1, 1, 1}, {0.25f, 0.25f, 0.25f, 0}));
    }
    void SetGlossAmount(float amount) {
        ASSERT_EQ(gloss_->SetTexture(KestroBumpGlossMaterial::kSecondTextureSlot, glossMap_.Get(), amount),
                  Material::kResultOk);
    }
    void Render() { gloss_->RenderChunk(display(), &viewport_, *chunk_, &lights_, Matrix4::Identity()); }

    AutoReference<KestroBumpGlossMaterial> gloss_;
    AutoReference<GeometryChunk> chunk_;
    AutoReference<Texture> glossMap_ = NewTexture("gloss.texture");
    LightList lights_;
};

// At age 0.499 the strength is 1 - 0.998 = 0.002, above zero but under the limit of 1/255 (about
// 0.0039), so the chunk is dropped before it reaches zero. The strength column is compared only
// for the rows that draw.
TEST_F(KestroBumpGlossMaterialTest, RustAgeFadesTheGlossUntilTheChunkIsLeftOut) {
    struct Case {
        float age;
        bool drawn;
        float strength;
    } cases[] = {{0, true, 1}, {0.4f, true, 0.2f}, {0.499f, false, 0}, {0.5f, false, 0}, {0.75f, false, 0}};
    SetGlossAmount(1);
    for (const Case& c : cases) {
        // The draws are cleared for each case, so the count belongs to that age alone.
        display().ClearDraws();
        chunk_->SetChunkProperty(RustAgeProperty(), c.age);
        Render();
        ASSERT_EQ(Draws().size(), c.drawn ? 1u : 0u) << c.age;
        if (!c.drawn) continue;
        Colour lerp = Draws()[0].combinerConstants[KestroBumpGlossMaterial::kLerp];
        EXPECT_FLOAT_EQ(lerp.r, c.strength) << c.age;
        EXPECT_FLOAT_EQ(lerp.a, c.strength) << c.age;
    }
}

// No gloss amount is set here, and the default one does not lift the strength above the limit,
// even at age 0.
TEST_F(KestroBumpGlossMaterialTest, WithoutAGlossAmountNothingIsDrawn) {
    Render();
    EXPECT_TRUE(Draws().empty());
}

TEST_F(KestroBumpGlossMaterialTest, DrawsWithAWhiteAmbientAndPutsTheColourBack) {
    SetGlossAmount(1);
    gloss_->SetAmbientColor({0.1f, 0.2f, 0.3f, 1});
    gloss_->SetEmissiveColor({0.5f, 0, 0, 1});
    Render();
    ASSERT_EQ(Draws().size(), 1u);
    // Red is the light's 0.25 times white plus the emissive 0.5, which makes 0.75; green and blue
    // have only the 0.25. With the material's own ambient red of 0.1 it would be 0.525.
    EXPECT_EQ(Draws()[0].combinerConstants[KestroBumpMaterial::kLightAmb], (Colour{0.75f, 0.25f, 0.25f, 1}));
    EXPECT_EQ(Draws()[0].combinerConstants[KestroBumpGlossMaterial::kGlossSpecular], (Colour{0, 0, 0, 0.75f}));
    EXPECT_EQ(gloss_->GetAmbientColor(), (Colour{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(Draws()[0].state.stages[3].texture, glossMap_.Get());
    EXPECT_EQ(display().State(), DisplayState());
}

TEST_F(KestroBumpGlossMaterialTest, WithoutAMainLightTheSpecularRegisterIsLeftAlone) {
    SetGlossAmount(1);
    // Without a parallel light the pass is still drawn. The diffuse constant is written as black,
    // while the specular register keeps the value the combiner already had.
    lights_.lights.clear();
    Render();
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].combinerConstants[KestroBumpGlossMaterial::kGlossSpecular],
              (Colour{0.9f, 0.9f, 0.9f, 0.75f}));
    EXPECT_EQ(Draws()[0].combinerConstants[KestroBumpMaterial::kLightDiff], (Colour{0, 0, 0, 1}));
}

TEST_F(KestroBumpGlossMaterialTest, TheSpotPassAddsWithOneOne) {
    SetGlossAmount(0.5f);
    lights_.lights.push_back(Light(DisplayLight::kSpot, {1, 1, 1, 1}));
    Render();
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Draws()[1].state.sourceBlend, kBlendOne);
    EXPECT_EQ(Draws()[1].state.destBlend, kBlendOne);
    // The amount is 0.5 and the chunk's age is 0, so the strength is 0.5 x 1. Finding it in the
    // second draw shows that the spot combiner received it too.
    EXPECT_FLOAT_EQ(Draws()[1].combinerConstants[KestroBumpGlossMaterial::kLerp].g, 0.5f);
    EXPECT_EQ(Draws()[1].vertexProgram, gloss_->GetSpotVertexProgram());
}

TEST_F(KestroBumpGlossMaterialTest, PrimitiveRangesAndMissingViewportsDrawNothing) {
    SetGlossAmount(1);
    // This material draws nothing for a range of primitives, even with a valid viewport and enough
    // gloss.
    gloss_->RenderPrimitives(display(), &viewport_, *chunk_, &lights_, Matrix4::Identity(),
                             {3, chunk_->GetIndexArray(), 1, 3});
    GeometryChunk* chunks[] = {chunk_.Get()};
    const LightList* lists[] = {&lights_};
    Matrix4 worlds[] = {Matrix4::Identity()};
    gloss_->RenderNumChunks(display(), nullptr, chunks, lists, worlds, 1);
    EXPECT_TRUE(Draws().empty());
    // The same arguments with a viewport do draw, so the empty result above came from the null
    // viewport and not from the chunk or the lights.
    gloss_->RenderNumChunks(display(), &viewport_, chunks, lists, worlds, 1);
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(KestroBumpGlossMaterialTest, ChunksStartWithARustAgeOfZero) {
    // Starting from -1 ensures that the 0 found below was read from the chunk.
    float age = -1;
    ASSERT_TRUE(chunk_->GetChunkProperty(RustAgeProperty(), age));
    EXPECT_EQ(age, 0);
    EXPECT_TRUE(chunk_->GetVertexDataShared(0));
    EXPECT_EQ(chunk_->GetStreamUsage().sharedMode, -3);

    StandardChunkHint hint;
    hint.flagByte = StandardChunkHint::kSkinned | StandardChunkHint::kSoftwareSkinning;  // per-instance data
    // A chunk with per-instance data gets shared mode 0, where the plain chunk above has -3.
    AutoReference<GeometryChunk> skinned = Triangle(*gloss_, &hint);
    EXPECT_TRUE(skinned->GetFlags() & GeometryChunk::kPerInstanceData);
    EXPECT_EQ(skinned->GetStreamUsage().sharedMode, 0);
}

TEST_F(KestroBumpGlossMaterialTest, CopiesAndEqualityFollowTheGlossTextureAndAmount) {
    SetGlossAmount(0.5f);
    AutoReference<Material> copy = gloss_->CreateInstance();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(gloss_->Equals(*copy));
    EXPECT_EQ(copy->GetTexture(KestroBumpGlossMaterial::kSecondTextureSlot), glossMap_.Get());
    // The texture stays the same and only the amount changes, which is enough to make the two
    // unequal.
    copy->SetTexture(KestroBumpGlossMaterial::kSecondTextureSlot, glossMap_.Get(), 0.25f);
    EXPECT_FALSE(gloss_->Equals(*copy));
    // A material of another type fails the cast inside Equals, so its textures and amount are not
    // even compared.
    AutoReference<Material> bump = Create<Material>("kbumptex");
    EXPECT_FALSE(gloss_->Equals(*bump));
}

}  // namespace
}  // namespace Qub
