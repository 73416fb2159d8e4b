// The bump gloss material (type "kbumpgloss"): the bump material with a
// gloss map in slot 9 (stage 3) whose strength is the value given with it,
// faded by each chunk's RustAge. A chunk whose gloss strength is 1/255 or
// less is not drawn at all. It holds a second set of programs (the plain bump
// vertex programs with the rust combiners) for its whole life.
#pragma once

#include "material/kestro_bump_second_texture_material.h"

namespace Qub {

class KestroBumpGlossMaterial : public KestroBumpSecondTextureMaterial {
public:
    enum GlossRegister : int { kLerp = 2, kGlossSpecular = 3 };
    static const PString& TypeName();  // "kbumpgloss"

    // The first four programs draw; the second four are held only.
    KestroBumpGlossMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache, AlphaMaskCache* alphaMaskCache,
                            AlphaBlendCache* alphaBlendCache, VertexProgram* parallelVertexProgram,
                            TextureCombiner* parallelCombiner, VertexProgram* spotVertexProgram,
                            TextureCombiner* spotCombiner, VertexProgram* bumpParallelVertexProgram,
                            TextureCombiner* rustParallelCombiner, VertexProgram* bumpSpotVertexProgram,
                            TextureCombiner* rustSpotCombiner);

    AutoReference<Material> CreateInstance() const override;
    bool Equals(const Material& other) const override;
    const PString& GetTypeName() const override { return TypeName(); }
    void Activate(int n) override;
    // Also gives the chunk a RustAge of 0.
    AutoReference<GeometryChunk> CreateGeometryChunk(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount,
                                                     uint32_t faceNormalCount, int geometryType,
                                                     StandardChunkHint* hint) override;
    void RenderChunk(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                     const Matrix4& world) override;
    void SetDisplayState(Display& display) override;

    // gloss amount x (1 - 2 x RustAge).
    float GlossStrength(float rustAge) const { return secondValue_ * (1 - 2 * rustAge); }

private:
    void SetGlossStrength(TextureCombiner& combiner, float rustAge) const;

    AutoReference<VertexProgram> bumpParallelVertexProgram_;
    AutoReference<TextureCombiner> rustParallelCombiner_;
    AutoReference<VertexProgram> bumpSpotVertexProgram_;
    AutoReference<TextureCombiner> rustSpotCombiner_;
};

}  // namespace Qub
