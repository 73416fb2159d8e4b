/*
 * Adds one more texture and its float value to a bump material by answering for slot 9 itself and
 * handing other slots to KestroBumpMaterial. Setting, reading and duplicating a texture branch on
 * the slot number first, so the base class is not asked about slot 9. Copying and comparing run
 * the base step as well as their own part. The texture is held by counted reference, so copies
 * share one object until DuplicateTexture or SetTexture gives one of them another.
 */
#include "material/kestro_bump_second_texture_material.h"

#include "engine/geometry_chunk.h"
#include "engine/material_manager.h"

namespace Qub {

KestroBumpSecondTextureMaterial::KestroBumpSecondTextureMaterial(
    MaterialManager* manager, MaterialChunkCache* chunkCache, AlphaMaskCache* alphaMaskCache,
    AlphaBlendCache* alphaBlendCache, VertexProgram* parallelVertexProgram, TextureCombiner* parallelCombiner,
    VertexProgram* spotVertexProgram, TextureCombiner* spotCombiner)
    : KestroBumpMaterial(manager, chunkCache, alphaMaskCache, alphaBlendCache, parallelVertexProgram,
                         parallelCombiner, spotVertexProgram, spotCombiner) {
    // Without a manager the reference stays null: slot 9 then reads as null, DuplicateTexture
    // reports kResultNoSuchTexture and IsLoaded reports kResultNotLoaded until a texture is set.
    if (manager) second_ = SharedTextureCollection::GetTexture(manager->GetTextureManager(), 0);
}

void KestroBumpSecondTextureMaterial::CopyInto(KestroBumpSecondTextureMaterial& copy) const {
    KestroBumpMaterial::CopyInto(copy);
    copy.second_ = second_;
    copy.secondValue_ = secondValue_;
}

bool KestroBumpSecondTextureMaterial::SecondTextureEquals(const KestroBumpSecondTextureMaterial& other) const {
    // Textures are compared by object, so two separately loaded textures with the same content
    // count as different. The cheap tests run before the base comparison.
    return second_.Get() == other.second_.Get() && secondValue_ == other.secondValue_ &&
           KestroBumpMaterial::Equals(other);
}

AutoReference<GeometryChunk> KestroBumpSecondTextureMaterial::CreateGeometryChunk(
    uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount, uint32_t faceNormalCount, int geometryType,
    StandardChunkHint* hint) {
    AutoReference<GeometryChunk> chunk = KestroBumpMaterial::CreateGeometryChunk(
        vertexCount, faceCount, indexCount, faceNormalCount, geometryType, hint);
    // A null chunk from the base class is passed on to the caller unchanged.
    if (chunk && !(chunk->GetFlags() & GeometryChunk::kPerInstanceData)) chunk->SetVertexDataShared(0, -3, 0);
    return chunk;
}

int KestroBumpSecondTextureMaterial::DuplicateTexture(int slot) {
    if (slot != kSecondTextureSlot) return KestroBumpMaterial::DuplicateTexture(slot);
    if (!second_) return kResultNoSuchTexture;
    // Only this material moves to the duplicate; copies that shared the old texture keep it.
    second_ = second_->Duplicate();
    return kResultOk;
}

Texture* KestroBumpSecondTextureMaterial::GetTexture(int slot) {
    return slot == kSecondTextureSlot ? second_.Get() : KestroBumpMaterial::GetTexture(slot);
}

const Texture* KestroBumpSecondTextureMaterial::GetTexture(int slot) const {
    return slot == kSecondTextureSlot ? second_.Get() : KestroBumpMaterial::GetTexture(slot);
}

int KestroBumpSecondTextureMaterial::SetTexture(int slot, Texture* texture, float value) {
    if (slot != kSecondTextureSlot) return KestroBumpMaterial::SetTexture(slot, texture, value);
    // Null is refused before anything changes, so the former texture and value stay in use. Slot 9
    // cannot be emptied this way.
    if (!texture) return kResultNoSuchTexture;
    second_ = AutoReference<Texture>(texture);
    secondValue_ = value;
    texture->SetResourcePriority(GetResourcePriority());
    SetTextureDefinition(slot, texture->Name(), value);
    return kResultOk;
}

int KestroBumpSecondTextureMaterial::SetTexture(int slot, ResourceDatabase* database, const PString& name,
                                                float value) {
    if (slot != kSecondTextureSlot) return KestroBumpMaterial::SetTexture(slot, database, name, value);
    // The load comes before any assignment, so a failed load leaves texture, value and definition
    // as they were.
    AutoReference<Texture> texture = LoadTexture(database, name);
    if (!texture) return kResultNoSuchTexture;
    second_ = texture;
    second_->SetResourcePriority(GetResourcePriority());
    secondValue_ = value;
    // The definition records the name asked for, whereas the overload taking a texture records the
    // texture's own name.
    SetTextureDefinition(slot, name, value);
    SetAlphaHint(kAlphaUnknown);
    return kResultOk;
}

void KestroBumpSecondTextureMaterial::RenderNumChunks(Display& display, Viewport* viewport,
                                                      GeometryChunk* const* chunks, const LightList* const* lights,
                                                      const Matrix4* worlds, int count) {
    if (!viewport) return;
    // The three arrays run in parallel and need count entries, with no null among the chunks,
    // since each is dereferenced.
    for (int i = 0; i < count; ++i) RenderChunk(display, viewport, *chunks[i], lights[i], worlds[i]);
}

int KestroBumpSecondTextureMaterial::IsLoaded() const {
    if (!second_ || !second_->IsLoaded()) return kResultNotLoaded;
    return KestroBumpMaterial::IsLoaded();
}

void KestroBumpSecondTextureMaterial::ClearDisplayState(Display& display) {
    display.ResetTextureStage(3);
    display.ResetTextureStage(1);
    // The call names OneTextureMaterial, so a KestroBumpMaterial version, if there is one, does
    // not run here.
    OneTextureMaterial::ClearDisplayState(display);
}

}  // namespace Qub
