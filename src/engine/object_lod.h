// The engine's distance-to-level logic of objects with levels of detail.
//
// The measure of an object is its distance from the camera, taken at the
// point the object chose (its centre, its nearest or its farthest point),
// times the multiplier. Levels chosen by distance come first, finest first:
// level i is drawn from its switch distance on (level 0 also nearer), so the
// switch distances never decrease. The offset is a band around every switch
// distance: a level is left only when the measure is more than the offset
// past the boundary, so an object on a boundary does not flicker.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/matrix.h"
#include "engine/oriented_box.h"

namespace Qub {

class ObjectLOD {
public:
    enum CalcPoint : uint32_t { kCentre = 0, kNear = 1, kFar = 2 };

    virtual ~ObjectLOD() = default;

    // The switch distances of the levels chosen by distance, in level order,
    // and the point measured (a CalcPoint; other values measure the centre).
    // Starts at level 0 with measure 0.
    void Init(const std::vector<float>& distances, uint32_t calcPoint);
    // Takes over another's distances, point, offset, multiplier and state.
    void InitInstance(const ObjectLOD& other);

    // The measure of the sphere seen from the eye; kept as the current measure.
    virtual float FindLOD(const Sphere& sphere, const Vector3& eye);
    // The level for a measure, moving from the current level only across the
    // offset band; kept as the current level. 0 without switch distances.
    virtual uint32_t FindLODIndex(float measure);

    const std::vector<float>& GetDistances() const { return distances_; }
    uint32_t GetDistanceCount() const { return static_cast<uint32_t>(distances_.size()); }
    uint32_t GetCalcPoint() const { return calcPoint_; }
    float GetMeasure() const { return measure_; }
    uint32_t GetLevelIndex() const { return level_; }

    float offset = 0;
    float multiplier = 1;

private:
    // The last level whose switch distance the measure has reached.
    uint32_t LevelAt(float measure) const;

    std::vector<float> distances_;
    uint32_t calcPoint_ = kCentre;
    float measure_ = 0;
    uint32_t level_ = 0;
};

}  // namespace Qub
