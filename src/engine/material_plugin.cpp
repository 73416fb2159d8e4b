/*
 * Creates materials through their plug-ins and lets one-texture plug-ins share a kernel's caches
 * and a stage-0 state. CreateInstance passes the manager's kernel to the type's CreateMaterial and
 * then ties the result to the plug-in. Resources are gathered by CreatePluginResources and given
 * back by ReleaseRenderResources, which must run while the display that made the stage state still
 * exists, since only a plain pointer to it is kept.
 */
#include "engine/material_plugin.h"

#include "engine/display.h"
#include "engine/material.h"
#include "engine/material_manager.h"
#include "engine/null_material.h"
#include "engine/render_kernel.h"

namespace Qub {

bool MaterialPlugin::IsSupported(const Display*, PString&) const { return true; }

// A null manager still reaches CreateMaterial, with a null kernel. A null material is returned as
// it is, without Assign.
AutoReference<Material> MaterialPlugin::CreateInstance(MaterialManager* manager) {
    AutoReference<Material> material = CreateMaterial(manager, manager ? manager->GetKernel() : nullptr);
    if (material) material->Assign(this);
    return material;
}

namespace {

// The overloads choose the identifier by pointer type alone. The argument is never read, so
// AcquireRenderingCache can pass null.
const PString& IdOf(AlphaBlendCache*) { return AlphaBlendCache::AlphaBlendCacheID(); }
const PString& IdOf(AlphaMaskCache*) { return AlphaMaskCache::AlphaMaskCacheID(); }
const PString& IdOf(MaterialChunkCache*) { return MaterialChunkCache::MaterialChunkCacheID(); }

}  // namespace

template <typename C>
AutoReference<C> AcquireRenderingCache(RenderKernel& kernel) {
    RenderingCacheManager& caches = kernel.GetRenderingCacheManager();
    const PString& id = IdOf(static_cast<C*>(nullptr));
    // A cache found under the identifier but of another class counts as not found.
    if (auto* found = dynamic_cast<C*>(caches.FindCache(id))) return AutoReference<C>(found);
    auto made = AutoReference<C>::Adopt(new C());
    caches.AddCache(made.Get());
    return made;
}

// The template body is visible only in this file, so other files link against these
// instantiations. Another cache class needs both an IdOf overload and a line here.
template AutoReference<AlphaBlendCache> AcquireRenderingCache<AlphaBlendCache>(RenderKernel&);
template AutoReference<AlphaMaskCache> AcquireRenderingCache<AlphaMaskCache>(RenderKernel&);
template AutoReference<MaterialChunkCache> AcquireRenderingCache<MaterialChunkCache>(RenderKernel&);

// The fallback is written only when the answer is false.
bool OneTextureMaterialPlugin::IsSupported(const Display* display, PString& fallback) const {
    if (display && display->GetTextureStageCount() >= 1) return true;
    fallback = NullMaterial::TypeName();
    return false;
}

// By now the derived parts are gone, so an override of ReleaseRenderResources in a derived class
// does not run from here.
OneTextureMaterialPlugin::~OneTextureMaterialPlugin() { OneTextureMaterialPlugin::ReleaseRenderResources(); }

// Each resource has its own null check, so repeated calls fill in just what is still missing.
void OneTextureMaterialPlugin::CreatePluginResources(RenderKernel* kernel) {
    if (!kernel) return;
    if (!chunkCache_) chunkCache_ = AcquireRenderingCache<MaterialChunkCache>(*kernel);
    if (!alphaMaskCache_) alphaMaskCache_ = AcquireRenderingCache<AlphaMaskCache>(*kernel);
    if (!alphaBlendCache_) alphaBlendCache_ = AcquireRenderingCache<AlphaBlendCache>(*kernel);
    Display* display = kernel->GetDisplay();
    if (stageState_ || !display) return;
    // Stage 0 modulates the texture with the lit vertex colour.
    TexArg texture{0, 0, 0}, diffuse{0, 2, 0};
    stageState_ = display->CreateTextureStageState(0, TextureArgs(0, 2, kModeColour, 1, texture, diffuse, {}, {}),
                                                   TextureArgs(0, 1, kModeAlpha, 1, texture, diffuse, {}, {}));
    // The state must go back to the display that made it, so the two pointers are set and cleared
    // together.
    stageStateDisplay_ = stageState_ ? display : nullptr;
}

void OneTextureMaterialPlugin::ReleaseRenderResources() {
    chunkCache_.Release();
    alphaMaskCache_.Release();
    alphaBlendCache_.Release();
    if (stageState_ && stageStateDisplay_) stageStateDisplay_->ReleaseTextureStageState(stageState_);
    stageState_ = nullptr;
    stageStateDisplay_ = nullptr;
}

}  // namespace Qub
