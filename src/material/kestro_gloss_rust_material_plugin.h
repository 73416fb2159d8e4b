// The plug-in of the gloss-rust material: the one-texture resources and four
// texture-stage states, made once (reflection look: states 0 and 1; rust
// look: states 2 and 3).
#pragma once

#include <array>

#include "engine/material_plugin.h"

namespace Qub {

class KestroGlossRustMaterialPlugin : public OneTextureMaterialPlugin {
public:
    ~KestroGlossRustMaterialPlugin() override;

    // Per-stage constant colours (display capability 1).
    bool IsSupported(const Display* display, PString& fallback) const override;
    // Null without a kernel or when the states cannot be made.
    AutoReference<Material> CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override;
    // Makes the four states when there are none; false (none kept) when one
    // cannot be made, or without a kernel or display.
    bool CreateRenderResources(RenderKernel* kernel);
    void ReleaseRenderResources() override;

    int32_t StateCount() const { return stateCount_; }
    const std::array<TextureStageState*, 4>& States() const { return stageStates_; }

private:
    void ReleaseStates();

    int32_t stateCount_ = 0;
    std::array<TextureStageState*, 4> stageStates_{};
    Display* stateDisplay_ = nullptr;
};

}  // namespace Qub
