/*
 * Checks the display through its public calls: stage resets, release of stage states, planned
 * failures, buffer limits and capability switches. Each test gets a fresh display and fault plan,
 * so a failure planned in one cannot reach another.
 */
#include "engine/display.h"

#include <gtest/gtest.h>

#include "engine/texture.h"

namespace Qub {
namespace {

class DisplayTest : public ::testing::Test {
protected:
    static TextureArgs Args(int stage, ModeType mode) { return TextureArgs(stage, 1, mode, 0, {}, {}, {}, {}); }

    CreationFaults faults_;
    // Declared after faults_ because it holds a reference to it and must be destroyed first.
    Display display_{faults_};
};

TEST_F(DisplayTest, ResettingAStageKeepsOnlyItsTextureMatrix) {
    AutoReference<Texture> texture = Texture::Create(PString("t"));
    TextureStageState* state = display_.CreateTextureStageState(1, Args(1, kModeColour), Args(1, kModeAlpha));
    Matrix4 scale;
    scale.m[0] = 2;
    display_.SetTexture(1, texture.Get());
    display_.ApplyTextureStageState(state);
    display_.SetTextureConstantColour(1, {1, 1, 1, 1});
    display_.SetTextureCoordGen(1, kTexGenReflection, 3);
    display_.SetTextureMatrix(1, scale);
    display_.ResetTextureStage(1);
    // Comparing whole stages also catches a field that the reset forgot.
    StageState expected;
    expected.textureMatrix = scale;
    EXPECT_EQ(display_.State().stages[1], expected);
    // With the matrix back to identity, no trace of the earlier calls may remain in any stage or
    // state.
    display_.ResetTextureMatrix(1);
    EXPECT_EQ(display_.State(), DisplayState());
}

TEST_F(DisplayTest, ReleasingAStateTakesItOffTheStages) {
    TextureStageState* state = display_.CreateTextureStageState(0, Args(0, kModeColour), Args(0, kModeAlpha));
    ASSERT_NE(state, nullptr);
    display_.ApplyTextureStageState(state);
    EXPECT_EQ(display_.State().stages[0].operation, state);
    display_.ReleaseTextureStageState(state);
    EXPECT_EQ(display_.State().stages[0].operation, nullptr);
    EXPECT_EQ(display_.LiveTextureStageStates(), 0u);
}

TEST_F(DisplayTest, PlannedFailuresHitTheNamedCreationOnce) {
    // The plan starts at 1: the first creation lowers it to 0, the second fails and leaves -1, and
    // the third succeeds because a negative plan is inactive.
    faults_.FailNext(Creation::kTextureStageState, 1);
    EXPECT_NE(display_.CreateTextureStageState(0, Args(0, kModeColour), Args(0, kModeAlpha)), nullptr);
    EXPECT_EQ(display_.CreateTextureStageState(0, Args(0, kModeColour), Args(0, kModeAlpha)), nullptr);
    EXPECT_NE(display_.CreateTextureStageState(0, Args(0, kModeColour), Args(0, kModeAlpha)), nullptr);
    // Plans are kept per kind, so vertex buffers are unaffected.
    EXPECT_TRUE(display_.CreateVertexBuffer(4, 32));
}

TEST_F(DisplayTest, BuffersRefuseSizesBeyondTheLimitAndOverfullUploads) {
    // Nearly 256 GB, refused before anything is allocated.
    EXPECT_FALSE(display_.CreateVertexBuffer(0xFFFFFFFFu, 64));
    AutoReference<IndexBuffer> indices = display_.CreateIndexBuffer(2);
    ASSERT_TRUE(indices);
    uint16_t data[3] = {1, 2, 3};
    // An upload that is too long is refused whole, not cut to the two that fit.
    EXPECT_EQ(display_.UploadIndices(*indices, data, 3), -1);
    EXPECT_EQ(display_.UploadIndices(*indices, data, 2), 2);
}

TEST_F(DisplayTest, ProgramManagersFollowTheCapabilities) {
    EXPECT_NE(display_.GetVertexProgramManager(), nullptr);
    display_.SetCapability(kCapVertexPrograms, false);
    EXPECT_EQ(display_.GetVertexProgramManager(), nullptr);
    // The combiner manager depends on a different capability, which is still present.
    EXPECT_NE(display_.GetTextureCombinerManager(), nullptr);
}

}  // namespace
}  // namespace Qub
