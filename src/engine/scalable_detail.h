// The engine's detail control of objects that can show fewer faces: a
// detail between 0 (the fewest faces) and 1 (all of them), kept between a
// minimum and a maximum, turned into a wanted face count that the object
// meets by adding or removing faces (IncreaseDetail, DecreaseDetail). The
// object keeps its current face count (and its own position in whatever
// steps it takes) in the protected members.
#pragma once

#include <cstdint>

namespace Qub {

class ScalableDetail {
public:
    virtual ~ScalableDetail() = default;

    // The object shows faceTotal faces at full detail and starts there.
    virtual void Init(uint32_t faceTotal);
    // Takes over another's settings and state.
    void InitInstance(const ScalableDetail& other);

    // Clamped to [0, 1] and to the minimum and maximum; the object is asked
    // for round(detail x face total) faces unless the detail is locked.
    void SetDetail(float detail);
    float GetDetail() const { return detail_; }
    // While locked, SetDetail changes nothing.
    void SetDetailLocked(bool locked) { locked_ = locked; }
    void SetMaxDetail(float detail);
    float GetMaxDetail() const { return max_; }
    void SetMinDetail(float detail);
    float GetMinDetail() const { return min_; }
    uint32_t GetFaceTotal() const { return faceTotal_; }
    uint32_t GetFaceCount() const { return faceCount_; }

protected:
    // Adds faces until at least target are shown (or none are left to add).
    virtual void IncreaseDetail(uint32_t target) = 0;
    // Removes faces while more than target are shown, never going below it.
    virtual void DecreaseDetail(uint32_t target) = 0;

    uint32_t faceCount_ = 0;
    uint32_t recordIndex_ = 0;  // the object's own position in its steps

private:
    uint32_t faceTotal_ = 0;
    float detail_ = 1;
    float min_ = 0;
    float max_ = 1;
    bool locked_ = false;
};

}  // namespace Qub
