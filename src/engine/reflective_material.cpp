/*
 * Draws a base texture and a reflection texture in one pass. The reflection is this class's own
 * slot 9, shown on stage 1; calls for other slots go on to the one-texture base class. SetTexture
 * fills the texture and its amount, and RenderChunk reads both: without a reflection it falls back
 * to the base drawing, otherwise it sets up stage 1, settles where the texture coordinates come
 * from, draws, and undoes the setup. ChangeTexGen covers coordinates made by the display,
 * SetSphericalTexureCoordinates those computed here.
 */
#include "engine/reflective_material.h"

#include <algorithm>
#include <utility>

#include "engine/display.h"
#include "engine/geometry_chunk.h"
#include "engine/vertex.h"

namespace Qub {

const PString& ReflectiveMaterial::ReflectTypeName() {
    // Built on the first call, so other static objects may ask for the name during start-up.
    static const PString type("reflect");
    return type;
}

const PString& ReflectiveMaterial::GlossTypeName() {
    static const PString type("gloss");
    return type;
}

ReflectiveMaterial::ReflectiveMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                       AlphaBlendCache* alphaBlendCache, uint32_t stateCount,
                                       TextureStageState* const* states, PString typeName)
    : OneTextureMaterial(manager, chunkCache, nullptr, alphaBlendCache),
      typeName_(std::move(typeName)),
      stateCount_(std::min<uint32_t>(stateCount, 4)) {
    // The count is cut to 4, the size of states_: a stateCount of 6 copies four pointers and
    // ignores the rest. Entries beyond the count stay null.
    for (uint32_t i = 0; i < stateCount_; ++i) states_[i] = states[i];
}

AutoReference<Material> ReflectiveMaterial::CreateInstance() const {
    AutoReference<Material> copy = Material::CreateInstance(GetTypeName(), GetMaterialManager());
    // The manager picks the class by type name. If the result is empty or of another class, the
    // cast gives null and the copy goes back without these settings.
    if (auto* other = dynamic_cast<ReflectiveMaterial*>(copy.Get())) InitInstance(*this, *other);
    return copy;
}

void ReflectiveMaterial::InitInstance(const ReflectiveMaterial& from, ReflectiveMaterial& to) {
    OneTextureMaterial::InitInstance(from, to);
    // Both materials now refer to the same texture object; DuplicateTexture gives one of them its
    // own.
    to.reflection_ = from.reflection_;
    to.reflectionAmount_ = from.reflectionAmount_;
    to.reflectionFlags_ = from.reflectionFlags_;
    to.reflectionMatrix_ = from.reflectionMatrix_;
}

bool ReflectiveMaterial::Equals(const Material& other) const {
    auto* o = dynamic_cast<const ReflectiveMaterial*>(&other);
    // Textures are compared by address, so two separately loaded copies of the same image count as
    // different.
    return o && OneTextureMaterial::Equals(other) && reflection_.Get() == o->reflection_.Get() &&
           reflectionAmount_ == o->reflectionAmount_ && reflectionFlags_ == o->reflectionFlags_;
}

void ReflectiveMaterial::SetResourcePriority(float priority) {
    OneTextureMaterial::SetResourcePriority(priority);
    if (reflection_) reflection_->SetResourcePriority(priority);
}

void ReflectiveMaterial::Activate(int n) {
    OneTextureMaterial::Activate(n);
    if (reflection_) reflection_->Activate(n);
}

int ReflectiveMaterial::DuplicateTexture(int slot) {
    if (slot != kReflectionSlot) return OneTextureMaterial::DuplicateTexture(slot);
    if (!reflection_) return kResultNoSuchTexture;
    // Only this material switches to the duplicate; others that shared the old texture keep it.
    reflection_ = reflection_->Duplicate();
    return kResultOk;
}

Texture* ReflectiveMaterial::GetTexture(int slot) {
    return slot == kReflectionSlot ? reflection_.Get() : OneTextureMaterial::GetTexture(slot);
}

const Texture* ReflectiveMaterial::GetTexture(int slot) const {
    return slot == kReflectionSlot ? reflection_.Get() : OneTextureMaterial::GetTexture(slot);
}

int ReflectiveMaterial::SetTexture(int slot, Texture* texture, float value) {
    if (slot != kReflectionSlot) return OneTextureMaterial::SetTexture(slot, texture, value);
    // A null texture is refused before anything changes, so the previous reflection and amount
    // stay in force.
    if (!texture) return kResultNoSuchTexture;
    // This constructor adds a reference, so the caller keeps its own.
    reflection_ = AutoReference<Texture>(texture);
    reflectionAmount_ = value;
    texture->SetResourcePriority(GetResourcePriority());
    SetTextureDefinition(slot, texture->Name(), value);
    return kResultOk;
}

int ReflectiveMaterial::SetTexture(int slot, ResourceDatabase* database, const PString& name, float value) {
    if (slot != kReflectionSlot) return OneTextureMaterial::SetTexture(slot, database, name, value);
    // Loading into a local first means that a failed load leaves the old reflection untouched.
    AutoReference<Texture> texture = LoadTexture(database, name);
    if (!texture) return kResultNoSuchTexture;
    reflection_ = texture;
    reflectionAmount_ = value;
    reflection_->SetResourcePriority(GetResourcePriority());
    SetTextureDefinition(slot, name, value);
    SetAlphaHint(kAlphaUnknown);
    return kResultOk;
}

int ReflectiveMaterial::IsLoaded() const {
    // A material without a reflection is judged by its base texture alone.
    if (reflection_ && !reflection_->IsLoaded()) return kResultNotLoaded;
    return OneTextureMaterial::IsLoaded();
}

void ReflectiveMaterial::ChangeTexGen(Display& display, bool withoutProgram) const {
    if (!withoutProgram || !reflection_) return;
    if (reflection_->GetKind() == Texture::kKindCube) display.SetTextureCoordGen(1, kTexGenReflection, 3);
    else if (reflectionFlags_ & kSphereFromDisplay) display.SetTextureCoordGen(1, kTexGenSphereMap, 2);
}

void ReflectiveMaterial::SetSphericalTexureCoordinates(GeometryChunk& chunk, const Matrix4& world) const {
    // The const view selects read-only access to the normals, while the coordinates below need the
    // writable overload.
    StridedArray<const Vector3> normals = std::as_const(chunk).GetVector3Array(kItemNormal);
    StridedArray<Vector2> coordinates = chunk.GetVector2Array(kItemTexCoord1);
    if (!normals || !coordinates) return;
    for (uint32_t i = 0; i < chunk.GetVertexCount(); ++i) {
        // A scale in the world matrix changes the length of the normal; without normalising, the
        // coordinates could leave the range 0 to 1.
        Vector3 n = world.TransformVector(normals[i]).Normalised();
        // Maps -1..1 to 0..1 with y flipped: a normal of (1, 0, 0) gives (1, 0.5), and (0, 1, 0)
        // gives (0.5, 0).
        coordinates[i] = {0.5f * n.x + 0.5f, 0.5f - 0.5f * n.y};
    }
}

void ReflectiveMaterial::RenderChunk(Display& display, Viewport* viewport, GeometryChunk& chunk,
                                     const LightList* lights, const Matrix4& world) {
    if (!reflection_) {
        OneTextureMaterial::RenderChunk(display, viewport, chunk, lights, world);
        return;
    }
    SetDisplayState(display);
    display.SetTexture(1, reflection_.Get());
    // The two states are applied as a pair or not at all; with a count of 0 or 1 the stages keep
    // what SetDisplayState left.
    if (stateCount_ > 1) {
        display.ApplyTextureStageState(states_[0]);
        display.ApplyTextureStageState(states_[1]);
    }
    float s = reflectionAmount_;
    // The amount fills all four channels, so 0.25 becomes {0.25, 0.25, 0.25, 0.25}.
    display.SetTextureConstantColour(1, {s, s, s, s});
    VertexProgram* program = chunk.GetVertexProgram(0);
    ChangeTexGen(display, program == nullptr);
    // A flat reflection without display-made coordinates has them rewritten in the chunk on each
    // draw, because they depend on this call's world matrix.
    if (!(reflectionFlags_ & kSphereFromDisplay) && reflection_->GetKind() != Texture::kKindCube)
        SetSphericalTexureCoordinates(chunk, world);
    DrawLit(display, viewport, chunk, lights, world, nullptr);
    ClearDisplayState(display);
    // Stage 1 was set up here, so it is reset here, or the next material drawn could inherit the
    // reflection.
    display.ResetTextureStage(1);
}

}  // namespace Qub
