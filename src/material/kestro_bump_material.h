// The bump material (type "kbumptex"): a one-texture material with a
// tangent-space normal map in slot 8 (stage 1), drawn by GPU programs in a
// parallel-light pass and, when a spot light reaches the chunk, an additive
// spot-light pass. The spot combiner is a second instance of the parallel
// one, so the two passes keep separate constants. Its chunks carry tangents
// (PackedVertexPNTA). The bump gloss and bump environment materials derive
// from it.
#pragma once

#include "engine/display.h"
#include "engine/one_texture_material.h"
#include "engine/texture_combiner.h"
#include "engine/vertex_program.h"

namespace Qub {

class KestroBumpMaterial : public OneTextureMaterial {
public:
    static constexpr int kBumpTextureSlot = 8;
    // Program locals and combiner registers the material writes.
    enum ProgramLocal : int { kLocalLightPos = 5, kLocalSpot = 6, kLocalLightDir = 7, kLocalViewPos = 13 };
    enum CombinerRegister : int { kLightDiff = 0, kLightAmb = 1, kSpecular = 2 };
    static const PString& TypeName();  // "kbumptex"

    // Holds one reference to each program; starts with the placeholder bump texture.
    KestroBumpMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache, AlphaMaskCache* alphaMaskCache,
                       AlphaBlendCache* alphaBlendCache, VertexProgram* parallelVertexProgram,
                       TextureCombiner* parallelCombiner, VertexProgram* spotVertexProgram,
                       TextureCombiner* spotCombiner);

    AutoReference<Material> CreateInstance() const override;
    // Also a bump material with the same bump texture object.
    bool Equals(const Material& other) const override;
    const PString& GetTypeName() const override { return TypeName(); }
    void Activate(int n) override;
    AutoReference<GeometryChunk> CreateGeometryChunk(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount,
                                                     uint32_t faceNormalCount, int geometryType,
                                                     StandardChunkHint* hint) override;
    int DuplicateTexture(int slot) override;
    Texture* GetTexture(int slot) override;
    const Texture* GetTexture(int slot) const override;
    int SetTexture(int slot, Texture* texture, float value) override;
    int SetTexture(int slot, ResourceDatabase* database, const PString& name, float value) override;
    void RenderChunk(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                     const Matrix4& world) override;
    void RenderNumChunks(Display& display, Viewport* viewport, GeometryChunk* const* chunks,
                         const LightList* const* lights, const Matrix4* worlds, int count) override;
    void RenderPrimitives(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                          const Matrix4& world, const PrimitiveRange& range) override;
    int IsLoaded() const override;
    void SetDisplayState(Display& display) override;
    void ClearDisplayState(Display& display) override;

    // Among the lights of that type, the first with the greatest diffuse
    // r + g + b; null when there is none (or no list).
    static const DisplayLight* FindBrightestLight(const LightList* lights, int type);

    VertexProgram* GetParallelVertexProgram() const { return parallelVertexProgram_.Get(); }
    TextureCombiner* GetParallelCombiner() const { return parallelCombiner_.Get(); }
    VertexProgram* GetSpotVertexProgram() const { return spotVertexProgram_.Get(); }
    TextureCombiner* GetSpotCombiner() const { return spotCombiner_.Get(); }

protected:
    // How the derived materials' constant setters differ.
    struct ConstantLayout {
        int specularRegister = kSpecular;
        bool specularWithoutLight = true;  // write (0, 0, 0, 1) when there is no main light
    };

    // Object space of the chunk seen from the camera: view x inverse(world).
    static Matrix4 ObjectTransform(const Viewport& viewport, const Matrix4& world);
    // The ambient sum, the main parallel light's direction, colours and the
    // camera position, into the parallel programs.
    void SetParallelLightConstants(const LightList* lights, Display& display, const Viewport& viewport,
                                   const Matrix4& world, VertexProgram& program, TextureCombiner& combiner,
                                   const ConstantLayout& layout) const;
    void SetSpotLightConstants(Display& display, const Matrix4& world, const DisplayLight& spot,
                               const Viewport& viewport, VertexProgram& program, TextureCombiner& combiner,
                               const ConstantLayout& layout) const;
    // One pass: the combiner on, the chunk (or the range) drawn, the combiner off.
    static void DrawPass(Display& display, Viewport* viewport, GeometryChunk& chunk, const VertexProgram* program,
                         const TextureCombiner* combiner, const PrimitiveRange* range);
    // The additive spot pass with blend factors (source, dest), the blend state put back.
    void DrawSpotPass(Display& display, Viewport* viewport, GeometryChunk& chunk, const DisplayLight& spot,
                      const Matrix4& world, const PrimitiveRange* range, int source, int dest,
                      const ConstantLayout& layout);
    // The one-texture copy of this material into copy, and a share of the bump texture.
    void CopyInto(KestroBumpMaterial& copy) const;

    AutoReference<Texture> bump_;

private:
    void DrawParallelPass(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                  const Matrix4& world, const PrimitiveRange* range);

    AutoReference<VertexProgram> parallelVertexProgram_;
    AutoReference<TextureCombiner> parallelCombiner_;
    AutoReference<VertexProgram> spotVertexProgram_;
    AutoReference<TextureCombiner> spotCombiner_;
};

}  // namespace Qub
