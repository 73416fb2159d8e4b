/*
 * Draws a one-texture material with fog switched off. SetDisplayState keeps the fog mode it finds
 * in the material itself and ClearDisplayState reads it back, so the calls must come in pairs: a
 * second set before the clear would store the off mode and lose the caller's. The blend state is
 * saved and restored in the same way, unless the flags say to leave it alone.
 */
#include "material/kestro_no_fog_material.h"

#include "engine/display.h"

namespace Qub {

const PString& KestroNoFogMaterial::TypeName() {
    static const PString type("nofogtex");
    return type;
}

AutoReference<Material> KestroNoFogMaterial::CreateInstance() const {
    AutoReference<Material> copy = Material::CreateInstance(TypeName(), GetMaterialManager());
    // When the type name yields nothing or another class, the cast gives null and the result is
    // returned without these settings.
    if (auto* noFog = dynamic_cast<KestroNoFogMaterial*>(copy.Get())) {
        Material::InitInstance(*this, *noFog);
        noFog->texture_ = texture_;
    }
    return copy;
}

bool KestroNoFogMaterial::Equals(const Material& other) const {
    return dynamic_cast<const KestroNoFogMaterial*>(&other) && OneTextureMaterial::Equals(other);
}

void KestroNoFogMaterial::SetDisplayState(Display& display) {
    savedFogMode_ = display.GetFogMode();
    display.SetFogMode(kFogOff);
    display.SetCullMode(GetFlags() & kFlagTwoSided ? kCullNone : kCullBack);
    display.SetTexture(0, texture_.Get());
    // ClearDisplayState tests the same flag, so it must not change between the two calls, or a
    // restore would run without its save.
    if (!(GetFlags() & kFlagKeepBlendState)) {
        SaveBlendState(display);
        display.SetBlendFunction(GetSourceBlend(), GetDestBlend());
        display.SetAlphaBlendEnable(true);
    }
    if (GetTextureStageState()) display.ApplyTextureStageState(GetTextureStageState());
}

void KestroNoFogMaterial::ClearDisplayState(Display& display) {
    display.SetFogMode(savedFogMode_);
    // The cull mode is not saved: back-face culling is set whatever mode was there before.
    display.SetCullMode(kCullBack);
    if (!(GetFlags() & kFlagKeepBlendState)) RestoreBlendState(display);
    if (GetTextureStageState()) display.ResetTextureStage(0);
}

}  // namespace Qub
