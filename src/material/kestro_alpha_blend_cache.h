// The depth-sorted cache of transparent geometry. Chunks go into 200 buckets
// of 5 units of distance each (everything from 995 on shares the last); a
// bucket is drawn farthest first, and the buckets from the farthest to the
// nearest. A chunk nearer than 350 units also has its primitives sorted back
// to front into a private index list. Nested scenes (Enter/Leave with the
// flag set) get a window of buckets of their own, drawn when they are left.
//
// It is built on the engine's alpha-blend cache and carries its identifier,
// so the material plug-ins find it when it is registered with a kernel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/rendering_cache.h"

namespace Qub {

class KestroAlphaBlendCache : public AlphaBlendCache {
public:
    // One primitive of the sort: its number in the chunk and its squared
    // distance from the eye.
    struct SortRecord {
        int32_t primitive;
        float distance;
    };
    using CompareFunction = int (*)(const SortRecord& a, const SortRecord& b);

    static constexpr int kBucketCount = 200;
    static constexpr float kFarDistance = 1000.0f;
    static constexpr int kNearSortBuckets = 70;

    KestroAlphaBlendCache();
    ~KestroAlphaBlendCache() override;

    // Every bucket of the current window is empty.
    bool IsEmpty() const override;
    // Collects one transparent chunk (display and viewport are not used).
    void AddChunk(Display& display, Viewport* viewport, Material* material, GeometryChunk* chunk,
                  const LightList* lights, const Matrix4& transform) override;
    void SetRenderState(Display& display) override;
    void RestoreRenderState(Display& display) override;
    // Empties the buckets of the current window.
    void Reset() override;
    void Clear() override {}
    // Draws the current window and forgets it.
    void Render(Display& display, Viewport* viewport) override;
    void Enter(Display& display, Viewport* viewport, bool nested) override;
    void Leave(Display& display, Viewport* viewport, bool nested) override;

    // The primitive sort's order: 1 when b is farther, -1 when nearer, 0 when equal.
    static CompareFunction GetCompareFunction();

    // The bucket of a depth (0 to 199).
    static int BucketOf(float depth);
    size_t BucketsMade() const { return buckets_.size(); }
    int WindowStart() const { return windowStart_; }
    // Entries collected in bucket b of the current window.
    size_t BucketSize(int b) const;

private:
    struct Entry;
    using Bucket = std::vector<Entry*>;

    Entry* TakeEntry();
    void SortPrimitives(Entry& entry);
    void EmptyBucket(Bucket& bucket);

    std::vector<Bucket> buckets_;
    int windowStart_ = 0;
    uint64_t arrivals_ = 0;  // orders entries of equal key: the later one is drawn first
    std::vector<std::unique_ptr<Entry>> entries_;  // every entry ever made
    std::vector<Entry*> freeEntries_;
    std::vector<SortRecord> sortArray_;  // scratch of the primitive sort; only grows
};

}  // namespace Qub
