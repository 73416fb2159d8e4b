// The ground-base material (type "groundbase"): a one-texture material that
// draws with depth writes on and without the alpha test, and binds its
// display state for pass 0 only. No plug-in registers the type; the
// one-texture-no-alpha material derives from it.
#pragma once

#include "engine/one_texture_material.h"

namespace Qub {

class KestroGroundBaseMaterial : public OneTextureMaterial {
public:
    static const PString& TypeName();  // "groundbase"

    KestroGroundBaseMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache,
                             AlphaBlendCache* alphaBlendCache);

    AutoReference<Material> CreateInstance() const override;
    // Also equal depth-write and alpha-test settings.
    bool Equals(const Material& other) const override;
    const PString& GetTypeName() const override { return TypeName(); }
    void Bind(Display& display, Viewport* viewport, int pass) override;
    void Unbind(Display& display, Viewport* viewport, int pass) override;
    // The one-texture state, then the alpha test and depth writes as set
    // (the display's alpha test remembered); Clear puts the alpha test back
    // and turns depth writes on.
    void SetDisplayState(Display& display) override;
    void ClearDisplayState(Display& display) override;

    bool GetDepthWrite() const { return depthWrite_; }
    bool GetAlphaTest() const { return alphaTest_; }

protected:
    bool depthWrite_ = true;
    bool alphaTest_ = false;

private:
    bool savedAlphaTest_ = true;
};

}  // namespace Qub
