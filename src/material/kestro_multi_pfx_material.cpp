/*
 * Adds an effect texture on stage 1 to the one-texture material. Slot 12 is handled here and calls
 * for other slots go on to OneTextureMaterial. For a draw, Bind on pass 0 sets the base state,
 * then the plug-in's two stage states, the effect texture and its matrix; Unbind on pass 0 resets
 * both stages. Chunks made here share one vertex type, built when the first of them is created.
 */
#include "material/kestro_multi_pfx_material.h"

#include "engine/display.h"
#include "engine/geometry_chunk_template.h"
#include "engine/material_manager.h"

namespace Qub {

const PString& KestroMultiPFXMaterial::TypeName() {
    static const PString type("kmpfx");
    return type;
}

// Keeps the address of the pair rather than the two state pointers. The plug-in releases and
// remakes its states whenever it creates another material, so copied pointers would be left
// pointing at released states.
KestroMultiPFXMaterial::KestroMultiPFXMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                               AlphaMaskCache* alphaMaskCache, AlphaBlendCache* alphaBlendCache,
                                               const StatePair* stageStates)
    : OneTextureMaterial(manager, chunkCache, alphaMaskCache, alphaBlendCache), stageStates_(stageStates) {}

// Goes through the manager by type name, so the copy gets its caches and state pair from the
// plug-in. The effect texture is shared with the original until DuplicateTexture(12) is called;
// the vertex type is not passed on, and the copy builds its own.
AutoReference<Material> KestroMultiPFXMaterial::CreateInstance() const {
    AutoReference<Material> copy = Material::CreateInstance(TypeName(), GetMaterialManager());
    if (auto* other = dynamic_cast<KestroMultiPFXMaterial*>(copy.Get())) {
        InitInstance(*this, *other);
        other->effect_ = effect_;
    }
    return copy;
}

bool KestroMultiPFXMaterial::Equals(const Material& other) const {
    auto* o = dynamic_cast<const KestroMultiPFXMaterial*>(&other);
    // The effect is compared by identity: two texture objects with the same content make the
    // materials unequal, while two materials without an effect can still match.
    return o && effect_.Get() == o->effect_.Get() && OneTextureMaterial::Equals(other);
}

void KestroMultiPFXMaterial::SetResourcePriority(float priority) {
    OneTextureMaterial::SetResourcePriority(priority);
    // An effect set later is not missed, since both SetTexture overloads apply the current
    // priority to the new texture.
    if (effect_) effect_->SetResourcePriority(priority);
}

void KestroMultiPFXMaterial::Activate(int n) {
    OneTextureMaterial::Activate(n);
    if (effect_) effect_->Activate(n);
}

void KestroMultiPFXMaterial::BuildVertexType(Display* display) {
    auto type = AutoReference<VertexType>::Adopt(new VertexType(kVertexTypeCustom));
    type->CreateStreams(1);
    // Four items: three stored in the stream and one alias for the second coordinate set.
    type->CreateItems(0, 4);
    type->AddItem(0, kItemPosition, -1, 0, 1, PString());
    type->AddItem(0, kItemColour, -1, 0, 1, PString());
    type->AddItem(0, kItemTexCoord0, -1, 0, 1, PString());
    // Both stages read the one coordinate set.
    type->AddItem(kItemTexCoord1, kItemTexCoord0, PString());
    // With no display the type is still kept, just not registered. As it is built once, later
    // chunks reuse it as it is.
    if (display) display->RegisterVertexType(*type);
    vertexType_ = type;
}

AutoReference<GeometryChunk> KestroMultiPFXMaterial::CreateGeometryChunk(uint32_t vertexCount, uint32_t faceCount,
                                                                         uint32_t indexCount,
                                                                         uint32_t faceNormalCount, int geometryType,
                                                                         StandardChunkHint* hint) {
    uint32_t flags = MakeGeometryChunkFlags(geometryType, hint);
    auto chunk = AutoReference<GeometryChunk>::Adopt(
        new GeometryChunkNmlTemplate<PackedVertexPCT>(vertexCount, faceCount, indexCount, faceNormalCount, flags));
    if (hint && hint->vertexUsage == StandardChunkHint::kUsageDynamic) chunk->SetVertexDataDynamic(0, -2, 1);
    chunk->SetVertexDataShared(0, 0, 0);
    if (hint && hint->indexUsage == StandardChunkHint::kUsageDynamic) chunk->SetIndexDataDynamic();
    if (!vertexType_) BuildVertexType(GetMaterialManager() ? GetMaterialManager()->GetDisplay() : nullptr);
    chunk->SetVertexType(vertexType_.Get(), 0);
    return chunk;
}

// Gives this material its own effect texture, so later changes to it no longer reach materials
// that shared the old one.
int KestroMultiPFXMaterial::DuplicateTexture(int slot) {
    if (slot != kEffectTextureSlot) return OneTextureMaterial::DuplicateTexture(slot);
    if (!effect_) return kResultNoSuchTexture;
    effect_ = effect_->Duplicate();
    return kResultOk;
}

Texture* KestroMultiPFXMaterial::GetTexture(int slot) {
    return slot == kEffectTextureSlot ? effect_.Get() : OneTextureMaterial::GetTexture(slot);
}

const Texture* KestroMultiPFXMaterial::GetTexture(int slot) const {
    return slot == kEffectTextureSlot ? effect_.Get() : OneTextureMaterial::GetTexture(slot);
}

int KestroMultiPFXMaterial::SetTexture(int slot, Texture* texture, float value) {
    if (slot != kEffectTextureSlot) return OneTextureMaterial::SetTexture(slot, texture, value);
    // A null texture is refused before anything changes, so the current effect stays in place.
    if (!texture) return kResultNoSuchTexture;
    effect_ = AutoReference<Texture>(texture);
    texture->SetResourcePriority(GetResourcePriority());
    SetTextureDefinition(slot, texture->Name(), value);
    return kResultOk;
}

int KestroMultiPFXMaterial::SetTexture(int slot, ResourceDatabase* database, const PString& name, float value) {
    if (slot != kEffectTextureSlot) return OneTextureMaterial::SetTexture(slot, database, name, value);
    // After a failed load effect_ is null, and IsLoaded reports kResultNotLoaded until the slot is
    // filled again.
    effect_ = LoadTexture(database, name);
    if (!effect_) return kResultNoSuchTexture;
    effect_->SetResourcePriority(GetResourcePriority());
    SetAlphaHint(kAlphaUnknown);
    SetTextureDefinition(slot, name, value);
    return kResultOk;
}

void KestroMultiPFXMaterial::Bind(Display& display, Viewport*, int pass) {
    if (pass == 0) SetDisplayState(display);
}

void KestroMultiPFXMaterial::Unbind(Display& display, Viewport*, int pass) {
    if (pass == 0) ClearDisplayState(display);
}

int KestroMultiPFXMaterial::IsLoaded() const {
    // The effect is required: without one the material does not count as loaded, even when the
    // base texture is ready.
    if (!effect_ || !effect_->IsLoaded()) return kResultNotLoaded;
    return OneTextureMaterial::IsLoaded();
}

void KestroMultiPFXMaterial::SetDisplayState(Display& display) {
    OneTextureMaterial::SetDisplayState(display);
    // Applied after the base call so that the stage 0 state replaces whatever the base set there.
    // One state alone is not applied, as the two stages are meant to work together; the effect
    // texture and matrix are set in either case.
    if (stageStates_ && (*stageStates_)[0] && (*stageStates_)[1]) {
        display.ApplyTextureStageState((*stageStates_)[0]);
        display.ApplyTextureStageState((*stageStates_)[1]);
    }
    display.SetTexture(1, effect_.Get());
    display.SetTextureMatrix(1, stageOneMatrix_);
}

void KestroMultiPFXMaterial::ClearDisplayState(Display& display) {
    OneTextureMaterial::ClearDisplayState(display);
    // Both stages are reset even if the states were not applied, because stage 1 received the
    // texture regardless.
    display.ResetTextureStage(0);
    display.ResetTextureStage(1);
    display.ResetTextureMatrix(1);
}

}  // namespace Qub
