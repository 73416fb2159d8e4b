/*
 * Fits a box to points, lists its corners, tests a ray against it and places a sphere around it.
 * Fit keeps the default axes, while CalcCorners and TestCollision work along whatever axes the box
 * has.
 */
#include "engine/oriented_box.h"

#include <algorithm>
#include <cfloat>
#include <limits>

namespace Qub {

OrientedBox OrientedBox::Fit(const Vector3* points, size_t count, size_t stride) {
    OrientedBox box;
    if (count == 0) return box;
    Vector3 low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    const unsigned char* at = reinterpret_cast<const unsigned char*>(points);
    // The stride is in bytes, so the points may lie inside larger records.
    for (size_t i = 0; i < count; ++i, at += stride) {
        const Vector3& p = *reinterpret_cast<const Vector3*>(at);
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    box.centre = (low + high) * 0.5f;
    box.extents = (high - low) * 0.5f;
    return box;
}

std::array<Vector3, 8> OrientedBox::CalcCorners() const {
    std::array<Vector3, 8> corners;
    for (int i = 0; i < 8; ++i) {
        Vector3 c = centre;
        // The bits of i choose the signs: corner 5 has bits 1 and 4 set, so it lies at +x, -y, +z.
        c = c + axes[0] * ((i & 1) ? extents.x : -extents.x);
        c = c + axes[1] * ((i & 2) ? extents.y : -extents.y);
        c = c + axes[2] * ((i & 4) ? extents.z : -extents.z);
        corners[i] = c;
    }
    return corners;
}

bool OrientedBox::TestCollision(const Ray& ray) const {
    // Slabs in the box's own frame; the ray's parameter runs from 0.
    const float half[3] = {extents.x, extents.y, extents.z};
    Vector3 offset = ray.point - centre;
    float enter = 0, leave = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i) {
        float origin = offset.Dot(axes[i]);
        float direction = ray.direction.Dot(axes[i]);
        // Parallel to this pair of faces: there is nothing to divide by, and the ray either runs
        // between them or misses.
        if (std::fabs(direction) < 1e-12f) {
            if (std::fabs(origin) > half[i]) return false;
            continue;
        }
        // A ray aimed at a box of half-extent 1 from 3 before its centre enters at 2 and leaves at
        // 4. One that starts 3 past the centre gets -4 and -2, and fails because enter starts at
        // 0.
        float t1 = (-half[i] - origin) / direction;
        float t2 = (half[i] - origin) / direction;
        if (t1 > t2) std::swap(t1, t2);
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
        if (enter > leave) return false;
    }
    return true;
}

Sphere BoundingSphere(const OrientedBox& box, const Matrix4& matrix) {
    float stretch = 0;
    for (int row = 0; row < 3; ++row)
        stretch = std::max(stretch, Vector3{matrix(row, 0), matrix(row, 1), matrix(row, 2)}.Length());
    return {matrix.TransformPoint(box.centre), box.extents.Length() * stretch};
}

}  // namespace Qub
