// The engine's particle tree: named frames that own their children. A
// particle's frame is its position and orientation relative to its parent
// (local matrix R x T(p), row vectors); the tree's root is the space that
// "global" refers to. Bones, attachment points and mesh instances are
// particles; clones copy a whole subtree.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/matrix.h"
#include "engine/oriented_box.h"
#include "engine/pstring.h"

namespace Qub {

class Display;
class ViewPoint;
struct Viewport;

class Particle {
public:
    enum Flag : uint8_t { kFlagShown = 2 };
    static constexpr int kId = 1;

    Particle() = default;
    // Deletes the children.
    virtual ~Particle();
    Particle(const Particle&) = delete;
    Particle& operator=(const Particle&) = delete;

    virtual int GetID() const { return kId; }
    // A copy of this particle and every descendant, each made by its own CreateInstance.
    virtual std::unique_ptr<Particle> CreateInstance() const;
    // Marks this particle and its descendants as culled in the view point's frame.
    virtual void Cull(ViewPoint& viewPoint, const Matrix4& matrix);
    virtual void Render(Display&, Viewport&, Matrix4&) {}

    const PString& GetName() const { return name_; }
    virtual void SetName(const PString& name) { name_ = name; }
    Particle* GetParent() const { return parent_; }
    // Takes the child over and adds it last.
    void Add(std::unique_ptr<Particle> child);
    // Gives a child back to the caller; null when it is not a child of this one.
    std::unique_ptr<Particle> Remove(Particle* child);
    const std::vector<std::unique_ptr<Particle>>& GetChildren() const { return children_; }
    // The first descendant of that name, depth first in child order; the
    // particle itself is not looked at. Null when there is none.
    Particle* FindByName(const PString& name) const;
    // This particle and its descendants, depth first in child order.
    void EnumerateParticles(std::vector<Particle*>& out);

    const Vector3& GetPosition() const { return position_; }
    void SetPosition(const Vector3& position) { position_ = position; }
    const Quaternion& GetOrientation() const { return orientation_; }
    void SetOrientation(const Quaternion& orientation) { orientation_ = orientation; }
    Matrix4 GetLocalMatrix() const { return Matrix4::Frame(orientation_, position_); }
    // The frame in the root's space: local x parent's global (identity for the root).
    Matrix4 GetGlobalMatrix() const;
    // Converts a frame given in the root's space into this particle's parent's frame.
    void GlobalToLocal(Vector3& position, Quaternion& orientation) const;

    const OrientedBox& GetLocalVolume() const { return volume_; }
    void SetLocalVolume(const OrientedBox& box) { volume_ = box; }
    uint8_t GetFlags() const { return flags_; }
    void SetFlags(uint8_t flags) { flags_ = flags; }
    // The view point frame in which the particle was last culled; 0 = never.
    uint32_t GetLastCulledFrame() const { return lastCulledFrame_; }
    // 0 keeps the particle out of the frame it was culled in.
    void SetLastCulledFrame(uint32_t frame) { lastCulledFrame_ = frame; }

protected:
    // Copies this particle's own settings (name, frame, volume, flags) from another.
    void InitInstance(const Particle& from);
    // Copies the children of from, each by its CreateInstance, below this particle.
    void CopyChildren(const Particle& from);

private:
    PString name_;
    Particle* parent_ = nullptr;
    std::vector<std::unique_ptr<Particle>> children_;
    Vector3 position_;
    Quaternion orientation_;
    OrientedBox volume_;
    uint8_t flags_ = 0;
    uint32_t lastCulledFrame_ = 0;
};

// A bone of a skeleton: a particle with a rest frame and a scale that applies
// to its own frame only, not to its children's.
class ParticleBone : public Particle {
public:
    static constexpr int kId = 23;

    int GetID() const override { return kId; }
    std::unique_ptr<Particle> CreateInstance() const override;

    // The rest frame; the bone is put into it.
    void SetReferenceFrame(const Vector3& position, const Quaternion& orientation);
    const Vector3& GetReferencePosition() const { return referencePosition_; }
    const Quaternion& GetReferenceOrientation() const { return referenceOrientation_; }
    const Vector3& GetScale() const { return scale_; }
    void SetScale(const Vector3& scale) { scale_ = scale; }
    bool IsScalingEnabled() const { return scaling_; }
    void SetScalingEnabled(bool on) { scaling_ = on; }

private:
    Vector3 referencePosition_;
    Quaternion referenceOrientation_;
    Vector3 scale_{1, 1, 1};
    bool scaling_ = true;
};

// Where a scene is culled from: the frame being built and what it collects.
class ViewPoint {
public:
    struct Entry {
        const Particle* particle;
        Matrix4 matrix;
    };

    ViewPoint(uint32_t frameNumber, const Vector3& eye) : frame_(frameNumber), eye_(eye) {}
    uint32_t FrameNumber() const { return frame_; }
    // Where the camera is, in the space the culled matrices lead to.
    const Vector3& GetEye() const { return eye_; }
    Viewport* GetViewport() const { return viewport_; }
    void SetViewport(Viewport* viewport) { viewport_ = viewport; }
    // The mip level a particle at that place wants: 0 up close, one more
    // for each doubling of the distance beyond mipFactor (texture density).
    int CalcWantedMipLevelsForCull(const Matrix4& matrix, float mipFactor) const;
    void Add(const Particle* particle, const Matrix4& matrix) { entries_.push_back({particle, matrix}); }
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    uint32_t frame_;
    Vector3 eye_;
    Viewport* viewport_ = nullptr;
    std::vector<Entry> entries_;
};

}  // namespace Qub
