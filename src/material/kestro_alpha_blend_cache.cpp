/*
 * Draws transparent chunks back to front, using buckets by distance and a finer sort inside each.
 * AddChunk picks a bucket from the length of the transform's translation, and in the nearest
 * buckets SortPrimitives also builds an index list with the chunk's primitives ordered farthest
 * first. Render walks the buckets from last to first, sorts each by key, draws it and hands its
 * entries back for reuse, so drawing empties the cache. A nested Enter moves windowStart_ to a
 * separate set of buckets, which the matching Leave draws before stepping back to the outer set.
 */
#include "material/kestro_alpha_blend_cache.h"

#include <algorithm>

#include "engine/display.h"
#include "engine/geometry_chunk.h"
#include "engine/material.h"
#include "engine/vertex.h"
#include "material/vector_helpers.h"

namespace Qub {

// One queued chunk. It points at the material, chunk and lights without taking a reference, so
// they must live until the entry is drawn or reset. With ownsIndices set, the draw uses the index
// list, count and kind stored here instead of the whole chunk.
struct KestroAlphaBlendCache::Entry {
    Material* material = nullptr;
    GeometryChunk* chunk = nullptr;
    const LightList* lights = nullptr;
    Matrix4 transform;
    bool ownsIndices = false;
    std::vector<uint16_t> indices;
    int32_t primitiveCount = 0;
    int32_t primitiveKind = 0;
    // A plain distance for a whole chunk, but a mean of squared distances once SortPrimitives has
    // ordered it. Sorting is decided per bucket, so the two are not mixed within one, except for
    // entries left with no primitives to draw.
    float key = 0;
    uint64_t arrival = 0;
};

KestroAlphaBlendCache::KestroAlphaBlendCache() : buckets_(kBucketCount) {}

KestroAlphaBlendCache::~KestroAlphaBlendCache() = default;

// Looks at the current window alone; chunks waiting in an outer one do not count.
bool KestroAlphaBlendCache::IsEmpty() const {
    for (int b = 0; b < kBucketCount; ++b)
        if (!buckets_[windowStart_ + b].empty()) return false;
    return true;
}

size_t KestroAlphaBlendCache::BucketSize(int b) const {
    return b >= 0 && b < kBucketCount ? buckets_[windowStart_ + b].size() : 0;
}

int KestroAlphaBlendCache::BucketOf(float depth) {
    // The factor is formed once in single precision (200 / 1000 = 0.2), as
    // the bucket boundaries depend on its rounding. A depth that is not a
    // number lands in the last bucket.
    static const float factor = static_cast<float>(kBucketCount) / kFarDistance;
    float scaled = depth * factor;
    // Each bucket spans 5 units: a depth of 12 scales to 2.4 and lands in bucket 2, while 1000 and
    // beyond go to bucket 199.
    return scaled < static_cast<float>(kBucketCount - 1) ? static_cast<int>(scaled) : kBucketCount - 1;
}

// entries_ owns the entries through unique pointers, so the raw pointers in buckets and in the
// free list survive its growth. A reused entry still holds old values, which AddChunk must
// overwrite.
KestroAlphaBlendCache::Entry* KestroAlphaBlendCache::TakeEntry() {
    if (!freeEntries_.empty()) {
        Entry* entry = freeEntries_.back();
        freeEntries_.pop_back();
        return entry;
    }
    entries_.push_back(std::make_unique<Entry>());
    return entries_.back().get();
}

void KestroAlphaBlendCache::AddChunk(Display&, Viewport*, Material* material, GeometryChunk* chunk,
                                     const LightList* lights, const Matrix4& transform) {
    if (!material || !chunk) return;
    float depth = FastLength(transform.GetTranslation());
    int bucket = BucketOf(depth);
    Entry* entry = TakeEntry();
    entry->material = material;
    entry->chunk = chunk;
    entry->lights = lights;
    entry->transform = transform;
    entry->ownsIndices = false;
    entry->indices.clear();
    entry->key = depth;
    entry->primitiveCount = static_cast<int32_t>(chunk->GetPrimitiveCount());
    entry->primitiveKind = GeometryChunk::primitiveLookup[chunk->GetFlags() & GeometryChunk::kPrimitiveMask];
    entry->arrival = arrivals_++;
    // Has to follow the assignments above: it reads the chunk and transform and replaces the key,
    // count and kind. The bucket stays the one chosen from the depth.
    if (bucket < kNearSortBuckets) SortPrimitives(*entry);
    buckets_[windowStart_ + bucket].push_back(entry);
}

namespace {

// Reversed on purpose: the farther record compares as less, so an ascending sort puts it first.
int CompareDistance(const KestroAlphaBlendCache::SortRecord& a, const KestroAlphaBlendCache::SortRecord& b) {
    if (b.distance > a.distance) return 1;
    if (b.distance < a.distance) return -1;
    return 0;
}

}  // namespace

KestroAlphaBlendCache::CompareFunction KestroAlphaBlendCache::GetCompareFunction() { return &CompareDistance; }

// Rewrites the chunk as a plain list of points, lines or triangles, farthest first, whatever strip
// or fan it came from.
void KestroAlphaBlendCache::SortPrimitives(Entry& entry) {
    const GeometryChunk& chunk = *entry.chunk;
    uint32_t type = chunk.GetFlags() & GeometryChunk::kPrimitiveMask;
    int64_t indexCount = chunk.GetIndexCount();
    // corners is the number of indices per primitive and step the advance from one primitive to
    // the next. A strip of 6 indices has step 1 and gives 6 - 2 = 4 triangles. An unknown type
    // leaves n at 0.
    int corners = 0, step = 0, kind = 0;
    int64_t n = 0;
    switch (type) {
        case GeometryChunk::kPrimitivePoints: corners = 1, step = 1, kind = 0, n = indexCount; break;
        case GeometryChunk::kPrimitiveLineList: corners = 2, step = 2, kind = 1, n = indexCount / 2; break;
        case GeometryChunk::kPrimitiveLineStrip: corners = 2, step = 1, kind = 1, n = indexCount - 1; break;
        case GeometryChunk::kPrimitiveTriangleList:
            // The primitive count, but never more triangles than the indices hold.
            corners = 3, step = 3, kind = 3, n = std::min<int64_t>(chunk.GetPrimitiveCount(), indexCount / 3);
            break;
        case GeometryChunk::kPrimitiveTriangleStrip:
        case GeometryChunk::kPrimitiveTriangleFan: corners = 3, step = 1, kind = 3, n = indexCount - 2; break;
        default: break;
    }
    const uint16_t* indices = chunk.GetIndexArray();
    StridedArray<const Vector3> positions = chunk.GetVector3Array(kItemPosition);
    // A strip too short for one primitive gives a negative count, such as 1 - 2 = -1.
    if (n < 0 || !indices || !positions) n = 0;
    // An index past the vertices would read outside the records: such a
    // chunk is not drawn near the eye rather than drawn from stray memory.
    for (int64_t i = 0; n > 0 && i < indexCount; ++i)
        if (indices[i] >= chunk.GetVertexCount()) n = 0;

    auto corner = [&](int64_t primitive, int c) -> uint16_t {
        // Fan triangles share the first index: triangle 1 uses indices 0, 2 and 3.
        if (type == GeometryChunk::kPrimitiveTriangleFan) return c == 0 ? indices[0] : indices[primitive + c];
        return indices[primitive * step + c];
    };

    // Set before the early return, so a chunk refused above keeps an empty list and Render does
    // not fall back to drawing it whole.
    entry.ownsIndices = true;
    entry.primitiveKind = kind;
    entry.primitiveCount = static_cast<int32_t>(n);
    entry.indices.clear();
    if (n == 0) return;

    // The scratch array grows but does not shrink, so records past n may be left from a larger
    // chunk and the sort below must stop at n.
    if (sortArray_.size() < static_cast<size_t>(n)) sortArray_.resize(n);
    const Matrix4& t = entry.transform;
    Vector3 translation = t.GetTranslation();
    // The eye's position in the chunk's own space: the translation is undone by the transposed
    // rotation, which holds when the matrix rows are unit length and perpendicular. This saves
    // transforming each vertex.
    Vector3 eye = -Vector3{translation.Dot({t.m[0], t.m[1], t.m[2]}), translation.Dot({t.m[4], t.m[5], t.m[6]}),
                           translation.Dot({t.m[8], t.m[9], t.m[10]})};
    for (int64_t i = 0; i < n; ++i) {
        Vector3 sum;
        for (int c = 0; c < corners; ++c) sum = sum + positions[corner(i, c)];
        Vector3 centroid = sum * (1.0f / static_cast<float>(corners));
        Vector3 d = centroid - eye;
        // The squared distance gives the same order without a root.
        sortArray_[i] = {static_cast<int32_t>(i), d.Dot(d)};
    }
    CompareFunction compare = GetCompareFunction();
    std::sort(sortArray_.begin(), sortArray_.begin() + n,
              [compare](const SortRecord& a, const SortRecord& b) { return compare(a, b) < 0; });
    // The array is now in falling order, so this averages the farthest and nearest: 36 and 16 give
    // 26.
    entry.key = (sortArray_[0].distance + sortArray_[n - 1].distance) * 0.5f;

    entry.indices.reserve(static_cast<size_t>(n) * corners);
    for (int64_t r = 0; r < n; ++r) {
        // p is the place in the original strip, whose parity decides the winding; the sorted rank
        // r says nothing about it.
        int32_t p = sortArray_[r].primitive;
        if (type == GeometryChunk::kPrimitiveTriangleStrip && (p & 1)) {
            // Odd strip triangles are wound the other way: swapping the first
            // two corners keeps their facing as a list triangle.
            entry.indices.push_back(corner(p, 1));
            entry.indices.push_back(corner(p, 0));
            entry.indices.push_back(corner(p, 2));
            continue;
        }
        for (int c = 0; c < corners; ++c) entry.indices.push_back(corner(p, c));
    }
}

void KestroAlphaBlendCache::EmptyBucket(Bucket& bucket) {
    for (Entry* entry : bucket) {
        entry->ownsIndices = false;
        entry->indices.clear();
        // The entry stays owned by entries_, and its cleared index list can be filled again.
        freeEntries_.push_back(entry);
    }
    bucket.clear();
}

void KestroAlphaBlendCache::Reset() {
    for (int b = 0; b < kBucketCount; ++b) EmptyBucket(buckets_[windowStart_ + b]);
}

void KestroAlphaBlendCache::SetRenderState(Display& display) {
    display.SetAlphaTestMode(false);
    display.SetAlphaBlendEnable(true);
    display.SetDepthWriteMode(false);
}

// Ends in fixed opaque settings; the blend factors from before Render are not kept.
void KestroAlphaBlendCache::RestoreRenderState(Display& display) {
    display.SetBlendFunction(kBlendOne, kBlendZero);
    display.SetAlphaBlendEnable(false);
    display.SetAlphaTestMode(false);
    display.SetDepthWriteMode(true);
}

void KestroAlphaBlendCache::Render(Display& display, Viewport* viewport) {
    SetRenderState(display);
    for (int b = kBucketCount - 1; b >= 0; --b) {
        Bucket& bucket = buckets_[windowStart_ + b];
        if (bucket.empty()) continue;
        // Greatest key first; of equal keys the later arrival.
        std::sort(bucket.begin(), bucket.end(), [](const Entry* x, const Entry* y) {
            return x->key != y->key ? x->key > y->key : x->arrival > y->arrival;
        });
        for (Entry* entry : bucket) {
            // Set again for each entry, so factors changed by one material's drawing do not carry
            // over to the next.
            display.SetBlendFunction(kBlendSourceAlpha, kBlendInverseSourceAlpha);
            if (entry->ownsIndices) {
                PrimitiveRange range{static_cast<int32_t>(entry->indices.size()), entry->indices.data(),
                                     entry->primitiveCount, entry->primitiveKind};
                entry->material->RenderPrimitives(display, viewport, *entry->chunk, entry->lights, entry->transform,
                                                  range);
            } else {
                entry->material->RenderChunk(display, viewport, *entry->chunk, entry->lights, entry->transform);
            }
        }
        EmptyBucket(bucket);
    }
    RestoreRenderState(display);
}

void KestroAlphaBlendCache::Enter(Display&, Viewport*, bool nested) {
    if (!nested) return;
    // The first nested level moves from 0 to 200, and the buckets grow to 400 if they have not
    // already. The extra ones stay for later use, so Reset clears whatever this window still
    // holds.
    windowStart_ += kBucketCount;
    if (static_cast<size_t>(windowStart_) >= buckets_.size()) buckets_.resize(buckets_.size() + kBucketCount);
    Reset();
}

void KestroAlphaBlendCache::Leave(Display& display, Viewport* viewport, bool nested) {
    if (!nested) return;
    // Must come before the step back, because Render draws the window that windowStart_ points at.
    Render(display, viewport);
    // A Leave without its Enter keeps the outermost window.
    if (windowStart_ >= kBucketCount) windowStart_ -= kBucketCount;
}

}  // namespace Qub
