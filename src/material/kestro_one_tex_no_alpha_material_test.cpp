/*
 * Exercises the one-texture-no-alpha material from both ends: the display state around a draw or a
 * bound pass, and the chunks that different hints produce. The fixture supplies one material made
 * through its plug-in, so that it carries the plug-in's texture-stage state. Hints are built
 * afresh for each chunk, since creating a chunk may write to the hint.
 */
#include "material/kestro_one_tex_no_alpha_material.h"

#include "material/material_test_support.h"

namespace Qub {
namespace {

class KestroOneTexNoAlphaMaterialTest : public MaterialTest {
protected:
    void SetUp() override {
        material_ = Create<KestroOneTexNoAlphaMaterial>("konetexnoalpha");
        ASSERT_TRUE(material_);
    }
    AutoReference<KestroOneTexNoAlphaMaterial> material_;
};

TEST_F(KestroOneTexNoAlphaMaterialTest, DrawsOpaqueWithDepthWritesAndPutsTheAlphaTestBack) {
    // Both modes are the opposite of what the material needs, so the values in the draw record can
    // come only from the material.
    display().SetAlphaTestMode(true);
    display().SetDepthWriteMode(false);
    AutoReference<GeometryChunk> chunk = Triangle(*material_);
    material_->RenderChunk(display(), nullptr, *chunk, nullptr, Matrix4::Identity());
    ASSERT_EQ(Draws().size(), 1u);  // no viewport: still drawn, without a view transform
    const DrawRecord& draw = Draws()[0];
    EXPECT_FALSE(draw.state.alphaTest);
    EXPECT_TRUE(draw.state.depthWrite);
    EXPECT_EQ(draw.state.colourMaterial, KestroOneTexNoAlphaMaterial::kColourMaterialMode);
    EXPECT_FALSE(draw.lighting.hasViewTransform);
    EXPECT_EQ(draw.state.stages[0].operation, material_->GetTextureStageState());
    EXPECT_TRUE(display().GetAlphaTestMode());
    // Depth writes stay on after the draw although they were off before it; the alpha test, in
    // contrast, returns to its earlier value.
    EXPECT_TRUE(display().GetDepthWriteMode());
    EXPECT_EQ(display().State().colourMaterial, 0);
}

// Pass 1 must be ignored on both sides. Binding it leaves the display at its start state, and
// unbinding it must not undo what pass 0 has set.
TEST_F(KestroOneTexNoAlphaMaterialTest, BindsOnlyPassZero) {
    material_->Bind(display(), &viewport_, 1);
    EXPECT_EQ(display().State(), DisplayState());
    material_->Bind(display(), &viewport_, 0);
    EXPECT_EQ(display().State().colourMaterial, KestroOneTexNoAlphaMaterial::kColourMaterialMode);
    material_->Unbind(display(), &viewport_, 1);
    EXPECT_EQ(display().State().colourMaterial, KestroOneTexNoAlphaMaterial::kColourMaterialMode);
    material_->Unbind(display(), &viewport_, 0);
    EXPECT_EQ(display().State(), DisplayState());
}

TEST_F(KestroOneTexNoAlphaMaterialTest, TheHintChoosesTheVertexFormatAndUsage) {
    // Each row gives a flag byte and a usage, then the expected vertex type and storage. The third
    // row is the least obvious: skinned geometry with static usage comes out dynamic as well as
    // shared.
    struct Case {
        uint8_t flagByte;
        int32_t usage;
        int typeId;
        bool dynamic, shared;
    } cases[] = {
        {0, StandardChunkHint::kUsageStatic, kVertexTypePNT, false, false},
        {StandardChunkHint::kVertexColours, StandardChunkHint::kUsageStatic, kVertexTypePCT, false, true},
        {StandardChunkHint::kSkinned, StandardChunkHint::kUsageStatic, kVertexTypePNT, true, true},
        {0, StandardChunkHint::kUsageDynamic, kVertexTypePNT, true, false},
    };
    for (const Case& c : cases) {
        StandardChunkHint hint;
        // The hint's flags keep their start value, which has to mark the flag byte as valid;
        // otherwise the vertex-colour and skinned rows would yield plain vertices.
        hint.flagByte = c.flagByte;
        hint.vertexUsage = c.usage;
        AutoReference<GeometryChunk> chunk = Triangle(*material_, &hint);
        EXPECT_EQ(chunk->GetVertexTypeID(), c.typeId) << int(c.flagByte);
        // Position-colour-texture vertices have no normal inside them, so for that row this asks
        // for the separate normal array.
        EXPECT_TRUE(chunk->GetVector3Array(kItemNormal)) << int(c.flagByte);
        EXPECT_EQ(chunk->GetVertexDataDynamic(0), c.dynamic) << int(c.flagByte);
        EXPECT_EQ(chunk->GetVertexDataShared(0), c.shared) << int(c.flagByte);
    }
    AutoReference<GeometryChunk> plain = Triangle(*material_);
    EXPECT_EQ(plain->GetVertexTypeID(), kVertexTypePNT);
}

TEST_F(KestroOneTexNoAlphaMaterialTest, SkinnedGeometryIsSkinnedOnTheProcessorWhenTheDisplayPrefersIt) {
    for (bool prefers : {false, true}) {
        display().SetPrefersSoftwareSkinning(prefers);
        // A new hint for each pass, because chunk creation may add the software-skinning bit and a
        // reused hint would carry it along.
        StandardChunkHint hint;
        hint.flagByte = StandardChunkHint::kSkinned;
        AutoReference<GeometryChunk> chunk = Triangle(*material_, &hint);
        // The preference must show in two places: the hint handed back to the caller and the flags
        // of the finished chunk.
        EXPECT_EQ((hint.flagByte & StandardChunkHint::kSoftwareSkinning) != 0, prefers);
        EXPECT_EQ((chunk->GetFlags() & GeometryChunk::kSoftwareSkinned) != 0, prefers);
    }
}

TEST_F(KestroOneTexNoAlphaMaterialTest, NeverCountsAsTransparent) {
    AutoReference<Texture> texture = NewTexture("glass.texture");
    // Full texture alpha and an opacity of one half are two separate grounds for transparency, and
    // the hint has to stay opaque in spite of both.
    texture->SetAlphaKind(Texture::kAlphaFull);
    material_->SetTexture(0, texture.Get(), 1);
    material_->SetOpacity(0.5f);
    material_->CacheAlphaHint();
    EXPECT_EQ(material_->GetAlphaHint(), Material::kAlphaOpaque);
    AutoReference<Material> copy = material_->CreateInstance();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(material_->Equals(*copy));
    EXPECT_EQ(copy->GetTexture(0), texture.Get());
}

}  // namespace
}  // namespace Qub
