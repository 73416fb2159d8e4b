// The engine's one-texture material (type "onetex"): a base texture on
// stage 0 (slot 0), drawn in one lit pass per chunk; transparent chunks go to
// the alpha-blend cache, masked ones to the alpha-mask cache, the rest to the
// chunk cache. Most of the program's materials derive from it.
#pragma once

#include "engine/material.h"
#include "engine/rendering_cache.h"
#include "engine/texture.h"

namespace Qub {

struct TextureStageState;

class OneTextureMaterial : public Material {
public:
    static constexpr int kBaseTextureSlot = 0;
    // The plain one-texture type name.
    static const PString& UNDECORATED_TYPE();

    // Any cache may be null; the material then draws such chunks at once.
    OneTextureMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache, AlphaMaskCache* alphaMaskCache,
                       AlphaBlendCache* alphaBlendCache);

    AutoReference<Material> CreateInstance() const override;
    // Also the same texture object and texture-stage state.
    bool Equals(const Material& other) const override;
    void SetResourcePriority(float priority) override;
    const PString& GetTypeName() const override { return UNDECORATED_TYPE(); }
    void Activate(int n) override;
    int DuplicateTexture(int slot) override;
    Texture* GetTexture(int slot) override;
    const Texture* GetTexture(int slot) const override;
    int SetTexture(int slot, Texture* texture, float value) override;
    int SetTexture(int slot, ResourceDatabase* database, const PString& name, float value) override;
    void CacheChunk(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                    const Matrix4& transform) override;
    // One lit pass: the chunk's own vertex program, the lighting state, the
    // world transform. Without a viewport there is just no view transform.
    void RenderChunk(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                     const Matrix4& world) override;
    void RenderNumChunks(Display& display, Viewport* viewport, GeometryChunk* const* chunks,
                         const LightList* const* lights, const Matrix4* worlds, int count) override;
    void RenderPrimitives(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                          const Matrix4& world, const PrimitiveRange& range) override;
    int IsLoaded() const override;
    // Blended when the texture has full alpha or the opacity is below 1,
    // masked for one-bit alpha, else opaque.
    void CacheAlphaHint() override;
    // Cull mode, stage 0 texture, blend factors and enable (unless the
    // material keeps the blend state), the texture-stage state; Clear puts
    // them back and resets stage 0.
    void SetDisplayState(Display& display) override;
    void ClearDisplayState(Display& display) override;

    const TextureStageState* GetTextureStageState() const { return stageState_; }
    void SetTextureStageState(const TextureStageState* state) { stageState_ = state; }
    MaterialChunkCache* GetChunkCache() const { return chunkCache_.Get(); }
    AlphaMaskCache* GetAlphaMaskCache() const { return alphaMaskCache_.Get(); }
    AlphaBlendCache* GetAlphaBlendCache() const { return alphaBlendCache_.Get(); }

protected:
    // The Material settings, and a share of the texture and stage state.
    static void InitInstance(const OneTextureMaterial& from, OneTextureMaterial& to);
    // Loads a texture by name; null when it cannot be found.
    AutoReference<Texture> LoadTexture(ResourceDatabase* database, const PString& name) const;
    // The view transform of the viewport's camera, or null without a viewport.
    static const Matrix4* ViewTransform(const Viewport* viewport);
    // The lit pass of one chunk between SetDisplayState and ClearDisplayState.
    void DrawLit(Display& display, Viewport* viewport, GeometryChunk& chunk, const LightList* lights,
                 const Matrix4& world, const PrimitiveRange* range);

    AutoReference<Texture> texture_;

private:
    AutoReference<MaterialChunkCache> chunkCache_;
    AutoReference<AlphaMaskCache> alphaMaskCache_;
    AutoReference<AlphaBlendCache> alphaBlendCache_;
    const TextureStageState* stageState_ = nullptr;
};

}  // namespace Qub
