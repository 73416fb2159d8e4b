/*
 * Feeds chunks to the cache and checks what reaches the material. The drawing tests place chunks
 * with plain translations, then render or leave a nested scene, and read the log that the
 * recording material fills: one entry for a draw, with its chunk, display state and, for near
 * chunks, the sorted indices. The order of the log is therefore the draw order under test. The
 * bucket tests and the comparison test need no drawing and ask the cache directly.
 */
#include "material/kestro_alpha_blend_cache.h"

#include <gtest/gtest.h>

#include "engine/geometry_chunk_template.h"
#include "material/recording_material.h"

namespace Qub {
namespace {

using Chunk = GeometryChunkTemplate<PackedVertexPNT>;

class KestroAlphaBlendCacheTest : public ::testing::Test {
protected:
    // A chunk of the primitive type with these positions, indexed 0, 1, 2, ...
    AutoReference<GeometryChunk> MakeChunk(std::vector<Vector3> positions, uint32_t type, uint32_t primitives,
                                           std::vector<uint16_t> indices = {}) {
        // An empty list stands for "number the vertices in order", so three positions give 0, 1,
        // 2. A caller cannot ask for a chunk without indices this way.
        if (indices.empty())
            for (size_t i = 0; i < positions.size(); ++i) indices.push_back(static_cast<uint16_t>(i));
        // The primitive count is taken as given and not derived from the indices, which lets a
        // test declare more primitives than the indices can hold.
        auto chunk = AutoReference<GeometryChunk>::Adopt(new Chunk(static_cast<uint32_t>(positions.size()), primitives,
                                                                   static_cast<uint32_t>(indices.size()), 0, type));
        for (size_t i = 0; i < positions.size(); ++i) chunk->GetVector3Array(kItemPosition)[i] = positions[i];
        std::copy(indices.begin(), indices.end(), chunk->GetIndexArray());
        // Tests pass Point().Get() straight to Add, and that temporary reference ends with the
        // statement. This second reference keeps the chunk alive until the cache draws it.
        chunks_.push_back(chunk);
        return chunk;
    }
    // A one-point chunk (far chunks are drawn whole).
    AutoReference<GeometryChunk> Point() { return MakeChunk({{0, 0, 0}}, GeometryChunk::kPrimitivePoints, 1); }
    // A flat triangle whose centroid lies at (0, 0, z).
    static std::vector<Vector3> TriangleAt(float z) { return {{-1, 0, z}, {1, 0, z}, {0, 0, z}}; }
    // With no rotation or scale, the eye in the chunk's own space is simply the negated
    // translation, which keeps the expected distances easy to work out.
    void Add(GeometryChunk* chunk, Vector3 translation) {
        cache_.AddChunk(display_, nullptr, material_.Get(), chunk, nullptr,
                        Matrix4::Translation(translation.x, translation.y, translation.z));
    }

    CreationFaults faults_;
    Display display_{faults_};
    // The log is declared before the material because Make receives its address, and so it is also
    // destroyed after it. The cache comes last and is destroyed first, while the chunks and the
    // material still exist.
    std::vector<RecordingMaterial::Call> log_;
    AutoReference<RecordingMaterial> material_ = RecordingMaterial::Make(&log_);
    std::vector<AutoReference<GeometryChunk>> chunks_;
    KestroAlphaBlendCache cache_;
};

// The cases sit on the bucket edges: 349.9 / 5 is 69.98 and falls to 69, the last bucket with
// primitive sorting, while 350 opens bucket 70. Infinity and NaN must still give a valid bucket
// number, so both land in 199.
TEST_F(KestroAlphaBlendCacheTest, DepthsFallIntoFiveUnitBuckets) {
    struct Case {
        float depth;
        int bucket;
    } cases[] = {{0, 0}, {4.9f, 0}, {5.0f, 1}, {349.9f, 69}, {350, 70}, {995, 199}, {10000, 199},
                 {std::numeric_limits<float>::infinity(), 199}, {std::numeric_limits<float>::quiet_NaN(), 199}};
    for (const Case& c : cases) EXPECT_EQ(KestroAlphaBlendCache::BucketOf(c.depth), c.bucket) << c.depth;
}

TEST_F(KestroAlphaBlendCacheTest, TheDepthIsTheFastLengthOfTheTranslation) {
    // The exact length is 5, which would be bucket 1. Landing in bucket 0 shows that the
    // approximate length is the one used.
    Add(Point().Get(), {3, 4, 0});     // 4.992: still bucket 0
    Add(Point().Get(), {5.05f, 0, 0});  // 5.041
    EXPECT_EQ(cache_.BucketSize(0), 1u);
    EXPECT_EQ(cache_.BucketSize(1), 1u);
}

// The depths 400, 600 and 900 fall into buckets 80, 120 and 180. The two chunks at 600 share both
// bucket and depth, so only their order of arrival separates them.
TEST_F(KestroAlphaBlendCacheTest, FarthestFirstAndOfEqualDepthsTheLaterFirst) {
    auto nearChunk = Point(), farChunk = Point(), first = Point(), second = Point();
    Add(nearChunk.Get(), {0, 0, 400});
    Add(first.Get(), {0, 0, 600});
    Add(farChunk.Get(), {0, 0, 900});
    Add(second.Get(), {0, 0, 600});
    cache_.Render(display_, nullptr);
    ASSERT_EQ(log_.size(), 4u);
    EXPECT_EQ(log_[0].chunk, farChunk.Get());
    EXPECT_EQ(log_[1].chunk, second.Get());
    EXPECT_EQ(log_[2].chunk, first.Get());
    EXPECT_EQ(log_[3].chunk, nearChunk.Get());
    EXPECT_FALSE(log_[0].primitives);
    // Rendering also empties the window, so the next frame needs no Reset.
    EXPECT_TRUE(cache_.IsEmpty());
}

TEST_F(KestroAlphaBlendCacheTest, DrawsBlendedWithoutDepthWritesAndPutsTheStateBack) {
    // Alpha testing is switched on beforehand so that the check below proves the cache turns it
    // off for its draws.
    display_.SetAlphaTestMode(true);
    Add(Point().Get(), {0, 0, 500});
    cache_.Render(display_, nullptr);
    ASSERT_EQ(log_.size(), 1u);
    const DisplayState& during = log_[0].state;
    EXPECT_TRUE(during.alphaBlend);
    EXPECT_FALSE(during.alphaTest);
    EXPECT_FALSE(during.depthWrite);
    EXPECT_EQ(during.sourceBlend, kBlendSourceAlpha);
    EXPECT_EQ(during.destBlend, kBlendInverseSourceAlpha);
    // The comparison is with a default state, not with a copy taken before the render.
    EXPECT_EQ(display_.State(), DisplayState());
}

TEST_F(KestroAlphaBlendCacheTest, NearChunksHaveTheirTrianglesSortedBackToFront) {
    // Seen from the translation (0, 0, 10) the eye is at (0, 0, -10): the
    // triangles' centroids lie at squared distances 4 and 9, so the key is 6.5.
    std::vector<Vector3> two = TriangleAt(-8);
    // The farther triangle comes second in the chunk, as vertices 3 to 5, so an unsorted index
    // list would fail the check below.
    for (const Vector3& p : TriangleAt(-7)) two.push_back(p);
    auto sorted = MakeChunk(two, GeometryChunk::kPrimitiveTriangleList, 2);
    // A single triangle whose centroid is the square root of 6 from the eye has the key 6; the
    // next has 7. They bracket the mean 6.5 of the pair, whereas a sum (13) or a maximum (9) would
    // move the pair to the front. All three share one translation and so one bucket, leaving the
    // key to decide.
    auto keySix = MakeChunk(TriangleAt(-10 + std::sqrt(6.0f)), GeometryChunk::kPrimitiveTriangleList, 1);
    auto keySeven = MakeChunk(TriangleAt(-10 + std::sqrt(7.0f)), GeometryChunk::kPrimitiveTriangleList, 1);
    for (GeometryChunk* chunk : {keySix.Get(), sorted.Get(), keySeven.Get()}) Add(chunk, {0, 0, 10});
    cache_.Render(display_, nullptr);
    ASSERT_EQ(log_.size(), 3u);
    EXPECT_EQ(log_[0].chunk, keySeven.Get());
    EXPECT_EQ(log_[1].chunk, sorted.Get());
    EXPECT_EQ(log_[2].chunk, keySix.Get());
    EXPECT_TRUE(log_[1].primitives);
    EXPECT_EQ(log_[1].indices, (std::vector<uint16_t>{3, 4, 5, 0, 1, 2}));
    EXPECT_EQ(log_[1].primitiveCount, 2);
    EXPECT_EQ(log_[1].primitiveKind, 3);
}

TEST_F(KestroAlphaBlendCacheTest, StripsAndFansBecomeListsThatKeepTheirFacing) {
    // Strip 0 1 2 3: triangles (0 1 2) and (1 2 3); the second, nearer one is
    // written (2 1 3) to keep the strip's winding. Fan 0 1 2 3: (0 1 2), (0 2 3).
    std::vector<Vector3> positions{{0, 0, -3}, {1, 0, -3}, {0, 1, -3}, {1, 1, 5}};
    // Vertex 3 lies at z = 5, so the centroid of the second triangle is at z = -1/3, about 9.7
    // from the eye at z = -10, against about 7 for the first. The second triangle is the farther
    // one and leads both expected lists.
    auto strip = MakeChunk(positions, GeometryChunk::kPrimitiveTriangleStrip, 2);
    auto fan = MakeChunk(positions, GeometryChunk::kPrimitiveTriangleFan, 2);
    Add(strip.Get(), {0, 0, 10});
    cache_.Render(display_, nullptr);
    Add(fan.Get(), {0, 0, 10});
    cache_.Render(display_, nullptr);
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_[0].indices, (std::vector<uint16_t>{2, 1, 3, 0, 1, 2}));
    EXPECT_EQ(log_[1].indices, (std::vector<uint16_t>{0, 2, 3, 0, 1, 2}));
}

TEST_F(KestroAlphaBlendCacheTest, ANearChunkWithIndicesPastItsVerticesDrawsNothing) {
    // Index 9 is beyond the three vertices, and three indices cannot make the five declared
    // triangles. The material is still called, but with an empty index list.
    auto broken = MakeChunk(TriangleAt(0), GeometryChunk::kPrimitiveTriangleList, 5, {0, 1, 9});
    Add(broken.Get(), {0, 0, 10});
    cache_.Render(display_, nullptr);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_TRUE(log_[0].primitives);
    EXPECT_TRUE(log_[0].indices.empty());
}

TEST_F(KestroAlphaBlendCacheTest, NestedScenesHaveWindowsOfTheirOwn) {
    auto outer = Point(), middle = Point(), inner = Point();
    Add(outer.Get(), {0, 0, 500});
    cache_.Enter(display_, nullptr, true);
    EXPECT_TRUE(cache_.IsEmpty());
    Add(middle.Get(), {0, 0, 500});
    cache_.Enter(display_, nullptr, true);
    // Each nested Enter moves on by a full window of 200 buckets, so three levels make 600.
    EXPECT_EQ(cache_.BucketsMade(), 600u);
    Add(inner.Get(), {0, 0, 500});
    cache_.Leave(display_, nullptr, true);
    // Leaving draws only the window being left: the chunks at the two outer levels have the same
    // depth but stay collected.
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].chunk, inner.Get());
    cache_.Leave(display_, nullptr, true);
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_[1].chunk, middle.Get());
    EXPECT_FALSE(cache_.IsEmpty());
    // Without the flag, Enter keeps the current window, so the outer chunk is still waiting in it.
    cache_.Enter(display_, nullptr, false);
    EXPECT_EQ(cache_.WindowStart(), 0);
    // A Leave without its Enter keeps the outermost window.
    cache_.Leave(display_, nullptr, true);
    // The outer chunk is drawn by these calls although no nested window is open, and the start
    // stays at 0 instead of moving below it.
    cache_.Leave(display_, nullptr, true);
    EXPECT_EQ(cache_.WindowStart(), 0);
    EXPECT_EQ(log_.back().chunk, outer.Get());
}

TEST_F(KestroAlphaBlendCacheTest, TheCompareFunctionPutsTheFarthestFirst) {
    KestroAlphaBlendCache::CompareFunction compare = KestroAlphaBlendCache::GetCompareFunction();
    EXPECT_EQ(compare({0, 1}, {1, 2}), 1);
    EXPECT_EQ(compare({0, 2}, {1, 1}), -1);
    // The primitive numbers differ here, yet the result is 0: the number does not break ties.
    EXPECT_EQ(compare({0, 2}, {1, 2}), 0);
}

}  // namespace
}  // namespace Qub
