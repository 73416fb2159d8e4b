/*
 * Turns a detail into a face count and lets the object step towards it; new limits take effect at
 * the next SetDetail.
 */
#include "engine/scalable_detail.h"

#include <algorithm>
#include <cmath>

namespace Qub {

void ScalableDetail::Init(uint32_t faceTotal) {
    faceTotal_ = faceTotal;
    faceCount_ = faceTotal;
    detail_ = 1;
}

void ScalableDetail::InitInstance(const ScalableDetail& other) { *this = other; }

void ScalableDetail::SetDetail(float detail) {
    if (locked_) return;
    detail_ = std::clamp(std::isnan(detail) ? 1.0f : detail, min_, max_);
    // Halves round up: 0.25 of 10 faces is 2.5 and asks for 3.
    auto target = static_cast<uint32_t>(std::lround(static_cast<double>(detail_) * faceTotal_));
    if (target > faceCount_) IncreaseDetail(target);
    else if (target < faceCount_) DecreaseDetail(target);
}

void ScalableDetail::SetMaxDetail(float detail) {
    max_ = std::clamp(detail, 0.0f, 1.0f);
    // Keeps min_ at or below max_, which std::clamp requires.
    min_ = std::min(min_, max_);
}

void ScalableDetail::SetMinDetail(float detail) {
    min_ = std::clamp(detail, 0.0f, 1.0f);
    max_ = std::max(min_, max_);
}

}  // namespace Qub
