/*
 * Covers what the no-fog material adds to the one-texture material: fog off during the draw, the
 * blend state left alone on request, and copies that share the texture. The first test goes
 * through a whole RenderChunk and reads the draw record. The second calls the set and clear steps
 * itself, so that it can change the display between them.
 */
#include "material/kestro_no_fog_material.h"

#include "material/material_test_support.h"

namespace Qub {
namespace {

class KestroNoFogMaterialTest : public MaterialTest {
protected:
    void SetUp() override {
        material_ = Create<KestroNoFogMaterial>("nofogtex");
        ASSERT_TRUE(material_);
    }
    AutoReference<KestroNoFogMaterial> material_;
};

TEST_F(KestroNoFogMaterialTest, DrawsWithoutFogAndPutsTheFogModeBack) {
    AutoReference<GeometryChunk> chunk = Triangle(*material_);
    display().SetFogMode(7);
    material_->RenderChunk(display(), &viewport_, *chunk, nullptr, Matrix4::Identity());
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].state.fogMode, kFogOff);
    EXPECT_EQ(Draws()[0].state.stages[0].texture, nullptr);  // no texture: stage 0 without one
    EXPECT_TRUE(Draws()[0].state.alphaBlend);
    EXPECT_NE(Draws()[0].state.stages[0].operation, nullptr);
    EXPECT_EQ(display().GetFogMode(), 7);
}

TEST_F(KestroNoFogMaterialTest, AMaterialThatKeepsTheBlendStateLeavesItAlone) {
    material_->SetFlags(Material::kFlagKeepBlendState | Material::kFlagTwoSided);
    // These factors differ from the display's, so a source factor that is still kBlendSourceColour
    // below proves that the material's were not applied.
    material_->SetBlendFactors(kBlendSourceAlpha, kBlendOne);
    display().SetBlendFunction(kBlendSourceColour, kBlendZero);
    material_->SetDisplayState(display());
    EXPECT_FALSE(display().GetAlphaBlendEnable());
    EXPECT_EQ(display().State().sourceBlend, kBlendSourceColour);
    EXPECT_EQ(display().GetCullMode(), kCullNone);
    // Alpha blending was off when the state was set. Turning it on now exposes an unwanted
    // restore, which would switch it off again.
    display().SetAlphaBlendEnable(true);
    material_->ClearDisplayState(display());
    EXPECT_TRUE(display().GetAlphaBlendEnable());
    EXPECT_EQ(display().GetCullMode(), kCullBack);
}

TEST_F(KestroNoFogMaterialTest, ACopySharesTheTexture) {
    AutoReference<Texture> texture = NewTexture("sign.texture");
    material_->SetTexture(0, texture.Get(), 1);
    material_->SetDiffuseColor({0.5f, 0.5f, 0.5f, 1});
    AutoReference<Material> copy = material_->CreateInstance();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetTexture(0), texture.Get());
    EXPECT_EQ(copy->GetDiffuseColor(), material_->GetDiffuseColor());
    EXPECT_TRUE(material_->Equals(*copy));
    // This material has the same texture but another class, so equality has to fail on the type
    // check.
    AutoReference<Material> other = Create<Material>("onetex");
    other->SetTexture(0, texture.Get(), 1);
    EXPECT_FALSE(material_->Equals(*other));
}

}  // namespace
}  // namespace Qub
