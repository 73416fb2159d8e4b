/*
 * The constructor copies a chunk's triangles, and Build sorts them in place into nested halves, so
 * that each node covers one contiguous run of the array. Nodes refer to their children by index,
 * with the root at 0. Intersect walks the nodes with its own stack, skipping boxes the ray enters
 * no nearer than its best hit allows. It changes nothing in the tree.
 */
#include "mesh/triangle_tree.h"

#include <algorithm>
#include <cfloat>

#include "mesh/kestro_indexed_mesh_instance.h"

using Qub::Vector3;

namespace {

constexpr uint32_t kLeafSize = 4;

Vector3 Min(const Vector3& a, const Vector3& b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
Vector3 Max(const Vector3& a, const Vector3& b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }
float Axis(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The distance at which the ray enters the box, or -1 when it misses it
// before limit.
float EnterDistance(const Vector3& low, const Vector3& high, const Vector3& point, const Vector3& inverse,
                    float limit) {
    // Starting at 0 makes a box around the origin return 0 and rules out boxes behind the ray.
    float enter = 0, leave = limit;
    for (int axis = 0; axis < 3; ++axis) {
        float o = Axis(point, axis), inv = Axis(inverse, axis);
        float t1 = (Axis(low, axis) - o) * inv, t2 = (Axis(high, axis) - o) * inv;
        if (t1 > t2) std::swap(t1, t2);
        // A ray parallel to the slab gives infinities or NaN: inside it keeps the range.
        if (t1 == t1) enter = std::max(enter, t1);
        if (t2 == t2) leave = std::min(leave, t2);
        // Equality passes, so flat boxes can be hit, and so can a box entered exactly at limit,
        // which the equal-distance rule in Intersect needs.
        if (enter > leave) return -1;
    }
    return enter;
}

}  // namespace

TriangleTree::TriangleTree(const Qub::GeometryChunk& chunk) {
    Vector3 c[3];
    // Stops at the first face that yields no corners. The face number is stored because Build
    // reorders the triangles.
    for (uint32_t f = 0; f < chunk.GetPrimitiveCount() && GetTriangleCorners(chunk, f, c); ++f)
        triangles_.push_back({{c[0], c[1], c[2]}, f});
    if (!triangles_.empty()) {
        // An estimate only: 10 triangles split into 5 and 5, then each into 2 and 3, making 7
        // nodes against 6 reserved.
        nodes_.reserve(2 * triangles_.size() / kLeafSize + 1);
        Build(0, static_cast<uint32_t>(triangles_.size()));
    }
}

uint32_t TriangleTree::Build(uint32_t first, uint32_t count) {
    // The node is reached by index throughout, since the recursive calls may reallocate nodes_ and
    // invalidate a reference.
    uint32_t index = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
    Vector3 low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (uint32_t i = first; i < first + count; ++i)
        for (const Vector3& p : triangles_[i].corner) low = Min(low, p), high = Max(high, p);
    nodes_[index].low = low;
    nodes_[index].high = high;
    if (count <= kLeafSize) {
        nodes_[index].first = first;
        nodes_[index].count = count;
        return index;
    }
    // Halves at the median of the centres along the box's longest side: the
    // depth stays within log2 of the count.
    Vector3 size = high - low;
    int axis = size.x >= size.y && size.x >= size.z ? 0 : size.y >= size.z ? 1 : 2;
    auto centre = [axis](const Triangle& t) {
        // The sum is three times the centre, which orders the triangles the same way without a
        // division.
        return Axis(t.corner[0], axis) + Axis(t.corner[1], axis) + Axis(t.corner[2], axis);
    };
    uint32_t half = count / 2;
    // The split is by position, not by value, so triangles with identical centres are still halved
    // and the recursion ends.
    std::nth_element(triangles_.begin() + first, triangles_.begin() + first + half, triangles_.begin() + first + count,
                     [&centre](const Triangle& a, const Triangle& b) { return centre(a) < centre(b); });
    uint32_t left = Build(first, half);
    uint32_t right = Build(first + half, count - half);
    nodes_[index].left = left;
    nodes_[index].right = right;
    return index;
}

bool TriangleTree::Intersect(const Vector3& point, const Vector3& direction, bool twoSided, float& best,
                             uint32_t& face) const {
    if (nodes_.empty()) return false;
    Vector3 inverse{1 / direction.x, 1 / direction.y, 1 / direction.z};
    bool hit = false;
    // Popping an inner node and pushing two children adds one entry per level at most, and halving
    // a 32-bit count keeps the levels well below 64.
    uint32_t stack[64];
    int depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const Node& node = nodes_[stack[--depth]];
        // Since best shrinks with each nearer hit, later boxes are tested against a tighter limit.
        if (EnterDistance(node.low, node.high, point, inverse, best) < 0) continue;
        if (node.count == 0) {
            stack[depth++] = node.right;
            stack[depth++] = node.left;
            continue;
        }
        for (uint32_t i = node.first; i < node.first + node.count; ++i) {
            const Triangle& t = triangles_[i];
            float distance = FLT_MAX;
            if (!RayTriangleIntersect(t.corner[0], t.corner[1], t.corner[2], twoSided, point, direction, distance))
                continue;
            // Equal distances count only after a hit, so a triangle exactly at the caller's
            // starting best is refused. Faces 7 and 2 both met at 4 yield 2, whatever order the
            // tree visits them in.
            if (distance < best || (distance == best && hit && t.face < face)) {
                best = distance;
                face = t.face;
                hit = true;
            }
        }
    }
    return hit;
}
