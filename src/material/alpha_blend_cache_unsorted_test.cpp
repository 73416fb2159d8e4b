/*
 * Tests the arrival-order cache by drawing into a material that logs each call together with the
 * display state at that moment. The fixture's Add places a chunk at a given z, and the tests then
 * render and read the log for order and state, or ask the display what was left behind.
 */
#include "material/alpha_blend_cache_unsorted.h"

#include <gtest/gtest.h>

#include "engine/geometry_chunk_template.h"
#include "material/recording_material.h"

namespace Qub {
namespace {

class AlphaBlendCacheUnsortedTest : public ::testing::Test {
protected:
    AutoReference<GeometryChunk> Chunk() {
        return AutoReference<GeometryChunk>::Adopt(new GeometryChunkTemplate<PackedVertexPNT>(1, 1, 1, 0, 0));
    }
    void Add(GeometryChunk* chunk, float z) {
        cache_.AddChunk(display_, nullptr, material_.Get(), chunk, nullptr, Matrix4::Translation(0, 0, z));
    }

    // The order of these members matters: display_ is built from faults_ and material_ writes to
    // log_, so each must come after what it uses.
    CreationFaults faults_;
    Display display_{faults_};
    std::vector<RecordingMaterial::Call> log_;
    AutoReference<RecordingMaterial> material_ = RecordingMaterial::Make(&log_);
    AlphaBlendCacheUnsorted cache_;
};

TEST_F(AlphaBlendCacheUnsortedTest, DrawsInArrivalOrderAndKeepsTheChunksUntilReset) {
    auto nearChunk = Chunk(), farChunk = Chunk();
    Add(nearChunk.Get(), 1);
    // Added second and drawn second although it is farther; a back-to-front order would swap the
    // two.
    Add(farChunk.Get(), 900);
    cache_.Render(display_, nullptr);
    cache_.Render(display_, nullptr);
    ASSERT_EQ(log_.size(), 4u);
    EXPECT_EQ(log_[0].chunk, nearChunk.Get());
    EXPECT_EQ(log_[1].chunk, farChunk.Get());
    EXPECT_EQ(log_[2].chunk, nearChunk.Get());
    cache_.Reset();
    cache_.Render(display_, nullptr);
    // Two renders of two chunks gave four calls; the render after Reset adds none.
    EXPECT_EQ(log_.size(), 4u);
}

TEST_F(AlphaBlendCacheUnsortedTest, PutsBackTheDisplaysBlendFactors) {
    // These factors and flags all differ from what the cache sets, so a skipped step would show.
    display_.SetBlendFunction(kBlendSourceColour, kBlendInverseSourceColour);
    display_.SetAlphaTestMode(true);
    display_.SetDepthWriteMode(false);
    auto chunk = Chunk();
    Add(chunk.Get(), 5);
    cache_.Render(display_, nullptr);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].state.sourceBlend, kBlendSourceAlpha);
    EXPECT_EQ(log_[0].state.destBlend, kBlendInverseSourceAlpha);
    EXPECT_TRUE(log_[0].state.alphaBlend);
    EXPECT_FALSE(log_[0].state.alphaTest);
    EXPECT_FALSE(log_[0].state.depthWrite);
    int source = 0, dest = 0;
    display_.GetBlendFunction(source, dest);
    EXPECT_EQ(source, kBlendSourceColour);
    EXPECT_EQ(dest, kBlendInverseSourceColour);
    EXPECT_FALSE(display_.GetAlphaBlendEnable());
    // Alpha test began on and depth writes off: both end at the fixed values, not the earlier
    // ones.
    EXPECT_FALSE(display_.GetAlphaTestMode());
    EXPECT_TRUE(display_.GetDepthWriteMode());
}

TEST_F(AlphaBlendCacheUnsortedTest, IsKnownByItsName) {
    EXPECT_EQ(cache_.GetId(), PString("AlphaBlendCacheUnsorted"));
    EXPECT_EQ(cache_.GetName(), PString("AlphaBlendCacheUnsorted"));
    EXPECT_EQ(cache_.GetPriority(), 55.0f);
}

}  // namespace
}  // namespace Qub
