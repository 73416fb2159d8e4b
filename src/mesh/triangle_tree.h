// A bounding-volume tree over the triangles of one geometry chunk, so that a
// ray test looks at the few triangles near the ray instead of all of them.
// It copies the corners, so it answers for the chunk as it was when built.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/geometry_chunk.h"
#include "engine/matrix.h"

class TriangleTree {
public:
    // The chunk's faces of a triangle type, as GetTriangleCorners gives them.
    explicit TriangleTree(const Qub::GeometryChunk& chunk);

    // The nearest face the ray (unit direction) meets at a distance from 0
    // up to below best (the lowest face among equally near ones); best and
    // face then name it. False when there is none.
    bool Intersect(const Qub::Vector3& point, const Qub::Vector3& direction, bool twoSided, float& best,
                   uint32_t& face) const;

private:
    struct Triangle {
        Qub::Vector3 corner[3];
        uint32_t face;
    };
    struct Node {
        Qub::Vector3 low, high;
        uint32_t first = 0, count = 0;  // a leaf's triangles; count 0 for an inner node
        uint32_t left = 0, right = 0;
    };
    uint32_t Build(uint32_t first, uint32_t count);

    std::vector<Triangle> triangles_;
    std::vector<Node> nodes_;
};
