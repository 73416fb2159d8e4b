/*
 * Makes chunks and sets display state for an opaque one-texture material built on the ground-base
 * class. Most decisions fall in chunk creation, where the mesh's hint picks the vertex layout, the
 * skinning path and the way the buffers are kept. The display steps wrap the base's and add the
 * colour-material mode after them.
 */
#include "material/kestro_one_tex_no_alpha_material.h"

#include "engine/display.h"
#include "engine/geometry_chunk_template.h"
#include "engine/material_manager.h"

namespace Qub {

const PString& KestroOneTexNoAlphaMaterial::TypeName() {
    static const PString type("konetexnoalpha");
    return type;
}

KestroOneTexNoAlphaMaterial::KestroOneTexNoAlphaMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                                         AlphaBlendCache* alphaBlendCache,
                                                         const TextureStageState* stageState)
    : KestroGroundBaseMaterial(manager, chunkCache, alphaBlendCache) {
    SetTextureStageState(stageState);
}

AutoReference<Material> KestroOneTexNoAlphaMaterial::CreateInstance() const {
    AutoReference<Material> copy = Material::CreateInstance(TypeName(), GetMaterialManager());
    if (auto* other = dynamic_cast<KestroOneTexNoAlphaMaterial*>(copy.Get())) InitInstance(*this, *other);
    return copy;
}

bool KestroOneTexNoAlphaMaterial::Equals(const Material& other) const {
    return dynamic_cast<const KestroOneTexNoAlphaMaterial*>(&other) && KestroGroundBaseMaterial::Equals(other);
}

// A null hint, or one whose flag byte is not marked valid, gives position-normal-texture vertices
// that are not shared. The usage fields are read from any hint, valid flag byte or not. For
// example, a skinned mesh with static usage gets position-normal-texture vertices that are both
// dynamic and shared, while vertex colours with static usage give shared vertices that are not
// made dynamic.
AutoReference<GeometryChunk> KestroOneTexNoAlphaMaterial::CreateGeometryChunk(
    uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount, uint32_t faceNormalCount, int geometryType,
    StandardChunkHint* hint) {
    bool vertexColours = false, shared = false;
    if (hint && (hint->flags & StandardChunkHint::kFlagByteValid)) {
        shared = hint->flagByte & StandardChunkHint::kSkinned;
        vertexColours = hint->flagByte & StandardChunkHint::kVertexColours;
        Display* display = GetMaterialManager() ? GetMaterialManager()->GetDisplay() : nullptr;
        // The choice is written into the caller's hint, so the caller sees it too. It has to
        // happen before the chunk flags are computed from the hint below.
        if (shared && !(hint->flagByte & StandardChunkHint::kSoftwareSkinning) && display &&
            display->PrefersSoftwareSkinning())
            hint->flagByte |= StandardChunkHint::kSoftwareSkinning;
    }
    uint32_t flags = MakeGeometryChunkFlags(geometryType, hint);
    AutoReference<GeometryChunk> chunk;
    if (vertexColours)
        chunk = AutoReference<GeometryChunk>::Adopt(new GeometryChunkNmlTemplate<PackedVertexPCT>(
            vertexCount, faceCount, indexCount, faceNormalCount, flags));
    else
        chunk = AutoReference<GeometryChunk>::Adopt(new GeometryChunkTemplate<PackedVertexPNT>(
            vertexCount, faceCount, indexCount, faceNormalCount, flags, ArraysFor(hint)));
    // Skinned vertices count as dynamic even when the mesh asks for static usage.
    if (hint && (hint->vertexUsage == StandardChunkHint::kUsageDynamic ||
                 (hint->vertexUsage == StandardChunkHint::kUsageStatic && shared)))
        chunk->SetVertexDataDynamic(0, -2, 1);
    if (shared || vertexColours) chunk->SetVertexDataShared(0, 0, 0);
    if (hint && hint->indexUsage == StandardChunkHint::kUsageDynamic) chunk->SetIndexDataDynamic();
    return chunk;
}

void KestroOneTexNoAlphaMaterial::SetDisplayState(Display& display) {
    KestroGroundBaseMaterial::SetDisplayState(display);
    display.SetColourMaterialMode(kColourMaterialMode);
}

void KestroOneTexNoAlphaMaterial::ClearDisplayState(Display& display) {
    KestroGroundBaseMaterial::ClearDisplayState(display);
    // The earlier mode is not kept: the display is left at mode 0 whatever it held before.
    display.SetColourMaterialMode(0);
}

}  // namespace Qub
