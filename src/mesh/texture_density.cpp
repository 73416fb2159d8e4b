/*
 * Corner triples become squared edge lengths, gathered up to 64 triangles at a time, and AddBlock
 * folds each block into three running totals. Value turns the totals into one number without
 * changing them, so it can be called between additions. Add merges two accumulators total by
 * total, so lists can be measured apart and then combined.
 */
#include "mesh/texture_density.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using Qub::Vector2;
using Qub::Vector3;

namespace {

// |U1 x U2| <= 1e-5 compared as squares.
constexpr float kFlatSquared = 1e-10f;

}  // namespace

void TextureDensity::AddTriangles(Qub::StridedArray<const Vector3> positions, Qub::StridedArray<const Vector2> coords,
                                  const uint16_t* indices, uint32_t count) {
    // The corners are gathered into blocks of squared lengths, whose roots
    // are then taken several at a time.
    Block block;
    // Testing t + 2 rather than count - 2 keeps a count of 0 or 1 from wrapping. With 7 indices, t
    // takes 0 and 3, and the last index is ignored.
    for (uint32_t t = 0; t + 2 < count; t += 3) {
        uint16_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        Vector3 pb = positions[b] - positions[a], pc = positions[c] - positions[a];
        Vector2 ta = coords[a], tb = coords[b], tc = coords[c];
        int i = block.size++;
        block.l1[i] = pb.Dot(pb);
        block.l2[i] = pc.Dot(pc);
        block.u1[i] = (tb.x - ta.x) * (tb.x - ta.x) + (tb.y - ta.y) * (tb.y - ta.y);
        block.u2[i] = (tc.x - ta.x) * (tc.x - ta.x) + (tc.y - ta.y) * (tc.y - ta.y);
        // Flushing as soon as the block fills keeps the next size++ inside the arrays.
        if (block.size == kBlock) {
            AddBlock(block);
            block.size = 0;
        }
    }
    AddBlock(block);
}

void TextureDensity::AddBlock(const Block& block) {
    int i = 0;
#if defined(__SSE2__)
    __m128 sum = _mm_setzero_ps(), weights = _mm_setzero_ps(), largest = _mm_setzero_ps();
    const __m128 flat = _mm_set1_ps(kFlatSquared), half = _mm_set1_ps(0.5f);
    // Takes whole groups of four; i then carries on into the scalar loop, so 7 triangles go 4 here
    // and 3 there.
    for (; i + 4 <= block.size; i += 4) {
        __m128 l1 = _mm_loadu_ps(block.l1 + i), l2 = _mm_loadu_ps(block.l2 + i);
        __m128 u1 = _mm_loadu_ps(block.u1 + i), u2 = _mm_loadu_ps(block.u2 + i);
        __m128 counts = _mm_cmpgt_ps(_mm_mul_ps(u1, u2), flat);
        // Flat triangles divide by zero here; the mask then drops them.
        __m128 r1 = _mm_and_ps(counts, _mm_sqrt_ps(_mm_div_ps(l1, u1)));
        __m128 r2 = _mm_and_ps(counts, _mm_sqrt_ps(_mm_div_ps(l2, u2)));
        __m128 w = _mm_and_ps(counts, _mm_mul_ps(half, _mm_sqrt_ps(_mm_mul_ps(l1, l2))));
        sum = _mm_add_ps(sum, _mm_mul_ps(w, _mm_add_ps(r1, r2)));
        weights = _mm_add_ps(weights, _mm_add_ps(w, w));
        largest = _mm_max_ps(largest, _mm_max_ps(r1, r2));
    }
    float lanes[3][4];
    _mm_storeu_ps(lanes[0], sum);
    _mm_storeu_ps(lanes[1], weights);
    _mm_storeu_ps(lanes[2], largest);
    for (int lane = 0; lane < 4; ++lane) {
        sum_ += lanes[0][lane];
        weights_ += lanes[1][lane];
        largest_ = std::max(largest_, lanes[2][lane]);
    }
#endif
    for (; i < block.size; ++i) {
        float l1 = block.l1[i], l2 = block.l2[i], u1 = block.u1[i], u2 = block.u2[i];
        // Written as a negated "greater than" so that a NaN product is dropped too, as the vector
        // comparison does.
        if (!(u1 * u2 > kFlatSquared)) continue;
        float r1 = std::sqrt(l1 / u1), r2 = std::sqrt(l2 / u2), w = 0.5f * std::sqrt(l1 * l2);
        sum_ += w * (r1 + r2);
        // Each triangle adds two ratios of weight w. Squares l1 = 4, l2 = 9, u1 = u2 = 1 give
        // ratios 2 and 3 and w = 3, so sum_ gains 15 and weights_ gains 6.
        weights_ += 2 * w;
        largest_ = std::max({largest_, r1, r2});
    }
}

void TextureDensity::Add(const TextureDensity& other) {
    sum_ += other.sum_;
    weights_ += other.weights_;
    largest_ = std::max(largest_, other.largest_);
}

float TextureDensity::Value() const {
    // With no counted triangle the mean is 0, and so is the result. A mean of 2 and a largest
    // ratio of 100 give 16.
    float mean = weights_ > 0 ? sum_ / weights_ : 0;
    return std::min(largest_, 8 * mean);
}
