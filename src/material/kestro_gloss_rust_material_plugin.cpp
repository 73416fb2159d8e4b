/*
 * Makes the texture stage states from a fixed table, keeps them for the materials it creates, and
 * releases them through the display that made them. CreateMaterial first runs
 * CreateRenderResources, which builds the states only when there are none, so later materials use
 * the same ones. The state count doubles as the record of how far creation got, which lets one
 * release routine serve both a failed start and a normal shutdown.
 */
#include "material/kestro_gloss_rust_material_plugin.h"

#include "engine/display.h"
#include "engine/one_texture_material.h"
#include "engine/render_kernel.h"
#include "material/kestro_gloss_rust_material.h"

namespace Qub {

namespace {

struct StagePlan {
    int stage;
    TextureArgs colour;
    TextureArgs alpha;
};

// The reflection look (states 0 and 1) and the rust look (2 and 3).
const std::array<StagePlan, 4>& Plans() {
    // The order is a contract: a plan's position becomes its state index, and the material applies
    // indices 0 and 1 or 2 and 3 as a pair, stage 0 before stage 1.
    static const std::array<StagePlan, 4> plans{{
        {0, TextureArgs(0, 2, kModeColour, 1, {0, 0, 0}, {0, 0, 2}, {}, {}),
         TextureArgs(0, 1, kModeAlpha, 0, {0, 1, 0}, {}, {}, {})},
        {1, TextureArgs(1, 1, kModeColour, 7, {0, 0, 2}, {0, 0, 0}, {0, 0, 3}, {}),
         TextureArgs(1, 1, kModeAlpha, 0, {0, 1, 1}, {}, {}, {})},
        {0, TextureArgs(0, 2, kModeColour, 1, {0, 0, 0}, {0, 0, 2}, {}, {}),
         TextureArgs(0, 1, kModeAlpha, 1, {1, 1, 2}, {0, 1, 3}, {}, {})},
        {1, TextureArgs(1, 1, kModeColour, 7, {0, 0, 3}, {0, 0, 0}, {0, 1, 0}, {}),
         TextureArgs(1, 1, kModeAlpha, 0, {0, 1, 1}, {}, {}, {})},
    }};
    return plans;
}

}  // namespace

KestroGlossRustMaterialPlugin::~KestroGlossRustMaterialPlugin() {
    // The base destructor can no longer reach this override, so the states are released here.
    KestroGlossRustMaterialPlugin::ReleaseRenderResources();
}

bool KestroGlossRustMaterialPlugin::IsSupported(const Display* display, PString& fallback) const {
    // Both looks pass their strength or colour as stage constants, so a null display or one
    // without the capability gets the fallback type.
    if (display && display->HasCapability(kCapStageConstantColour)) return true;
    fallback = OneTextureMaterial::UNDECORATED_TYPE();
    return false;
}

void KestroGlossRustMaterialPlugin::ReleaseStates() {
    // Only the entries counted so far are released, which also fits a partly filled array.
    for (int32_t i = 0; i < stateCount_; ++i)
        if (stateDisplay_) stateDisplay_->ReleaseTextureStageState(stageStates_[i]);
    stageStates_ = {};
    stateCount_ = 0;
}

bool KestroGlossRustMaterialPlugin::CreateRenderResources(RenderKernel* kernel) {
    CreatePluginResources(kernel);
    Display* display = kernel ? kernel->GetDisplay() : nullptr;
    if (!display) return false;
    // Existing states are kept, so repeated calls do not create a second set.
    if (stateCount_ != 0) return true;
    stateDisplay_ = display;
    for (const StagePlan& plan : Plans()) {
        TextureStageState* state = display->CreateTextureStageState(plan.stage, plan.colour, plan.alpha);
        if (!state) {
            // If the third state fails, the two already made are released and the count returns to
            // 0, so a later call starts afresh.
            ReleaseStates();
            return false;
        }
        stageStates_[stateCount_++] = state;
    }
    return true;
}

AutoReference<Material> KestroGlossRustMaterialPlugin::CreateMaterial(MaterialManager* manager,
                                                                      RenderKernel* kernel) {
    if (!CreateRenderResources(kernel)) return {};
    // The states remain the plug-in's to release, so they must last as long as materials draw with
    // them.
    return AutoReference<KestroGlossRustMaterial>::Adopt(new KestroGlossRustMaterial(
        manager, chunkCache_.Get(), alphaBlendCache_.Get(), static_cast<uint32_t>(stateCount_), stageStates_.data()));
}

void KestroGlossRustMaterialPlugin::ReleaseRenderResources() {
    // This must come before the display pointer is cleared, or the states would be forgotten
    // without being released.
    ReleaseStates();
    stateDisplay_ = nullptr;
    OneTextureMaterialPlugin::ReleaseRenderResources();
}

}  // namespace Qub
