// Rays and oriented boxes: the bounding volumes of particles and the first
// test of a ray against a mesh.
#pragma once

#include <array>
#include <cstddef>

#include "engine/matrix.h"

namespace Qub {

// A half-line from point along direction (a unit vector).
struct Ray {
    Vector3 point;
    Vector3 direction;
};

// A box with its own axes: centre, three unit axes and the half-extent along
// each. The zero box (all zero) contains only its centre.
struct OrientedBox {
    Vector3 centre;
    std::array<Vector3, 3> axes{Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{0, 0, 1}};
    Vector3 extents;

    // The box around the points, aligned with the axes of their space (so
    // fits of the same points always agree); the zero box for no points.
    static OrientedBox Fit(const Vector3* points, size_t count, size_t stride = sizeof(Vector3));
    // The eight corners (Qub::OrientedBox::CalcCorners).
    std::array<Vector3, 8> CalcCorners() const;
    // Whether the ray meets the box at a distance of 0 or more.
    bool TestCollision(const Ray& ray) const;
    bool operator==(const OrientedBox&) const = default;
};

// A ball around a volume, as level-of-detail measures take objects.
struct Sphere {
    Vector3 centre;
    float radius = 0;
};

// The sphere around the box after the matrix (row vectors) has placed it:
// the box's centre placed, the radius its half-diagonal stretched by the
// matrix's largest axis.
Sphere BoundingSphere(const OrientedBox& box, const Matrix4& matrix);

}  // namespace Qub
