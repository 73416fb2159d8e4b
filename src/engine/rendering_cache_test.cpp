/*
 * Checks the drawing order of the caches and the manager's bookkeeping. A recording material
 * stands in for real drawing: it appends itself and the chunk to a log owned by the fixture, and
 * the tests compare that log with the expected order.
 */
#include "engine/rendering_cache.h"

#include <gtest/gtest.h>

#include "engine/display.h"
#include "engine/geometry_chunk_template.h"
#include "engine/material.h"

namespace Qub {
namespace {

// Records which chunk it was asked to draw, and with which material.
class Recorder : public Material {
public:
    // The log is borrowed and must outlive the recorder.
    explicit Recorder(std::vector<std::pair<const Material*, const GeometryChunk*>>* log) : Material(nullptr), log_(log) {}
    AutoReference<Material> CreateInstance() const override { return {}; }
    const PString& GetTypeName() const override {
        static const PString type("recorder");
        return type;
    }
    void RenderChunk(Display&, Viewport*, GeometryChunk& chunk, const LightList*, const Matrix4&) override {
        log_->emplace_back(this, &chunk);
    }

private:
    std::vector<std::pair<const Material*, const GeometryChunk*>>* log_;
};

class RenderingCacheTest : public ::testing::Test {
protected:
    AutoReference<GeometryChunk> Chunk() {
        // Adopt takes over the reference a new object starts with instead of adding another, so
        // the count stays at 1.
        return AutoReference<GeometryChunk>::Adopt(new GeometryChunkTemplate<PackedVertexPNT>(1, 0, 0, 0, 0));
    }
    AutoReference<Recorder> NewRecorder() { return AutoReference<Recorder>::Adopt(new Recorder(&log_)); }

    // Must be declared before display_, which is constructed with a reference to it.
    CreationFaults faults_;
    Display display_{faults_};
    std::vector<std::pair<const Material*, const GeometryChunk*>> log_;
};

TEST_F(RenderingCacheTest, TheChunkCacheGroupsByMaterialInArrivalOrder) {
    auto a = NewRecorder(), b = NewRecorder();
    auto c1 = Chunk(), c2 = Chunk(), c3 = Chunk();
    MaterialChunkCache cache;
    // b arrives first, so its group leads although a was created earlier; c3 then moves ahead of
    // c2 to join c1.
    cache.AddChunk(b.Get(), c1.Get(), nullptr, {});
    cache.AddChunk(a.Get(), c2.Get(), nullptr, {});
    cache.AddChunk(b.Get(), c3.Get(), nullptr, {});
    cache.Flush(display_, nullptr);
    using Draw = std::pair<const Material*, const GeometryChunk*>;
    EXPECT_EQ(log_, (std::vector<Draw>{{b.Get(), c1.Get()}, {b.Get(), c3.Get()}, {a.Get(), c2.Get()}}));
    // The first flush emptied the cache, so the log stays at three draws.
    cache.Flush(display_, nullptr);
    EXPECT_EQ(log_.size(), 3u);
}

TEST_F(RenderingCacheTest, TheEngineAlphaBlendCacheDrawsTheFarthestFirst) {
    auto material = NewRecorder();
    auto nearChunk = Chunk(), farChunk = Chunk();
    AlphaBlendCache cache;
    // The near chunk goes in first, so plain arrival order would fail the test.
    cache.AddChunk(display_, nullptr, material.Get(), nearChunk.Get(), nullptr, Matrix4::Translation(0, 0, 2));
    cache.AddChunk(display_, nullptr, material.Get(), farChunk.Get(), nullptr, Matrix4::Translation(0, 9, 0));
    // Render is called directly, without Flush, to show that it empties this cache by itself.
    cache.Render(display_, nullptr);
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_[0].second, farChunk.Get());
    EXPECT_TRUE(cache.IsEmpty());
    // The restored values equal those of a fresh display state.
    EXPECT_EQ(display_.State(), DisplayState());
}

TEST_F(RenderingCacheTest, TheManagerKeepsCachesOnceInPriorityOrder) {
    RenderingCacheManager manager;
    auto blend = AutoReference<AlphaBlendCache>::Adopt(new AlphaBlendCache());
    auto chunks = AutoReference<MaterialChunkCache>::Adopt(new MaterialChunkCache());
    manager.AddCache(blend.Get());
    manager.AddCache(chunks.Get());
    // Adding the same cache again must change neither the count nor the number of references.
    manager.AddCache(blend.Get());
    ASSERT_EQ(manager.CacheCount(), 2u);
    EXPECT_EQ(manager.Caches()[0].Get(), chunks.Get());
    EXPECT_EQ(manager.FindCache(AlphaBlendCache::AlphaBlendCacheID()), blend.Get());
    // One reference is held by blend and one by the manager.
    EXPECT_EQ(blend->ReferenceCountValue(), 2);
    EXPECT_TRUE(manager.RemoveCache(blend.Get()));
    EXPECT_FALSE(manager.RemoveCache(blend.Get()));
    EXPECT_EQ(manager.FindCache(AlphaBlendCache::AlphaBlendCacheID()), nullptr);
}

}  // namespace
}  // namespace Qub
