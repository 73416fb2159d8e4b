// A bump material with a second texture in slot 9 and the value given with
// it: the common part of the bump gloss and bump environment materials. The
// second texture starts as the placeholder texture, the value at 0. They
// never count as transparent, and draw nothing through RenderPrimitives.
#pragma once

#include "material/kestro_bump_material.h"

namespace Qub {

class KestroBumpSecondTextureMaterial : public KestroBumpMaterial {
public:
    static constexpr int kSecondTextureSlot = 9;

    KestroBumpSecondTextureMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                    AlphaMaskCache* alphaMaskCache, AlphaBlendCache* alphaBlendCache,
                                    VertexProgram* parallelVertexProgram, TextureCombiner* parallelCombiner,
                                    VertexProgram* spotVertexProgram, TextureCombiner* spotCombiner);

    // A bump chunk whose vertex data instances share unless the chunk keeps
    // per-instance data.
    AutoReference<GeometryChunk> CreateGeometryChunk(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount,
                                                     uint32_t faceNormalCount, int geometryType,
                                                     StandardChunkHint* hint) override;
    int DuplicateTexture(int slot) override;
    Texture* GetTexture(int slot) override;
    const Texture* GetTexture(int slot) const override;
    int SetTexture(int slot, Texture* texture, float value) override;
    int SetTexture(int slot, ResourceDatabase* database, const PString& name, float value) override;
    // Each chunk by RenderChunk, with a viewport only.
    void RenderNumChunks(Display& display, Viewport* viewport, GeometryChunk* const* chunks,
                         const LightList* const* lights, const Matrix4* worlds, int count) override;
    void RenderPrimitives(Display&, Viewport*, GeometryChunk&, const LightList*, const Matrix4&,
                          const PrimitiveRange&) override {}
    int IsLoaded() const override;
    void CacheAlphaHint() override { SetAlphaHint(kAlphaOpaque); }
    // Stage 3 and stage 1 reset, then the one-texture state put back.
    void ClearDisplayState(Display& display) override;

    Texture* GetSecondTexture() const { return second_.Get(); }
    float GetSecondValue() const { return secondValue_; }

protected:
    // Same second texture object and value, and the bump material's test.
    bool SecondTextureEquals(const KestroBumpSecondTextureMaterial& other) const;
    // The bump copy, a share of the second texture and its value.
    void CopyInto(KestroBumpSecondTextureMaterial& copy) const;

    AutoReference<Texture> second_;
    float secondValue_ = 0;
};

}  // namespace Qub
