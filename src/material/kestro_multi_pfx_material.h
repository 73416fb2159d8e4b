// The multi-effect material (type "kmpfx"): a one-texture material with an
// effect texture in slot 12 on stage 1, combined with the base texture by the
// two texture-stage states of its plug-in (applied only when both exist; the
// material reads them through the plug-in at every draw). Its chunks carry
// position, colour and one coordinate set that both stages read, plus a
// separate normal array; the vertex type for that layout is built on the
// first chunk and shared by all the material's chunks.
#pragma once

#include <array>

#include "engine/one_texture_material.h"
#include "engine/vertex.h"

namespace Qub {

struct TextureStageState;

class KestroMultiPFXMaterial : public OneTextureMaterial {
public:
    static constexpr int kEffectTextureSlot = 12;
    static const PString& TypeName();  // "kmpfx"
    using StatePair = std::array<TextureStageState*, 2>;

    // stageStates is the plug-in's pair; it must outlive the material.
    KestroMultiPFXMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache, AlphaMaskCache* alphaMaskCache,
                           AlphaBlendCache* alphaBlendCache, const StatePair* stageStates);

    AutoReference<Material> CreateInstance() const override;
    bool Equals(const Material& other) const override;
    void SetResourcePriority(float priority) override;
    const PString& GetTypeName() const override { return TypeName(); }
    void Activate(int n) override;
    AutoReference<GeometryChunk> CreateGeometryChunk(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount,
                                                     uint32_t faceNormalCount, int geometryType,
                                                     StandardChunkHint* hint) override;
    int DuplicateTexture(int slot) override;
    Texture* GetTexture(int slot) override;
    const Texture* GetTexture(int slot) const override;
    int SetTexture(int slot, Texture* texture, float value) override;
    // Slot 12: the old effect texture is let go whether or not the new one loads.
    int SetTexture(int slot, ResourceDatabase* database, const PString& name, float value) override;
    void Bind(Display& display, Viewport* viewport, int pass) override;
    void Unbind(Display& display, Viewport* viewport, int pass) override;
    int IsLoaded() const override;
    void SetDisplayState(Display& display) override;
    void ClearDisplayState(Display& display) override;

    VertexType* GetVertexType() const { return vertexType_.Get(); }
    const Matrix4& GetStageOneTextureMatrix() const { return stageOneMatrix_; }

private:
    void BuildVertexType(Display* display);

    AutoReference<Texture> effect_;
    const StatePair* stageStates_;
    Matrix4 stageOneMatrix_;
    AutoReference<VertexType> vertexType_;
};

}  // namespace Qub
