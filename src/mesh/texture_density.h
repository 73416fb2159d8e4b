// The texture density of a mesh, the world length one texture-coordinate
// unit spans, which the instances hand to the mip-level choice. Over every
// whole triangle of the index lists (corners a, b, c; indices taken three by
// three whatever the primitive) with L1 = |P(b) - P(a)|, L2 = |P(c) - P(a)|,
// U1 = |T(b) - T(a)|, U2 = |T(c) - T(a)|: triangles with U1 x U2 <= 1e-5
// count for nothing; the others add R1 = L1 / U1 and R2 = L2 / U2 with
// weight w = L1 x L2 / 2. The density is the smaller of the largest R and 8
// times the weighted mean of the R.
#pragma once

#include <cstdint>

#include "engine/geometry_chunk.h"
#include "engine/matrix.h"

class TextureDensity {
public:
    // Adds the whole triangles of count indices, each below the number of
    // positions and coordinates given.
    void AddTriangles(Qub::StridedArray<const Qub::Vector3> positions, Qub::StridedArray<const Qub::Vector2> coords,
                      const uint16_t* indices, uint32_t count);
    void Add(const TextureDensity& other);
    float Value() const;

private:
    // The squared lengths of a block of triangles.
    static constexpr int kBlock = 64;
    struct Block {
        float l1[kBlock], l2[kBlock], u1[kBlock], u2[kBlock];
        int size = 0;
    };
    void AddBlock(const Block& block);

    float sum_ = 0;
    float weights_ = 0;
    float largest_ = 0;
};
