/*
 * Checks the multi-effect material against a real render kernel: the vertex layout its chunks
 * share, what a failed load does to the effect slot, and which texture-stage states reach a draw.
 * The fixture makes one material through the plug-in registered as "kmpfx", so the first three
 * tests work with the plug-in's own pair of states. The last test builds a material by hand, with
 * a pair it controls. Draws are judged by the display's draw records, which hold the state at the
 * moment of the draw, and by the display's state afterwards.
 */
#include "material/kestro_multi_pfx_material.h"

#include "engine/resource_database.h"
#include "material/material_test_support.h"

namespace Qub {
namespace {

class KestroMultiPFXMaterialTest : public MaterialTest {
protected:
    void SetUp() override {
        material_ = Create<KestroMultiPFXMaterial>("kmpfx");
        ASSERT_TRUE(material_);
    }
    AutoReference<KestroMultiPFXMaterial> material_;
};

TEST_F(KestroMultiPFXMaterialTest, ChunksShareOneVertexTypeWithTwoNamesForTheCoordinates) {
    AutoReference<GeometryChunk> a = Triangle(*material_), b = Triangle(*material_);
    VertexType* type = material_->GetVertexType();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(a->GetVertexType(0), type);
    EXPECT_EQ(b->GetVertexType(0), type);
    EXPECT_EQ(type->GetId(), kVertexTypeCustom);
    // The colour starts at byte 12, which leaves 12 of the 24 bytes for the colour and one set of
    // coordinates. Both coordinate items therefore name the same bytes.
    EXPECT_EQ(type->GetStride(0), 24);
    EXPECT_EQ(type->GetItemOffset(kItemColour), 12);
    EXPECT_EQ(type->GetItemOffset(kItemTexCoord1), type->GetItemOffset(kItemTexCoord0));
    // Two chunks were made, yet one type is registered: the second chunk must reuse the first
    // one's type.
    ASSERT_EQ(display().RegisteredVertexTypes().size(), 1u);
    EXPECT_EQ(display().RegisteredVertexTypes()[0].Get(), type);
    EXPECT_TRUE(a->GetVertexDataShared(0));
    // A stride of 12, not 24, shows that the normals lie in an array of their own and not inside
    // the vertex.
    EXPECT_EQ(a->GetVector3Array(kItemNormal).stride, 12u);
}

TEST_F(KestroMultiPFXMaterialTest, AnEffectTextureThatCannotBeLoadedLeavesNone) {
    AutoReference<Texture> effect = NewTexture("effect.texture");
    ASSERT_EQ(material_->SetTexture(KestroMultiPFXMaterial::kEffectTextureSlot, effect.Get(), 1), Material::kResultOk);
    EXPECT_EQ(material_->IsLoaded(), Material::kResultOk);
    // The slot is filled at this point, so the null read below proves that a failed load empties
    // it instead of keeping the old texture.
    ResourceDatabase database(PString("no-such-subst"));
    EXPECT_EQ(material_->SetTexture(KestroMultiPFXMaterial::kEffectTextureSlot, &database, PString("x.texture"), 1),
              Material::kResultNoSuchTexture);
    EXPECT_EQ(material_->GetTexture(KestroMultiPFXMaterial::kEffectTextureSlot), nullptr);
    EXPECT_EQ(material_->IsLoaded(), Material::kResultNotLoaded);
}

TEST_F(KestroMultiPFXMaterialTest, DrawsBothStagesThroughThePluginsStates) {
    AutoReference<Texture> effect = NewTexture("effect.texture");
    material_->SetTexture(KestroMultiPFXMaterial::kEffectTextureSlot, effect.Get(), 1);
    AutoReference<GeometryChunk> chunk = Triangle(*material_);
    material_->RenderChunk(display(), &viewport_, *chunk, nullptr, Matrix4::Identity());
    ASSERT_EQ(Draws().size(), 1u);
    const DrawRecord& draw = Draws()[0];
    EXPECT_EQ(draw.state.stages[1].texture, effect.Get());
    ASSERT_NE(draw.state.stages[0].operation, nullptr);
    ASSERT_NE(draw.state.stages[1].operation, nullptr);
    EXPECT_EQ(draw.state.stages[0].operation->stage, 0);
    EXPECT_EQ(draw.state.stages[1].operation->stage, 1);
    EXPECT_EQ(display().State(), DisplayState());
}

TEST_F(KestroMultiPFXMaterialTest, WithOneStateMissingNeitherIsApplied) {
    TextureStageState* one =
        display().CreateTextureStageState(0, TextureArgs(0, 2, kModeColour, 1, {}, {}, {}, {}),
                                          TextureArgs(0, 1, kModeAlpha, 1, {}, {}, {}, {}));
    // Declared before the material because the material is handed its address; locals are
    // destroyed in reverse order, so the pair outlives it.
    KestroMultiPFXMaterial::StatePair pair{one, nullptr};
    auto material = AutoReference<KestroMultiPFXMaterial>::Adopt(
        new KestroMultiPFXMaterial(&manager(), nullptr, nullptr, nullptr, &pair));
    material->SetDisplayState(display());
    // Stage 0 has a usable state here and still must stay without one, since the states are
    // applied as a pair or not at all.
    EXPECT_EQ(display().State().stages[0].operation, nullptr);
    EXPECT_EQ(display().State().stages[1].operation, nullptr);
    material->ClearDisplayState(display());
}

}  // namespace
}  // namespace Qub
