/*
 * Turns a sphere's distance from the eye into a level in two steps: FindLOD gives the measure, and
 * FindLODIndex moves the stored level for the measure it is passed.
 */
#include "engine/object_lod.h"

#include <algorithm>

namespace Qub {

void ObjectLOD::Init(const std::vector<float>& distances, uint32_t calcPoint) {
    distances_ = distances;
    calcPoint_ = calcPoint;
    measure_ = 0;
    level_ = 0;
}

void ObjectLOD::InitInstance(const ObjectLOD& other) { *this = other; }

float ObjectLOD::FindLOD(const Sphere& sphere, const Vector3& eye) {
    float distance = (sphere.centre - eye).Length();
    if (calcPoint_ == kNear) distance = std::max(0.0f, distance - sphere.radius);
    else if (calcPoint_ == kFar) distance += sphere.radius;
    measure_ = distance * multiplier;
    return measure_;
}

uint32_t ObjectLOD::LevelAt(float measure) const {
    // Level 0 needs no distance reached; each later one its own.
    if (distances_.size() < 2) return 0;
    auto first = distances_.begin() + 1;
    return static_cast<uint32_t>(std::upper_bound(first, distances_.end(), measure) - first);
}

uint32_t ObjectLOD::FindLODIndex(float measure) {
    if (distances_.empty()) return level_ = 0;
    // With distances 0, 10, 20 and offset 2, level 0 gives way to 1 once the measure reaches 12,
    // and 1 falls back to 0 only below 8.
    uint32_t coarser = LevelAt(measure - offset);
    uint32_t finer = LevelAt(measure + offset);
    if (coarser > level_) level_ = coarser;
    else if (finer < level_) level_ = finer;
    return level_;
}

}  // namespace Qub
