/*
 * Splits slash-separated names, places attachment points in a particle tree and hands lights to
 * materials. AddAttachmentPoint finds a point's bone by name among the structure's descendants.
 * Cloning takes a particle's own data through InitInstance and what hangs below it through
 * CopyChildren.
 */
#include "engine/particle_structure.h"

#include "engine/geometry_chunk.h"
#include "engine/material.h"

namespace Qub {

void SplitSubNames(const PString& name, PString& first, PString& second) {
    // text views name's characters, so first must not be the same object as name: it is assigned
    // before second is cut from text.
    std::string_view text = name.View();
    size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) {
        first = name;
        second = PString();
        return;
    }
    first = PString(text.substr(slash + 1));
    second = PString(text.substr(0, slash));
}

AttachmentPoint::AttachmentPoint(const PString& name, const PString& boneName) : boneName_(boneName) { SetName(name); }

std::unique_ptr<Particle> AttachmentPoint::CreateInstance() const {
    auto copy = std::make_unique<AttachmentPoint>(GetName(), boneName_);
    copy->InitInstance(*this);
    copy->CopyChildren(*this);
    return copy;
}

void AttachmentPoint::SetReferenceFrame(const Vector3& position, const Quaternion& orientation) {
    SetPosition(position);
    SetOrientation(orientation);
}

bool ParticleStructure::AddAttachmentPoint(std::unique_ptr<AttachmentPoint>& point, bool onBone) {
    if (!point) return false;
    if (!onBone) {
        Add(std::move(point));
        return true;
    }
    if (point->GetBoneName().IsEmpty()) return false;
    // Only the first particle of that name counts; if it is not a bone, the point is refused.
    Particle* bone = FindByName(point->GetBoneName());
    if (!bone || bone->GetID() != ParticleBone::kId) return false;
    // The point is moved out only after the checks, so a refusal leaves the caller's pointer
    // intact.
    bone->Add(std::move(point));
    return true;
}

void ParticleStructure::InitInstance(const ParticleStructure& from) {
    Particle::InitInstance(from);
    referencePoints_ = from.referencePoints_;
}

void LightTarget::CalculateLighting(Display& display, Viewport& viewport, const Matrix4& matrix, uint32_t chunkCount,
                                    const AutoReferenceArray<GeometryChunk>& chunks,
                                    const AutoReferenceArray<Material>& materials) {
    // With chunkCount 5, 3 chunks and 4 materials, count is 3, so no index passes either array's
    // end.
    uint32_t count = std::min<uint32_t>(chunkCount, static_cast<uint32_t>(std::min(chunks.Size(), materials.Size())));
    for (uint32_t i = 0; i < count; ++i) {
        GeometryChunk* chunk = chunks[i];
        Material* material = materials[i];
        if (chunk && material)
            material->SetLightingState(display, &viewport.camera.viewTransform, *chunk, chunk->GetVertexProgram(0),
                                       &lights_, matrix, chunk->GetOpacity() * material->GetOpacity());
    }
}

}  // namespace Qub
