// Material plug-ins: one object per material type that tells whether the
// display can draw the type and makes its materials. A plug-in may hold
// render resources (caches, programs, texture-stage states) for the materials
// it makes; they come from one render kernel, and the kernel has every
// plug-in release them (ReleaseRenderResources) before it goes.
#pragma once

#include "engine/plugin.h"
#include "engine/pstring.h"
#include "engine/reference_count.h"
#include "engine/rendering_cache.h"

namespace Qub {

class Display;
class Material;
class MaterialManager;
class RenderKernel;
struct TextureStageState;

class MaterialPlugin : public PluginObject {
public:
    // True when the display (null for a kernel without one) can draw the
    // type; else false with the type to use instead in fallback.
    virtual bool IsSupported(const Display* display, PString& fallback) const;
    // A new material of the plug-in's type, or null.
    virtual AutoReference<Material> CreateMaterial(MaterialManager* manager, RenderKernel* kernel) = 0;
    // Drops every resource taken from a render kernel; the next material
    // creation takes them again.
    virtual void ReleaseRenderResources() {}

    // CreateMaterial with the manager's kernel; the material is tied to this plug-in.
    AutoReference<Material> CreateInstance(MaterialManager* manager);
};

// The cache of class C (AlphaBlendCache, AlphaMaskCache or
// MaterialChunkCache) under its identifier in the kernel's rendering-cache
// manager, with one more reference; made and added when there is none.
template <typename C>
AutoReference<C> AcquireRenderingCache(RenderKernel& kernel);

// Base of plug-ins whose materials are one-texture materials: it keeps the
// caches and the plain stage-0 texture-stage state those share.
class OneTextureMaterialPlugin : public MaterialPlugin {
public:
    // Any display with a texture stage.
    bool IsSupported(const Display* display, PString& fallback) const override;
    void ReleaseRenderResources() override;

protected:
    ~OneTextureMaterialPlugin() override;
    // Takes the chunk, alpha-mask and alpha-blend caches from the kernel and
    // makes the texture-stage state once; what is missing stays null.
    void CreatePluginResources(RenderKernel* kernel);

    AutoReference<MaterialChunkCache> chunkCache_;
    AutoReference<AlphaMaskCache> alphaMaskCache_;
    AutoReference<AlphaBlendCache> alphaBlendCache_;
    TextureStageState* stageState_ = nullptr;
    Display* stageStateDisplay_ = nullptr;
};

}  // namespace Qub
