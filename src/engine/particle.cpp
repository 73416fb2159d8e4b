/*
 * Keeps a tree of particles in which a parent owns its children and they point back to it.
 * Matrices use row vectors, so a child's local matrix stands left of its parent's. The root's
 * space is the global one: GetGlobalMatrix leaves the root's own matrix out, and GlobalToLocal
 * relies on that.
 */
#include "engine/particle.h"

#include <algorithm>
#include <cmath>

namespace Qub {

Particle::~Particle() = default;

std::unique_ptr<Particle> Particle::CreateInstance() const {
    auto copy = std::make_unique<Particle>();
    copy->InitInstance(*this);
    copy->CopyChildren(*this);
    return copy;
}

// Leaves out the parent, the children and the last culled frame; CopyChildren copies the children.
void Particle::InitInstance(const Particle& from) {
    name_ = from.name_;
    position_ = from.position_;
    orientation_ = from.orientation_;
    volume_ = from.volume_;
    flags_ = from.flags_;
}

void Particle::CopyChildren(const Particle& from) {
    for (const auto& child : from.children_) Add(child->CreateInstance());
}

void Particle::Cull(ViewPoint& viewPoint, const Matrix4& matrix) {
    lastCulledFrame_ = viewPoint.FrameNumber();
    for (const auto& child : children_) child->Cull(viewPoint, child->GetLocalMatrix() * matrix);
}

void Particle::Add(std::unique_ptr<Particle> child) {
    if (!child) return;
    if (child->parent_) child = child->parent_->Remove(child.get());
    child->parent_ = this;
    children_.push_back(std::move(child));
}

std::unique_ptr<Particle> Particle::Remove(Particle* child) {
    auto it = std::find_if(children_.begin(), children_.end(), [child](const auto& c) { return c.get() == child; });
    if (it == children_.end()) return nullptr;
    // Moving the pointer out first keeps the child alive when its entry is erased; the caller then
    // owns it.
    std::unique_ptr<Particle> taken = std::move(*it);
    children_.erase(it);
    taken->parent_ = nullptr;
    return taken;
}

// Goes depth first, so a match below the first child is found before the second child. The
// particle it is called on is not tested.
Particle* Particle::FindByName(const PString& name) const {
    for (const auto& child : children_) {
        if (child->name_ == name) return child.get();
        if (Particle* found = child->FindByName(name)) return found;
    }
    return nullptr;
}

void Particle::EnumerateParticles(std::vector<Particle*>& out) {
    out.push_back(this);
    for (const auto& child : children_) child->EnumerateParticles(out);
}

Matrix4 Particle::GetGlobalMatrix() const {
    if (!parent_) return Matrix4::Identity();
    Matrix4 global = GetLocalMatrix();
    // Stops below the root: with A under the root and B under A, the result for B is B's local
    // matrix times A's.
    for (const Particle* up = parent_; up && up->parent_; up = up->parent_) global = global * up->GetLocalMatrix();
    return global;
}

void Particle::GlobalToLocal(Vector3& position, Quaternion& orientation) const {
    if (!parent_ || !parent_->parent_) return;  // the parent is the root: its space is the global one
    Matrix4 toParent = parent_->GetGlobalMatrix();
    // A parent matrix without an inverse, such as one with a zero scale, leaves both arguments
    // unchanged.
    if (!toParent.Invert()) return;
    Matrix4 local = Matrix4::Frame(orientation, position) * toParent;
    position = local.GetTranslation();
    orientation = Quaternion::FromMatrix(local.GetRotation());
}

std::unique_ptr<Particle> ParticleBone::CreateInstance() const {
    auto copy = std::make_unique<ParticleBone>();
    copy->InitInstance(*this);
    copy->referencePosition_ = referencePosition_;
    copy->referenceOrientation_ = referenceOrientation_;
    copy->scale_ = scale_;
    copy->scaling_ = scaling_;
    copy->CopyChildren(*this);
    return copy;
}

void ParticleBone::SetReferenceFrame(const Vector3& position, const Quaternion& orientation) {
    referencePosition_ = position;
    referenceOrientation_ = orientation;
    SetPosition(position);
    SetOrientation(orientation);
}

int ViewPoint::CalcWantedMipLevelsForCull(const Matrix4& matrix, float mipFactor) const {
    float distance = (matrix.GetTranslation() - eye_).Length();
    // Written as negations so that a NaN also gives 0 and does not reach the logarithm.
    if (!(mipFactor > 0) || !(distance > mipFactor)) return 0;
    // One level for each doubling: distance 80 with factor 10 gives log2(8), level 3.
    return std::min(15, static_cast<int>(std::log2(distance / mipFactor)));
}

}  // namespace Qub
