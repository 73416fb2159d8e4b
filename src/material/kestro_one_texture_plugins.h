// The plug-ins of the one-texture-no-alpha and no-fog materials, both on the
// engine's one-texture plug-in base.
#pragma once

#include "engine/material_plugin.h"

namespace Qub {

// Its materials get one texture-stage state of their own, made once; a
// material is made without it when it cannot be made.
class KestroOneTexNoAlphaMaterialPlugin : public OneTextureMaterialPlugin {
public:
    ~KestroOneTexNoAlphaMaterialPlugin() override;

    AutoReference<Material> CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override;
    void CreateRenderResources(RenderKernel* kernel);
    void ReleaseRenderResources() override;

    TextureStageState* StageState() const { return ownState_; }

private:
    TextureStageState* ownState_ = nullptr;
    Display* stateDisplay_ = nullptr;
};

// Its materials use the base's texture-stage state.
class KestroNoFogMaterialPlugin : public OneTextureMaterialPlugin {
public:
    AutoReference<Material> CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override;
};

}  // namespace Qub
