/*
 * Makes the two one-texture materials and the display objects they need. Each creation first asks
 * for the resources again, so a plug-in whose resources were released can go on making materials.
 * The no-alpha plug-in also owns a texture-stage state and remembers the display that made it,
 * because the release must go to that display. The no-fog plug-in hands out the base's state
 * instead.
 */
#include "material/kestro_one_texture_plugins.h"

#include "engine/display.h"
#include "engine/render_kernel.h"
#include "material/kestro_no_fog_material.h"
#include "material/kestro_one_tex_no_alpha_material.h"

namespace Qub {

namespace {

// Stage 0: the texture modulated by the lit colour; alpha from the lit colour alone.
const TextureArgs& N0() {
    static const TextureArgs args(0, 2, kModeColour, 1, {0, 0, 0}, {0, 0, 2}, {}, {});
    return args;
}
const TextureArgs& N1() {
    static const TextureArgs args(0, 1, kModeAlpha, 0, {0, 1, 0}, {}, {}, {});
    return args;
}

}  // namespace

// The call names its class because virtual dispatch in a destructor does not reach further derived
// classes anyway.
KestroOneTexNoAlphaMaterialPlugin::~KestroOneTexNoAlphaMaterialPlugin() {
    KestroOneTexNoAlphaMaterialPlugin::ReleaseRenderResources();
}

void KestroOneTexNoAlphaMaterialPlugin::CreateRenderResources(RenderKernel* kernel) {
    CreatePluginResources(kernel);
    Display* display = kernel ? kernel->GetDisplay() : nullptr;
    if (!display) return;
    stateDisplay_ = display;
    // An existing state is reused. A failed creation leaves the pointer null, so the next call
    // tries again.
    if (ownState_) return;
    ownState_ = display->CreateTextureStageState(0, N0(), N1());
}

AutoReference<Material> KestroOneTexNoAlphaMaterialPlugin::CreateMaterial(MaterialManager* manager,
                                                                          RenderKernel* kernel) {
    CreateRenderResources(kernel);
    return AutoReference<KestroOneTexNoAlphaMaterial>::Adopt(
        new KestroOneTexNoAlphaMaterial(manager, chunkCache_.Get(), alphaBlendCache_.Get(), ownState_));
}

// Both pointers are cleared after the release, so the destructor can run this again after an
// explicit call without releasing the state twice.
void KestroOneTexNoAlphaMaterialPlugin::ReleaseRenderResources() {
    if (ownState_ && stateDisplay_) stateDisplay_->ReleaseTextureStageState(ownState_);
    ownState_ = nullptr;
    stateDisplay_ = nullptr;
    OneTextureMaterialPlugin::ReleaseRenderResources();
}

AutoReference<Material> KestroNoFogMaterialPlugin::CreateMaterial(MaterialManager* manager, RenderKernel* kernel) {
    // This must come first, since the caches and the state used below belong to the base and are
    // filled there.
    CreatePluginResources(kernel);
    auto material = AutoReference<KestroNoFogMaterial>::Adopt(
        new KestroNoFogMaterial(manager, chunkCache_.Get(), alphaMaskCache_.Get(), alphaBlendCache_.Get()));
    material->SetTextureStageState(stageState_);
    return material;
}

}  // namespace Qub
