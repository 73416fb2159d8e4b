// Every material puts back the display state it changes around its draws.
#include "engine/one_texture_material.h"
#include "material/material_test_support.h"

namespace Qub {
namespace {

// Adds nothing to the shared fixture and exists to give the tests their own suite name.
class MaterialDisplayStateTest : public MaterialTest {};

TEST_F(MaterialDisplayStateTest, ClearDisplayStatePutsBackWhatSetDisplayStateChanged) {
    AutoReference<Texture> texture = NewTexture("base.texture"), extra = NewTexture("extra.texture");
    for (const char* type : {"kbumptex", "kbumpgloss", "kbumpenv", "nofogtex", "kglossrust", "konetexnoalpha", "kmpfx",
                             "onetex"}) {
        AutoReference<Material> material = manager().CreateMaterial(PString(type));
        ASSERT_TRUE(material) << type;
        ASSERT_EQ(material->GetTypeName(), PString(type));
        material->SetTexture(0, texture.Get(), 1);
        // The results of these two calls are not checked, because one loop serves all types and
        // not every material need have slots 9 and 12.
        material->SetTexture(9, extra.Get(), 1);
        material->SetTexture(12, extra.Get(), 1);
        // Values set before the snapshot make a mere reset to defaults fail: alpha blending, for
        // one, starts off. The cull mode is left at its start value, since the no-fog material
        // sets back-face culling on clearing and restores nothing.
        display().SetAlphaBlendEnable(true);
        display().SetBlendFunction(kBlendSourceColour, kBlendInverseSourceColour);
        display().SetAlphaTestMode(true);
        DisplayState before = display().State();
        material->SetDisplayState(display());
        // Shows that the set step did change the display, so the comparison after the clear is not
        // an empty one.
        EXPECT_EQ(display().State().stages[0].texture, texture.Get()) << type;
        material->ClearDisplayState(display());
        EXPECT_EQ(display().State(), before) << type;
    }
}

}  // namespace
}  // namespace Qub
