// The no-fog material (type "nofogtex"): a one-texture material whose
// display state switches fog off while it draws; drawing, textures and
// chunks are the one-texture material's.
#pragma once

#include "engine/one_texture_material.h"

namespace Qub {

class KestroNoFogMaterial : public OneTextureMaterial {
public:
    static const PString& TypeName();  // "nofogtex"

    using OneTextureMaterial::OneTextureMaterial;

    // A copy with this material's Material settings, sharing its texture.
    AutoReference<Material> CreateInstance() const override;
    bool Equals(const Material& other) const override;
    const PString& GetTypeName() const override { return TypeName(); }
    // Fog off (the display's mode kept), cull mode, stage 0 texture, blend
    // state unless the material keeps it, the texture-stage state.
    void SetDisplayState(Display& display) override;
    // Fog mode and blend state back, cull mode 1, stage 0 reset when the
    // material has a texture-stage state.
    void ClearDisplayState(Display& display) override;

private:
    int savedFogMode_ = 0;
};

}  // namespace Qub
