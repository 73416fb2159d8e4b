/*
 * Holds one texture and takes a chunk from queueing to drawing. CacheChunk settles the alpha hint
 * and queues the chunk with this material in a cache, or draws it at once. The three render
 * methods set the display state, run DrawLit for each chunk and clear the state again, so DrawLit
 * relies on the state being set around it. Instances share the texture until DuplicateTexture or
 * SetTexture replaces it in one of them.
 */
#include "engine/one_texture_material.h"

#include "engine/display.h"
#include "engine/geometry_chunk.h"
#include "engine/material_manager.h"

namespace Qub {

const PString& OneTextureMaterial::UNDECORATED_TYPE() {
    static const PString type("onetex");
    return type;
}

OneTextureMaterial::OneTextureMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                       AlphaMaskCache* alphaMaskCache, AlphaBlendCache* alphaBlendCache)
    : Material(manager),
      chunkCache_(chunkCache),
      alphaMaskCache_(alphaMaskCache),
      alphaBlendCache_(alphaBlendCache) {}

AutoReference<Material> OneTextureMaterial::CreateInstance() const {
    // GetTypeName is virtual, so a derived material asks for its own type here.
    AutoReference<Material> copy = Material::CreateInstance(GetTypeName(), GetMaterialManager());
    // The cast gives null for a missing copy as well as for one of another kind; the settings are
    // then left out.
    if (auto* other = dynamic_cast<OneTextureMaterial*>(copy.Get())) InitInstance(*this, *other);
    return copy;
}

void OneTextureMaterial::InitInstance(const OneTextureMaterial& from, OneTextureMaterial& to) {
    Material::InitInstance(from, to);
    to.texture_ = from.texture_;
    to.stageState_ = from.stageState_;
}

bool OneTextureMaterial::Equals(const Material& other) const {
    auto* o = dynamic_cast<const OneTextureMaterial*>(&other);
    return o && Material::Equals(other) && texture_.Get() == o->texture_.Get() && stageState_ == o->stageState_;
}

void OneTextureMaterial::SetResourcePriority(float priority) {
    Material::SetResourcePriority(priority);
    if (texture_) texture_->SetResourcePriority(priority);
}

void OneTextureMaterial::Activate(int n) {
    if (texture_) texture_->Activate(n);
}

int OneTextureMaterial::DuplicateTexture(int slot) {
    if (slot != kBaseTextureSlot || !texture_) return kResultNoSuchTexture;
    // Only this material goes on with the duplicate; others that share the texture keep the one
    // they had.
    texture_ = texture_->Duplicate();
    return kResultOk;
}

Texture* OneTextureMaterial::GetTexture(int slot) { return slot == kBaseTextureSlot ? texture_.Get() : nullptr; }

const Texture* OneTextureMaterial::GetTexture(int slot) const {
    return slot == kBaseTextureSlot ? texture_.Get() : nullptr;
}

int OneTextureMaterial::SetTexture(int slot, Texture* texture, float value) {
    if (slot != kBaseTextureSlot || !texture) return kResultNoSuchTexture;
    texture_ = AutoReference<Texture>(texture);
    // SetResourcePriority reaches only the texture held at that time, so a new one has to be given
    // the priority here.
    texture->SetResourcePriority(GetResourcePriority());
    SetTextureDefinition(slot, texture->Name(), value);
    return kResultOk;
}

int OneTextureMaterial::SetTexture(int slot, ResourceDatabase* database, const PString& name, float value) {
    if (slot != kBaseTextureSlot) return kResultNoSuchTexture;
    // Loaded into a local first, so that a failed load leaves the current texture and its
    // definition as they were.
    AutoReference<Texture> texture = LoadTexture(database, name);
    if (!texture) return kResultNoSuchTexture;
    texture_ = texture;
    texture_->SetResourcePriority(GetResourcePriority());
    SetTextureDefinition(slot, name, value);
    // The new texture may have another kind of alpha; unknown makes the next CacheChunk work the
    // hint out again.
    SetAlphaHint(kAlphaUnknown);
    return kResultOk;
}

AutoReference<Texture> OneTextureMaterial::LoadTexture(ResourceDatabase* database, const PString& name) const {
    MaterialManager* manager = GetMaterialManager();
    return manager ? manager->GetTextureManager().LoadTexture(database, name) : AutoReference<Texture>();
}

const Matrix4* OneTextureMaterial::ViewTransform(const Viewport* viewport) {
    return viewport ? &viewport->camera.viewTransform : nullptr;
}

void OneTextureMaterial::CacheChunk(Display& display, Viewport* viewport, GeometryChunk& chunk,
                                    const LightList* lights, const Matrix4& transform) {
    if (GetAlphaHint() == kAlphaUnknown) CacheAlphaHint();
    // A blended or masked chunk whose own cache is null falls through to the chunk cache, and is
    // drawn at once only when that is null too.
    if (GetAlphaHint() == kAlphaBlended && alphaBlendCache_)
        alphaBlendCache_->AddChunk(display, viewport, this, &chunk, lights, transform);
    else if (GetAlphaHint() == kAlphaMasked && alphaMaskCache_)
        alphaMaskCache_->AddChunk(this, &chunk, lights, transform);
    else if (chunkCache_)
        chunkCache_->AddChunk(this, &chunk, lights, transform);
    else
        RenderChunk(display, viewport, chunk, lights, transform);
}

void OneTextureMaterial::DrawLit(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                                 const Matrix4& world, const PrimitiveRange* range) {
    VertexProgram* program = chunk.GetVertexProgram(0);
    // The two opacities multiply: a chunk at 0.5 in a material at 0.5 is lit with 0.25.
    SetLightingState(display, ViewTransform(viewport), chunk, program, lights, world,
                     chunk.GetOpacity() * GetOpacity());
    display.SetWorldTransform(world);
    if (range) chunk.RenderPrimitives(display, viewport, program, *range);
    else chunk.RenderGeometry(display, viewport, program);
}

void OneTextureMaterial::RenderChunk(Display& display, Viewport* viewport, GeometryChunk& chunk,
                                     const LightList* lights, const Matrix4& world) {
    SetDisplayState(display);
    DrawLit(display, viewport, chunk, lights, world, nullptr);
    ClearDisplayState(display);
}

void OneTextureMaterial::RenderNumChunks(Display& display, Viewport* viewport, GeometryChunk* const* chunks,
                                         const LightList* const* lights, const Matrix4* worlds, int count) {
    // The state is the same for the whole batch, so it is set once around the loop. The three
    // arrays run in parallel and need count entries each.
    SetDisplayState(display);
    for (int i = 0; i < count; ++i) DrawLit(display, viewport, *chunks[i], lights[i], worlds[i], nullptr);
    ClearDisplayState(display);
}

void OneTextureMaterial::RenderPrimitives(Display& display, Viewport* viewport, GeometryChunk& chunk,
                                          const LightList* lights, const Matrix4& world,
                                          const PrimitiveRange& range) {
    SetDisplayState(display);
    DrawLit(display, viewport, chunk, lights, world, &range);
    ClearDisplayState(display);
}

int OneTextureMaterial::IsLoaded() const {
    // A material without a texture has nothing to wait for and counts as loaded.
    return texture_ && !texture_->IsLoaded() ? kResultNotLoaded : kResultOk;
}

void OneTextureMaterial::CacheAlphaHint() {
    int alpha = texture_ ? texture_->GetAlphaKind() : Texture::kAlphaNone;
    // Opacity is tested before one-bit alpha: a texture with one-bit alpha is blended at opacity
    // 0.5 and masked at 1.
    if (alpha == Texture::kAlphaFull || GetOpacity() < 1) SetAlphaHint(kAlphaBlended);
    else if (alpha == Texture::kAlphaOneBit) SetAlphaHint(kAlphaMasked);
    else SetAlphaHint(kAlphaOpaque);
}

void OneTextureMaterial::SetDisplayState(Display& display) {
    display.SetCullMode(GetFlags() & kFlagTwoSided ? kCullNone : kCullBack);
    display.SetTexture(0, texture_.Get());
    if (!(GetFlags() & kFlagKeepBlendState)) {
        // The save has to come before the two setters, so that ClearDisplayState can bring back
        // what was there. The flag must not change between the two calls, or a save and its
        // restore no longer match.
        SaveBlendState(display);
        display.SetBlendFunction(GetSourceBlend(), GetDestBlend());
        display.SetAlphaBlendEnable(GetAlphaHint() == kAlphaBlended);
    }
    if (stageState_) display.ApplyTextureStageState(stageState_);
}

void OneTextureMaterial::ClearDisplayState(Display& display) {
    display.SetCullMode(kCullBack);
    if (!(GetFlags() & kFlagKeepBlendState)) RestoreBlendState(display);
    display.ResetTextureStage(0);
}

}  // namespace Qub
