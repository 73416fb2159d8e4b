// Particles with reference points and attachment points (the engine's
// ParticleStructure), the attachment point particle, and the two interfaces
// a mesh instance adds to its particle: per-face queries (TriangleGeometry)
// and the light list its lighting is computed from (LightTarget).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/display.h"
#include "engine/particle.h"
#include "engine/reference_count.h"

namespace Qub {

class GeometryChunk;
class Material;

// A name "parent/name" split at its last "/": first is the part after it
// (the whole name when there is none), second the part before (empty).
void SplitSubNames(const PString& name, PString& first, PString& second);

// A named frame of a mesh (names beginning with "p"): kept as data, not as a particle.
struct ReferencePoint {
    PString name;
    Vector3 position;
    Quaternion orientation;
    static void GetSubNames(const PString& name, PString& first, PString& second) { SplitSubNames(name, first, second); }
};

// A point on a mesh where other objects attach, named by its first sub-name;
// its second sub-name names the bone that carries it.
class AttachmentPoint : public Particle {
public:
    static constexpr int kId = 24;
    AttachmentPoint(const PString& name, const PString& boneName);
    int GetID() const override { return kId; }
    std::unique_ptr<Particle> CreateInstance() const override;
    const PString& GetBoneName() const { return boneName_; }
    void SetReferenceFrame(const Vector3& position, const Quaternion& orientation);
    static void GetSubNames(const PString& name, PString& first, PString& second) { SplitSubNames(name, first, second); }

private:
    PString boneName_;
};

class ParticleStructure : public Particle {
public:
    void AddReferencePoint(ReferencePoint point) { referencePoints_.push_back(std::move(point)); }
    const std::vector<ReferencePoint>& GetReferencePoints() const { return referencePoints_; }
    // Adds the point below this structure. With onBone, only below the bone
    // (a descendant of class ParticleBone) that its bone name names: false,
    // and the point left with the caller, when there is none.
    bool AddAttachmentPoint(std::unique_ptr<AttachmentPoint>& point, bool onBone);

protected:
    void InitInstance(const ParticleStructure& from);

private:
    std::vector<ReferencePoint> referencePoints_;
};

// One face of a triangle geometry: its chunk and its index in the chunk.
class TriangleGeometry;
struct ConstFaceDescriptor {
    const TriangleGeometry* geometry = nullptr;
    uint32_t face = 0;
    uint32_t chunk = 0;
};

class TriangleGeometry {
public:
    virtual ~TriangleGeometry() = default;
    // The face across edge 0, 1 or 2; false when there is none.
    virtual bool GetFaceNeighbour(ConstFaceDescriptor& out, const ConstFaceDescriptor& face, int edge) const = 0;
    virtual bool GetFaceCentre(Vector3& out, const ConstFaceDescriptor& face) const = 0;
    virtual bool GetFaceNormal(Vector3& out, const ConstFaceDescriptor& face) const = 0;
    virtual bool GetFaceVertex(Vector3& out, const ConstFaceDescriptor& face, int corner) const = 0;
    virtual Material* GetFaceMaterial(const ConstFaceDescriptor& face) const = 0;
};

// The lights that reach an object and whether its lighting must be worked out again.
class LightTarget {
public:
    virtual ~LightTarget() = default;
    bool GetUpdateLighting() const { return updateLighting_; }
    // Objects that light several sets of chunks mark each set as well.
    virtual void SetUpdateLighting(bool update) { updateLighting_ = update; }
    void ClearLights() { lights_.lights.clear(); }
    void AddLight(const DisplayLight& light) { lights_.lights.push_back(light); }
    const LightList& GetLights() const { return lights_; }
    virtual void UpdateLighting(Display& display, Viewport& viewport, const Matrix4& matrix, bool force) = 0;

protected:
    // Hands each chunk's material the lights and the matrix, so that the
    // next draws of the chunks are lit by them.
    void CalculateLighting(Display& display, Viewport& viewport, const Matrix4& matrix, uint32_t chunkCount,
                           const AutoReferenceArray<GeometryChunk>& chunks,
                           const AutoReferenceArray<Material>& materials);

private:
    bool updateLighting_ = true;
    LightList lights_;
};

}  // namespace Qub
