/*
 * Renders a triangle with the environment material and checks the recorded draws: the stage 1
 * texture matrix, the source of the stage 3 texture and the blending of the spot pass. The hook is
 * global state shared by the tests, so the fixture removes it after each one.
 */
#include "material/kestro_bump_env_material.h"

#include "material/material_test_support.h"

namespace Qub {
namespace {

class KestroBumpEnvMaterialTest : public MaterialTest {
protected:
    void Render(KestroBumpEnvMaterial& env) {
        AutoReference<GeometryChunk> chunk = Triangle(env);
        env.RenderChunk(display(), &viewport_, *chunk, &lights_, Matrix4::Identity());
    }
    // A hook left installed would feed its texture to whichever test runs next.
    void TearDown() override { SetEnvironmentTextureHook(nullptr); }

    LightList lights_;
};

// A quarter turn differs from its own transpose, so leaving out the transposition would change the
// expected matrix.
Matrix4 QuarterTurnZ() {
    Matrix4 m;
    m.m = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return m;
}

TEST_F(KestroBumpEnvMaterialTest, TheEnvironmentTextureTurnsOnTheStageOneTextureMatrix) {
    auto env = Create<KestroBumpEnvMaterial>("kbumpenv");
    ASSERT_TRUE(env && env->GetSecondTexture());
    // The translation must have no effect: the expected matrix below is built from the rotation
    // alone.
    viewport_.camera.viewTransform = QuarterTurnZ() * Matrix4::Translation(4, 5, 6);
    Render(*env);
    ASSERT_EQ(Draws().size(), 1u);
    Matrix4 expected = QuarterTurnZ().RotationTransposed() * env->GetEnvironmentMatrix();
    EXPECT_EQ(Draws()[0].state.stages[1].textureMatrix, expected);
    // The matrix is left as set.
    EXPECT_EQ(display().State().stages[1].textureMatrix, expected);
}

TEST_F(KestroBumpEnvMaterialTest, WithoutAnEnvironmentTextureNoTextureMatrixIsSet) {
    // Creation still succeeds without the second texture; the material draws with an identity
    // matrix on stage 1 and reports itself as not loaded.
    kernel_->Faults().FailNext(Creation::kSharedTexture, 1);  // the bump placeholder, not the second
    auto env = Create<KestroBumpEnvMaterial>("kbumpenv");
    ASSERT_TRUE(env);
    ASSERT_EQ(env->GetSecondTexture(), nullptr);
    viewport_.camera.viewTransform = QuarterTurnZ();
    Render(*env);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].state.stages[1].textureMatrix, Matrix4::Identity());
    EXPECT_EQ(env->IsLoaded(), Material::kResultNotLoaded);
}

// The hook is a plain function pointer and cannot capture anything, so its texture has to live
// outside the fixture.
AutoReference<Texture> hookTexture;
Texture* Hook(const KestroBumpEnvMaterial&, const Viewport&) { return hookTexture.Get(); }

TEST_F(KestroBumpEnvMaterialTest, StageThreeComesFromTheHookOrIsCleared) {
    auto env = Create<KestroBumpEnvMaterial>("kbumpenv");
    AutoReference<Texture> stale = NewTexture("stale.texture");
    // With a texture already on stage 3, the null found below proves that rendering cleared the
    // stage and did not merely leave it unset.
    display().SetTexture(3, stale.Get());
    Render(*env);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].state.stages[3].texture, nullptr);

    hookTexture = NewTexture("sky.texture");
    SetEnvironmentTextureHook(&Hook);
    Render(*env);
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Draws()[1].state.stages[3].texture, hookTexture.Get());
    // This reference outlives the fixture, so it is dropped here while the test's display still
    // exists.
    hookTexture.Release();
}

TEST_F(KestroBumpEnvMaterialTest, TheSpotPassIsTheBumpMaterials) {
    auto env = Create<KestroBumpEnvMaterial>("kbumpenv");
    // There is no parallel light in the list, yet the first pass is still drawn, which makes the
    // spot pass draw number 1.
    lights_.lights.push_back(Light(DisplayLight::kSpot, {1, 1, 1, 1}));
    Render(*env);
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Draws()[1].state.sourceBlend, kBlendSourceAlpha);
    EXPECT_EQ(Draws()[1].state.destBlend, kBlendOne);
    EXPECT_EQ(Draws()[1].state.combiner, env->GetSpotCombiner());
}

TEST_F(KestroBumpEnvMaterialTest, CopiesKeepTheEnvironmentMatrixAndAreEqual) {
    auto env = Create<KestroBumpEnvMaterial>("kbumpenv");
    AutoReference<Material> copy = env->CreateInstance();
    auto* typed = dynamic_cast<KestroBumpEnvMaterial*>(copy.Get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetEnvironmentMatrix(), env->GetEnvironmentMatrix());
    // Equality here comes from the second texture's comparison; the matrix is checked separately
    // above because Equals does not look at it.
    EXPECT_TRUE(env->Equals(*copy));
    env->CacheAlphaHint();
    EXPECT_EQ(env->GetAlphaHint(), Material::kAlphaOpaque);
}

}  // namespace
}  // namespace Qub
