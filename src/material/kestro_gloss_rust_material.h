// The gloss-rust material (type "kglossrust"): a reflective material whose
// look follows each chunk's RustAge. A new surface shows the full
// reflection; towards age 0.5 the reflection fades while the specular colour
// stays; once the reflection strength is 1/255 or less the rust look is drawn
// instead: a stage colour from the ambient light with an opacity that rises
// from 0 at age 0.5 to 1 at age 1, and a specular colour that fades above age
// 0.5. The plug-in's states 0 and 1 drive the reflection look (applied when
// there are at least two), states 2 and 3 the rust look (at least four).
#pragma once

#include "engine/reflective_material.h"

namespace Qub {

class KestroGlossRustMaterial : public ReflectiveMaterial {
public:
    static const PString& TypeName();  // "kglossrust"

    KestroGlossRustMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache, AlphaBlendCache* alphaBlendCache,
                            uint32_t stateCount, TextureStageState* const* states);

    AutoReference<Material> CreateInstance() const override;
    bool Equals(const Material& other) const override;
    const PString& GetTypeName() const override { return TypeName(); }
    // The reflective chunk, shared between instances unless it keeps
    // per-instance data, with a RustAge of 0.
    AutoReference<GeometryChunk> CreateGeometryChunk(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount,
                                                     uint32_t faceNormalCount, int geometryType,
                                                     StandardChunkHint* hint) override;
    // Nothing is drawn, and no state changes, without a reflection texture.
    void RenderChunk(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                     const Matrix4& world) override;
    // Two passes over the chunks: the reflection look for those whose
    // strength is above 1/255, then the rust look for those of age 0.5 or more.
    void RenderNumChunks(Display& display, Viewport* viewport, GeometryChunk* const* chunks,
                         const LightList* const* lights, const Matrix4* worlds, int count) override;
    void RenderPrimitives(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                          const Matrix4& world, const PrimitiveRange& range) override;
    void ClearDisplayState(Display& display) override;

private:
    void Render(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                const Matrix4& world, const PrimitiveRange* range);
    float Strength(float age) const { return (1 - 2 * age) * GetReflectionAmount(); }
    void SetReflectionStrength(Display& display, float age) const;
    void SetRustColour(const LightList* lights, const Colour& baseAmbient, Display& display, float age) const;
    void ApplyStates(Display& display, uint32_t first) const;
    void ResetReflectionTexGen(Display& display) const;
    void SetCubeReflectionMatrix(Display& display, const Matrix4& frame) const;
    void DrawLitChunk(Display& display, Viewport* viewport, GeometryChunk& chunk, VertexProgram* program,
                      const LightList* lights, const Matrix4& world, const PrimitiveRange* range) const;
};

}  // namespace Qub
