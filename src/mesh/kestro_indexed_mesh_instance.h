// The scene object of a loaded indexed mesh. Every instance shares its
// definition's chunk and material arrays and takes private copies only
// before it changes them (copy on write); it draws them with its own
// transform, opacity, scale and lights, carries the mesh's skeleton,
// reference points and attachment points as children, and answers ray tests
// and face queries down to the single triangle. While it lives it holds its
// resource (a reference and a lock), so the definition stays loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/geometry_chunk.h"
#include "engine/material.h"
#include "engine/oriented_box.h"
#include "engine/particle_structure.h"
#include "engine/reference_count.h"

namespace Qub {
class RenderKernel;
}
class KestroGeometryBaseResource;
class KestroIndexedMeshDefinition;

class KestroIndexedMeshInstance : public Qub::ParticleStructure,
                                  public Qub::TriangleGeometry,
                                  public Qub::LightTarget {
public:
    static constexpr int kId = 17;

    // The kernel is not owned; its display draws the chunks.
    explicit KestroIndexedMeshInstance(Qub::RenderKernel* kernel);
    ~KestroIndexedMeshInstance() override;

    // The set-up of a new instance of a resource: holds the resource, shares
    // the definition's arrays, clones its skeleton (each chunk named after a
    // bone is then carried by that bone) and adds its attachment points.
    void SetUpFromResource(KestroGeometryBaseResource& resource, const KestroIndexedMeshDefinition& definition);

    int GetID() const override { return kId; }
    // A clone sharing the chunks and materials, with this instance's values
    // (box and texture density included) and a copy of its children; it
    // holds the resource as well. Its chunks are drawn with its own transform.
    std::unique_ptr<Qub::Particle> CreateInstance() const override;
    void Cull(Qub::ViewPoint& viewPoint, const Qub::Matrix4& matrix) override;
    // The matrix is scaled in place when the instance has a scale.
    void Render(Qub::Display& display, Qub::Viewport& viewport, Qub::Matrix4& matrix) override;
    float GetOpacity() const { return opacity_; }
    virtual void SetOpacity(float opacity);
    // The nearest triangle the ray meets, the ray given in the instance's own
    // space (its scale applies). distance: in, the farthest accepted; out,
    // the hit's, both measured along the given ray. Hits behind the ray's
    // point do not count; false when nothing nearer was hit.
    virtual bool TestCollisionGeometry(const Qub::Ray& ray, float& distance, Qub::ConstFaceDescriptor& face) const;

    // Holds the resource (a reference and a lock) instead of the one held.
    void SetResource(KestroGeometryBaseResource* resource);
    // A private chunk (or material) array, sharing the elements.
    virtual void UnshareChunkArray();
    virtual void UnshareMaterialArray();
    // A private copy of chunk (material) i, in a private array; ignored for
    // an index not below the chunk count.
    virtual void UnshareChunk(uint32_t i);
    void UnshareMaterial(uint32_t i);
    // Adds a chunk with its material; false for a skinned chunk.
    virtual bool AddChunk(Qub::GeometryChunk* chunk, Qub::Material* material);
    // Appends a triangle-list chunk's geometry to chunk index (made private
    // first); false when the chunks do not fit together.
    virtual bool AppendToChunk(const Qub::GeometryChunk& chunk, uint32_t index);
    virtual void SetScale(const Qub::Vector3& scale);
    const Qub::Vector3& GetScale() const { return scale_; }
    // The chunks' primitive counts summed.
    uint32_t GetPrimitiveCount() const;
    void UpdateBoundingVolume();
    virtual void InitFromDefinition(const KestroIndexedMeshDefinition& definition);

    // Draws every chunk with the matrix straight through the display.
    virtual void RenderChunksDirect(Qub::Display& display, Qub::Viewport& viewport, const Qub::Matrix4& matrix,
                                    bool lit);
    bool GetFaceNeighbour(Qub::ConstFaceDescriptor& out, const Qub::ConstFaceDescriptor& face, int edge) const override;
    bool GetFaceCentre(Qub::Vector3& out, const Qub::ConstFaceDescriptor& face) const override;
    bool GetFaceNormal(Qub::Vector3& out, const Qub::ConstFaceDescriptor& face) const override;
    bool GetFaceVertex(Qub::Vector3& out, const Qub::ConstFaceDescriptor& face, int corner) const override;
    Qub::Material* GetFaceMaterial(const Qub::ConstFaceDescriptor& face) const override;
    // Recomputes the lighting when the update flag is set or force is true, then clears the flag.
    void UpdateLighting(Qub::Display& display, Qub::Viewport& viewport, const Qub::Matrix4& matrix,
                        bool force) override;

    uint32_t GetChunkCount() const { return chunkCount_; }
    const Qub::AutoReferenceArray<Qub::GeometryChunk>& GetChunks() const { return chunks_; }
    const Qub::AutoReferenceArray<Qub::Material>& GetMaterialArray() const { return materials_; }
    const Qub::OrientedBox& GetBox() const { return box_; }
    // The definition's texture density, fetched when first needed.
    float GetMipFactor() const;
    // Per chunk the bone that carries it (or null); empty when no chunk is carried.
    const std::vector<Qub::Particle*>& GetChunkBones() const { return chunkBones_; }
    KestroGeometryBaseResource* GetResource() const { return resource_; }
    const Qub::Matrix4& GetStoredMatrix() const { return storedMatrix_; }

protected:
    // The clone steps shared with the derived instances.
    void InitClone(KestroIndexedMeshInstance& clone) const;
    // What an instance takes from its definition besides the chunks: box,
    // bounds, texture density, reference points and name.
    void InitSharedParts(const KestroIndexedMeshDefinition& definition);
    // Private chunks for the chunks that keep per-instance data.
    void UnsharePerInstanceChunks();
    // The chunk of a face; null for a chunk index past the instance's.
    const Qub::GeometryChunk* FaceChunk(const Qub::ConstFaceDescriptor& face) const;
    Qub::Display* GetDisplay() const;

    Qub::RenderKernel* renderKernel_;
    KestroGeometryBaseResource* resource_ = nullptr;
    uint32_t chunkCount_ = 0;
    Qub::AutoReferenceArray<Qub::GeometryChunk> chunks_;
    Qub::AutoReferenceArray<Qub::Material> materials_;
    float opacity_ = 1;
    std::vector<Qub::Particle*> chunkBones_;
    Qub::Vector3 scale_{1, 1, 1};
    Qub::Vector3 boundsMax_;
    Qub::Vector3 boundsMin_;
    Qub::OrientedBox box_;
    mutable float mipFactor_ = 0;
    // Until the mip factor is fetched: the definition that gives it.
    mutable const KestroIndexedMeshDefinition* mipFactorSource_ = nullptr;
    Qub::Matrix4 storedMatrix_;
};

// The particle of the skeleton (itself included) that a chunk of that name
// rides on; null for an empty name or one the skeleton lacks.
Qub::Particle* BoneNamed(Qub::Particle& skeleton, const Qub::PString& name);
// Multiplies row i of the matrix's 3x3 part by component i of the scale.
void ScaleMatrixRows(Qub::Matrix4& matrix, const Qub::Vector3& scale);
bool IsUnitScale(const Qub::Vector3& scale);

// The corners of face f of a chunk by its primitive type (list, strip with
// odd faces turned, fan); false for another type or a face the indices do
// not hold.
bool GetTriangleCorners(const Qub::GeometryChunk& chunk, uint32_t face, Qub::Vector3 corners[3]);
// Whether the ray (unit direction) meets the triangle at a distance from 0
// up to below `distance`, which then becomes the hit's. A one-sided
// triangle is met only from its front (corners counter-clockwise).
bool RayTriangleIntersect(const Qub::Vector3& p0, const Qub::Vector3& p1, const Qub::Vector3& p2, bool twoSided,
                          const Qub::Vector3& point, const Qub::Vector3& direction, float& distance);
