// The plug-in of the multi-effect material. Every material creation takes
// the caches again where missing and makes a fresh pair of texture-stage
// states (the pair it replaces is released); its materials read the pair
// through the plug-in, so they draw with whichever pair it holds.
#pragma once

#include "engine/material_plugin.h"
#include "material/kestro_multi_pfx_material.h"

namespace Qub {

class KestroMultiPFXMaterialPlugin : public MaterialPlugin {
public:
    ~KestroMultiPFXMaterialPlugin() override;

    // At least two texture stages.
    bool IsSupported(const Display* display, PString& fallback) const override;
    // Without a kernel the material gets no caches and no states; null when
    // a state cannot be made.
    AutoReference<Material> CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override;
    void ReleaseRenderResources() override;

    const KestroMultiPFXMaterial::StatePair& StageStates() const { return stageStates_; }

private:
    bool CreateResources(RenderKernel* kernel);
    void ReleaseStates();

    AutoReference<MaterialChunkCache> chunkCache_;
    AutoReference<AlphaMaskCache> alphaMaskCache_;
    AutoReference<AlphaBlendCache> alphaBlendCache_;
    KestroMultiPFXMaterial::StatePair stageStates_{};
    Display* stateDisplay_ = nullptr;
};

}  // namespace Qub
