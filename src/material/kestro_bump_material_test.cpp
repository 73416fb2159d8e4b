/*
 * Draws a single triangle through the bump material and checks what the test display recorded: the
 * program, combiner, textures, blend state and constants of each draw. The fixture makes a new
 * material and chunk for each test, with colours chosen so that a mixed-up factor changes the
 * result. Several tests also compare the display state after rendering with the state before it,
 * since the material has to leave no trace. The remaining tests cover the bump slot, chunk
 * creation and equality without drawing.
 */
#include "material/kestro_bump_material.h"

#include <cmath>

#include "engine/resource_database.h"
#include "material/material_test_support.h"

namespace Qub {
namespace {

class KestroBumpMaterialTest : public MaterialTest {
protected:
    void SetUp() override {
        bump_ = Create<KestroBumpMaterial>("kbumptex");
        // Stops the set-up when the type could not be created, since the lines below dereference
        // the material.
        ASSERT_TRUE(bump_);
        chunk_ = Triangle(*bump_);
        // The uneven channels make errors visible: red 0.5 and alpha 0.25 show that diffuse is
        // multiplied by channel and that alpha comes from the material. White ambient and black
        // emissive let the plain sum of the ambient light through.
        bump_->SetDiffuseColor({0.5f, 1, 1, 0.25f});
        bump_->SetSpecularColor({1, 0.5f, 1, 1});
        bump_->SetAmbientColor({1, 1, 1, 1});
        bump_->SetEmissiveColor({0, 0, 0, 1});
    }
    void Render(const LightList* lights, Viewport* viewport) {
        // An identity world transform leaves the recorded vectors free of any offset from the
        // chunk's placement.
        bump_->RenderChunk(display(), viewport, *chunk_, lights, Matrix4::Identity());
    }
    static Colour Constant(const DrawRecord& draw, int index) { return draw.combinerConstants.at(index); }
    static Vector4 Local(const DrawRecord& draw, int index) {
        // An index past the recorded locals reads as a default vector instead of running off the
        // end.
        return index < static_cast<int>(draw.programLocals.size()) ? draw.programLocals[index] : Vector4{};
    }

    AutoReference<KestroBumpMaterial> bump_;
    AutoReference<GeometryChunk> chunk_;
};

TEST_F(KestroBumpMaterialTest, TheParallelPassUsesTheFirstBrightestParallelLightAndSumsEveryAmbient) {
    LightList lights;
    // The diffuse colours of both parallel lights sum to 1.5, so this is a tie that the first must
    // win. The ambient light is far brighter, but its type keeps it out of the choice. Each light
    // carries its ambient in a different channel, so a light left out of the sum would show.
    lights.lights.push_back(Light(DisplayLight::kParallel, {0.5f, 0.5f, 0.5f, 1}, {0.1f, 0, 0, 0}));
    lights.lights.push_back(Light(DisplayLight::kParallel, {1.0f, 0.25f, 0.25f, 1}, {0, 0.1f, 0, 0}));
    lights.lights.push_back(Light(DisplayLight::kAmbient, {9, 9, 9, 1}, {0, 0, 0.1f, 0}));
    // Turns the second light another way, so the direction checked below tells which of the two
    // was used.
    lights.lights[1].direction = {1, 0, 0};
    display().SetGlobalAmbient({0.2f, 0.2f, 0.2f, 1});
    Render(&lights, &viewport_);

    ASSERT_EQ(Draws().size(), 1u);
    const DrawRecord& draw = Draws()[0];
    EXPECT_EQ(draw.vertexProgram, bump_->GetParallelVertexProgram());
    EXPECT_EQ(draw.state.combiner, bump_->GetParallelCombiner());
    EXPECT_EQ(draw.state.stages[1].texture, bump_->GetTexture(KestroBumpMaterial::kBumpTextureSlot));
    EXPECT_EQ(Local(draw, KestroBumpMaterial::kLocalLightDir), (Vector4{0, 0, -1, 0}));
    // Red is 0.5 x 0.5 = 0.25, the other channels are 0.5 x 1, and alpha is the material's 0.25.
    EXPECT_EQ(Constant(draw, KestroBumpMaterial::kLightDiff), (Colour{0.25f, 0.5f, 0.5f, 0.25f}));
    EXPECT_EQ(Constant(draw, KestroBumpMaterial::kSpecular), (Colour{1, 0.5f, 1, 0.75f}));
    Colour ambient = Constant(draw, KestroBumpMaterial::kLightAmb);
    // Global 0.2 plus 0.1 from one light in each channel. The sum is rounded, hence the float
    // comparison.
    EXPECT_FLOAT_EQ(ambient.r, 0.3f);
    EXPECT_FLOAT_EQ(ambient.g, 0.3f);
    EXPECT_FLOAT_EQ(ambient.b, 0.3f);
    EXPECT_EQ(ambient.a, 1);
    // After the draw the display is back in its default state, with no texture or combiner left
    // on.
    EXPECT_EQ(display().State(), DisplayState());
}

TEST_F(KestroBumpMaterialTest, WithoutAParallelLightOnlyTheAmbientTermIsLit) {
    LightList lights;
    // A point light is neither a parallel nor a spot light, so it causes no second pass and its
    // ambient of 0.5 must not appear in the sum.
    lights.lights.push_back(Light(DisplayLight::kPoint, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0}));
    display().SetGlobalAmbient({0.2f, 0.3f, 0.4f, 1});
    bump_->SetEmissiveColor({0.9f, 0, 0, 1});
    Render(&lights, &viewport_);
    ASSERT_EQ(Draws().size(), 1u);  // no spot pass
    const DrawRecord& draw = Draws()[0];
    EXPECT_EQ(Constant(draw, KestroBumpMaterial::kLightDiff), (Colour{0, 0, 0, 1}));
    EXPECT_EQ(Constant(draw, KestroBumpMaterial::kSpecular), (Colour{0, 0, 0, 1}));
    EXPECT_EQ(Local(draw, KestroBumpMaterial::kLocalLightDir), (Vector4{}));
    // Red is 0.2 + 0.9 = 1.1, clamped to 1. Green and blue are the global ambient alone.
    EXPECT_EQ(Constant(draw, KestroBumpMaterial::kLightAmb), (Colour{1, 0.3f, 0.4f, 1}));
}

TEST_F(KestroBumpMaterialTest, ASpotLightAddsAPassThatPutsTheBlendStateBack) {
    LightList lights;
    lights.lights.push_back(Light(DisplayLight::kSpot, {0.5f, 0.5f, 0.5f, 1}));
    lights.lights[0].spotAngle = 60;
    lights.lights[0].radius = 50;
    // Blend factors that differ from those of the spot pass show that the earlier ones are really
    // restored.
    display().SetBlendFunction(kBlendSourceColour, kBlendInverseSourceColour);
    DisplayState before = display().State();
    Render(&lights, &viewport_);
    ASSERT_EQ(Draws().size(), 2u);
    const DrawRecord& spot = Draws()[1];
    EXPECT_EQ(spot.vertexProgram, bump_->GetSpotVertexProgram());
    EXPECT_EQ(spot.state.combiner, bump_->GetSpotCombiner());
    // Both combiners are made from the same name but have to be separate objects, or the constants
    // of one pass would overwrite those of the other.
    EXPECT_NE(bump_->GetSpotCombiner(), bump_->GetParallelCombiner());
    EXPECT_TRUE(spot.state.alphaBlend);
    EXPECT_EQ(spot.state.sourceBlend, kBlendSourceAlpha);
    EXPECT_EQ(spot.state.destBlend, kBlendOne);
    Vector4 cone = Local(spot, KestroBumpMaterial::kLocalSpot);
    // A cone of 60 degrees gives a cosine of about 0.5, and a radius of 50 gives 1 / 50 = 0.02.
    EXPECT_FLOAT_EQ(cone.x, std::cos(60 * 3.1415927f / 180));
    EXPECT_FLOAT_EQ(cone.y, 0.02f);
    EXPECT_EQ(Local(spot, KestroBumpMaterial::kLocalLightPos), (Vector4{0, 0, 10, 1}));
    EXPECT_EQ(Constant(spot, KestroBumpMaterial::kLightAmb), (Colour{0, 0, 0, 1}));
    // The spot light must not leak into the first pass, which finds no parallel light and so
    // writes black.
    EXPECT_EQ(Constant(Draws()[0], KestroBumpMaterial::kLightDiff), (Colour{0, 0, 0, 1}));
    EXPECT_EQ(display().State(), before);
}

TEST_F(KestroBumpMaterialTest, ConstantsAreInTheChunksObjectSpace) {
    LightList lights;
    lights.lights.push_back(Light(DisplayLight::kParallel, {1, 1, 1, 1}));
    viewport_.camera.position = {0, 0, 5};
    bump_->RenderChunk(display(), &viewport_, *chunk_, &lights, Matrix4::Translation(0, 0, 2));
    ASSERT_EQ(Draws().size(), 1u);
    // The camera at z = 5 and the chunk moved to z = 2 leave 5 - 2 = 3 in object space. The
    // display still receives the world transform itself, not its inverse.
    EXPECT_EQ(Local(Draws()[0], KestroBumpMaterial::kLocalViewPos), (Vector4{0, 0, 3, 1}));
    EXPECT_EQ(Draws()[0].world, Matrix4::Translation(0, 0, 2));
}

TEST_F(KestroBumpMaterialTest, WithoutAViewportNothingIsDrawnAndNothingChanges) {
    LightList lights;
    // A spot light is used because its pass would also change the blend state if the early return
    // were missing.
    lights.lights.push_back(Light(DisplayLight::kSpot, {1, 1, 1, 1}));
    Render(&lights, nullptr);
    GeometryChunk* chunks[] = {chunk_.Get()};
    const LightList* lists[] = {&lights};
    Matrix4 worlds[] = {Matrix4::Identity()};
    bump_->RenderNumChunks(display(), nullptr, chunks, lists, worlds, 1);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(display().State(), DisplayState());
}

TEST_F(KestroBumpMaterialTest, SeveralChunksGetAllParallelPassesThenTheSpotPasses) {
    AutoReference<GeometryChunk> second = Triangle(*bump_);
    LightList parallel, spot;
    parallel.lights.push_back(Light(DisplayLight::kParallel, {1, 1, 1, 1}));
    spot.lights.push_back(Light(DisplayLight::kSpot, {1, 1, 1, 1}));
    GeometryChunk* chunks[] = {chunk_.Get(), second.Get()};
    // The first chunk gets the spot light and the second the parallel one. Drawing chunk by chunk
    // would put the spot pass at index 1, but it has to come at index 2, after both parallel
    // passes.
    const LightList* lists[] = {&spot, &parallel};
    Matrix4 worlds[] = {Matrix4::Identity(), Matrix4::Identity()};
    bump_->RenderNumChunks(display(), &viewport_, chunks, lists, worlds, 2);
    ASSERT_EQ(Draws().size(), 3u);
    EXPECT_EQ(Draws()[0].chunk, chunk_.Get());
    EXPECT_EQ(Draws()[1].chunk, second.Get());
    EXPECT_EQ(Draws()[2].chunk, chunk_.Get());
    EXPECT_EQ(Draws()[2].vertexProgram, bump_->GetSpotVertexProgram());
}

TEST_F(KestroBumpMaterialTest, TheBumpSlotKeepsItsTextureOnFailure) {
    Texture* placeholder = bump_->GetTexture(KestroBumpMaterial::kBumpTextureSlot);
    ASSERT_NE(placeholder, nullptr);
    // Both ways to fail, a null texture and a name that cannot be loaded, have to leave the
    // placeholder in the slot.
    EXPECT_EQ(bump_->SetTexture(KestroBumpMaterial::kBumpTextureSlot, nullptr, 1), Material::kResultNoSuchTexture);
    ResourceDatabase database(PString("no-such-subst"));
    EXPECT_EQ(bump_->SetTexture(KestroBumpMaterial::kBumpTextureSlot, &database, PString("x.texture"), 1),
              Material::kResultNoSuchTexture);
    EXPECT_EQ(bump_->GetTexture(KestroBumpMaterial::kBumpTextureSlot), placeholder);

    AutoReference<Texture> normals = NewTexture("normals.texture");
    // The priority is set before the texture, because SetTexture is what hands it on.
    bump_->SetResourcePriority(3);
    ASSERT_EQ(bump_->SetTexture(KestroBumpMaterial::kBumpTextureSlot, normals.Get(), 0.5f), Material::kResultOk);
    EXPECT_EQ(bump_->GetTexture(KestroBumpMaterial::kBumpTextureSlot), normals.Get());
    EXPECT_EQ(normals->GetResourcePriority(), 3);
    const Material::TextureDefinition* definition = bump_->GetTextureDefinition(KestroBumpMaterial::kBumpTextureSlot);
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->name, PString("normals.texture"));
    EXPECT_EQ(definition->value, 0.5f);
    // One unloaded bump texture is enough to make the whole material report not loaded.
    // Duplicating still works in that state and puts a different object in the slot.
    normals->SetLoaded(false);
    EXPECT_EQ(bump_->IsLoaded(), Material::kResultNotLoaded);
    EXPECT_EQ(bump_->DuplicateTexture(KestroBumpMaterial::kBumpTextureSlot), Material::kResultOk);
    EXPECT_NE(bump_->GetTexture(KestroBumpMaterial::kBumpTextureSlot), normals.Get());
}

TEST_F(KestroBumpMaterialTest, ChunksCarryTangentsAndSkinOnTheProcessor) {
    // Each case gives a hint and what should become of it: skinning adds the software bit and
    // makes static vertices dynamic and shared, colours are removed, and without skinning only a
    // dynamic usage makes the vertices dynamic.
    struct Case {
        uint8_t flagByte;
        uint8_t expectedByte;
        int32_t vertexUsage;
        bool dynamic, shared;
    } cases[] = {
        {StandardChunkHint::kSkinned, StandardChunkHint::kSkinned | StandardChunkHint::kSoftwareSkinning,
         StandardChunkHint::kUsageStatic, true, true},
        {StandardChunkHint::kVertexColours, 0, StandardChunkHint::kUsageStatic, false, false},
        {0, 0, StandardChunkHint::kUsageDynamic, true, false},
        {0, 0, StandardChunkHint::kUsageDefault, false, false},
    };
    for (const Case& c : cases) {
        StandardChunkHint hint;
        hint.flagByte = c.flagByte;
        hint.vertexUsage = c.vertexUsage;
        AutoReference<GeometryChunk> chunk = Triangle(*bump_, &hint);
        // The hint itself is checked because the material edits it in place. The cast prints the
        // byte as a number, since a uint8_t would be streamed as a character.
        EXPECT_EQ(hint.flagByte, c.expectedByte) << int(c.flagByte);
        EXPECT_EQ(chunk->GetVertexTypeID(), kVertexTypePNTA);
        EXPECT_GE(chunk->GetItemOffset(kItemTangent), 0);
        EXPECT_EQ(chunk->GetVertexDataDynamic(0), c.dynamic) << int(c.flagByte);
        EXPECT_EQ(chunk->GetVertexDataShared(0), c.shared) << int(c.flagByte);
        EXPECT_FALSE(chunk->GetFlags() & GeometryChunk::kVertexColoursFlag);
    }
}

TEST_F(KestroBumpMaterialTest, EqualityNeedsTheSameBumpTextureObject) {
    AutoReference<Material> copy = bump_->CreateInstance();
    ASSERT_TRUE(copy);
    // A new copy shares the bump texture object, so it starts out equal.
    EXPECT_TRUE(bump_->Equals(*copy));
    EXPECT_EQ(copy->GetTexture(KestroBumpMaterial::kBumpTextureSlot),
              bump_->GetTexture(KestroBumpMaterial::kBumpTextureSlot));
    // Two textures of the same name are still two objects, and that alone must make the materials
    // unequal.
    AutoReference<Texture> a = NewTexture("same.texture"), b = NewTexture("same.texture");
    bump_->SetTexture(KestroBumpMaterial::kBumpTextureSlot, a.Get(), 1);
    copy->SetTexture(KestroBumpMaterial::kBumpTextureSlot, b.Get(), 1);
    EXPECT_FALSE(bump_->Equals(*copy));
}

}  // namespace
}  // namespace Qub
