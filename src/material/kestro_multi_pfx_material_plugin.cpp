/*
 * Makes kmpfx materials and owns what they share. CreateMaterial first runs CreateResources, which
 * acquires the three caches once but replaces the pair of stage states on every call with a
 * kernel. Materials receive the address of stageStates_, so those already made pick up the new
 * pair.
 */
#include "material/kestro_multi_pfx_material_plugin.h"

#include "engine/display.h"
#include "engine/one_texture_material.h"
#include "engine/render_kernel.h"

namespace Qub {

namespace {

// The operations of stages 0 and 1: colour and alpha of each.
const TextureArgs& M0() {
    static const TextureArgs args(0, 2, kModeColour, 1, {0, 0, 2}, {0, 0, 0}, {}, {});
    return args;
}
const TextureArgs& M1() {
    static const TextureArgs args(0, 1, kModeAlpha, 1, {0, 1, 2}, {0, 1, 0}, {}, {});
    return args;
}
const TextureArgs& M2() {
    static const TextureArgs args(1, 1, kModeColour, 0, {0, 0, 0}, {}, {}, {});
    return args;
}
const TextureArgs& M3() {
    static const TextureArgs args(1, 1, kModeAlpha, 1, {0, 1, 0}, {0, 1, 2}, {}, {});
    return args;
}

}  // namespace

// The qualified call names this class's own version; virtual dispatch would not reach a derived
// override from a destructor anyway.
KestroMultiPFXMaterialPlugin::~KestroMultiPFXMaterialPlugin() { KestroMultiPFXMaterialPlugin::ReleaseRenderResources(); }

bool KestroMultiPFXMaterialPlugin::IsSupported(const Display* display, PString& fallback) const {
    if (display && display->GetTextureStageCount() >= 2) return true;
    fallback = OneTextureMaterial::UNDECORATED_TYPE();
    return false;
}

void KestroMultiPFXMaterialPlugin::ReleaseStates() {
    for (TextureStageState*& state : stageStates_) {
        // States go back to the display that made them, so stateDisplay_ may change only after
        // this has run. Slots are nulled, which makes a repeated call do nothing.
        if (state && stateDisplay_) stateDisplay_->ReleaseTextureStageState(state);
        state = nullptr;
    }
}

bool KestroMultiPFXMaterialPlugin::CreateResources(RenderKernel* kernel) {
    // A null kernel is not a failure: the material is still made, with whatever caches and states
    // the plug-in already holds, possibly none.
    if (!kernel) return true;
    if (!chunkCache_) chunkCache_ = AcquireRenderingCache<MaterialChunkCache>(*kernel);
    if (!alphaMaskCache_) alphaMaskCache_ = AcquireRenderingCache<AlphaMaskCache>(*kernel);
    if (!alphaBlendCache_) alphaBlendCache_ = AcquireRenderingCache<AlphaBlendCache>(*kernel);
    // Must come before the next line, while stateDisplay_ still names the old states' display.
    ReleaseStates();
    stateDisplay_ = kernel->GetDisplay();
    if (!stateDisplay_) return false;
    stageStates_[0] = stateDisplay_->CreateTextureStageState(0, M0(), M1());
    if (!stageStates_[0]) return false;
    stageStates_[1] = stateDisplay_->CreateTextureStageState(1, M2(), M3());
    if (!stageStates_[1]) {
        // Drops the first state too, so the pair is either complete or empty.
        ReleaseStates();
        return false;
    }
    return true;
}

AutoReference<Material> KestroMultiPFXMaterialPlugin::CreateMaterial(MaterialManager* manager, RenderKernel* kernel) {
    if (!CreateResources(kernel)) return {};
    return AutoReference<KestroMultiPFXMaterial>::Adopt(new KestroMultiPFXMaterial(
        manager, chunkCache_.Get(), alphaMaskCache_.Get(), alphaBlendCache_.Get(), &stageStates_));
}

void KestroMultiPFXMaterialPlugin::ReleaseRenderResources() {
    chunkCache_.Release();
    alphaMaskCache_.Release();
    alphaBlendCache_.Release();
    ReleaseStates();
    stateDisplay_ = nullptr;
}

}  // namespace Qub
