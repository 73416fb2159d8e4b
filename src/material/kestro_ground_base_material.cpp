/*
 * Draws a single texture with its own depth-write and alpha-test settings on top of the
 * one-texture state. Bind and Unbind act on pass 0 alone and hand over to SetDisplayState and
 * ClearDisplayState, which share savedAlphaTest_ and so have to be called as a pair.
 */
#include "material/kestro_ground_base_material.h"

#include "engine/display.h"

namespace Qub {

const PString& KestroGroundBaseMaterial::TypeName() {
    static const PString type("groundbase");
    return type;
}

KestroGroundBaseMaterial::KestroGroundBaseMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                                                   AlphaBlendCache* alphaBlendCache)
    : OneTextureMaterial(manager, chunkCache, nullptr, alphaBlendCache) {}

AutoReference<Material> KestroGroundBaseMaterial::CreateInstance() const {
    AutoReference<Material> copy = Material::CreateInstance(TypeName(), GetMaterialManager());
    // The cast also covers a failed creation: on null or another type the settings are skipped and
    // the result is returned as it is.
    if (auto* ground = dynamic_cast<KestroGroundBaseMaterial*>(copy.Get())) {
        InitInstance(*this, *ground);
        ground->depthWrite_ = depthWrite_;
        ground->alphaTest_ = alphaTest_;
    }
    return copy;
}

bool KestroGroundBaseMaterial::Equals(const Material& other) const {
    auto* o = dynamic_cast<const KestroGroundBaseMaterial*>(&other);
    return o && depthWrite_ == o->depthWrite_ && alphaTest_ == o->alphaTest_ && OneTextureMaterial::Equals(other);
}

void KestroGroundBaseMaterial::Bind(Display& display, Viewport*, int pass) {
    if (pass == 0) SetDisplayState(display);
}

void KestroGroundBaseMaterial::Unbind(Display& display, Viewport*, int pass) {
    if (pass == 0) ClearDisplayState(display);
}

void KestroGroundBaseMaterial::SetDisplayState(Display& display) {
    OneTextureMaterial::SetDisplayState(display);
    // There is one saved value, so a second set before the clear would replace the display's own
    // mode with alphaTest_.
    savedAlphaTest_ = display.GetAlphaTestMode();
    display.SetAlphaTestMode(alphaTest_);
    display.SetDepthWriteMode(depthWrite_);
}

void KestroGroundBaseMaterial::ClearDisplayState(Display& display) {
    OneTextureMaterial::ClearDisplayState(display);
    display.SetAlphaTestMode(savedAlphaTest_);
    display.SetDepthWriteMode(true);
}

}  // namespace Qub
