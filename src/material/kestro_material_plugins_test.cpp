/*
 * Exercises the material plug-ins through the material manager: which fallback type they name,
 * what they share between materials, and what they keep after a failed creation. Make goes the
 * normal way by type name, while Plugin fetches the plug-in itself so that a test can look at its
 * programs and states or call CreateMaterial directly. Failures are injected through the kernel's
 * Faults: FailNext takes the kind of object and the number of creations that still succeed before
 * one fails. Counts of live, created and registered objects then show whether anything was leaked,
 * rebuilt or reused.
 */
#include "material/kestro_bump_material_plugins.h"

#include "engine/one_texture_material.h"
#include "material/kestro_alpha_blend_cache.h"
#include "material/kestro_bump_material.h"
#include "material/kestro_gloss_rust_material_plugin.h"
#include "material/kestro_multi_pfx_material_plugin.h"
#include "material/kestro_one_tex_no_alpha_material.h"
#include "material/kestro_one_texture_plugins.h"
#include "material/material_test_support.h"

namespace Qub {
namespace {

class MaterialPluginTest : public MaterialTest {
protected:
    template <typename P>
    P* Plugin(const char* type) {
        auto* plugin = dynamic_cast<P*>(manager().FindPlugin(PString(type)));
        // An EXPECT, because a gtest ASSERT cannot be used in a function that returns a value. The
        // caller still receives the null pointer.
        EXPECT_NE(plugin, nullptr) << type;
        return plugin;
    }
    AutoReference<Material> Make(const char* type) { return Material::CreateInstance(PString(type), &manager()); }
};

// Each row first checks that a full display is accepted, so the later refusal can only come from
// the one thing taken away. The environment plug-in has two rows because losing either kind of
// program is enough to refuse.
TEST_F(MaterialPluginTest, EachPluginNamesAFallbackForADisplayThatCannotDrawIt) {
    struct Case {
        const char* type;
        int missingCapability;  // 0: two texture stages too few instead
        const char* fallback;
    } cases[] = {
        {"kbumptex", kCapPixelPrograms, "onetex"},
        {"kbumpgloss", kCapPixelPrograms, "kglossrust"},
        {"kbumpenv", kCapPixelPrograms, "konetexnoalpha"},
        {"kbumpenv", kCapVertexPrograms, "konetexnoalpha"},
        {"kglossrust", kCapStageConstantColour, "onetex"},
        {"kmpfx", 0, "onetex"},
    };
    for (const Case& c : cases) {
        CreationFaults faults;
        // A new display per row keeps a capability removed for one type from affecting the next.
        Display limited(faults);
        MaterialPlugin* plugin = manager().FindPlugin(PString(c.type));
        ASSERT_NE(plugin, nullptr) << c.type;
        PString fallback;
        EXPECT_TRUE(plugin->IsSupported(&limited, fallback)) << c.type;
        if (c.missingCapability) limited.SetCapability(c.missingCapability, false);
        else limited.SetTextureStageCount(1);
        EXPECT_FALSE(plugin->IsSupported(&limited, fallback)) << c.type;
        EXPECT_EQ(fallback, PString(c.fallback)) << c.type;
    }
}

// The first fallback is one step, kbumpgloss to kglossrust. With stage constant colour gone as
// well, kglossrust is refused in turn and the manager has to go on to the plain one-texture type.
TEST_F(MaterialPluginTest, TheManagerFollowsTheFallbacks) {
    display().SetCapability(kCapPixelPrograms, false);
    AutoReference<Material> material = manager().CreateMaterial(PString("kbumpgloss"));
    ASSERT_TRUE(material);
    EXPECT_EQ(material->GetTypeName(), PString("kglossrust"));
    display().SetCapability(kCapStageConstantColour, false);
    material = manager().CreateMaterial(PString("kbumpgloss"));
    ASSERT_TRUE(material);
    EXPECT_EQ(material->GetTypeName(), OneTextureMaterial::UNDECORATED_TYPE());
}

TEST_F(MaterialPluginTest, BumpMaterialsShareTheirPluginsProgramsAndCaches) {
    auto first = Make("kbumptex");
    VertexProgramManager& programs = *display().GetVertexProgramManager();
    TextureCombinerManager& combiners = *display().GetTextureCombinerManager();
    // Taken after the first material, so equal totals later mean the second one neither registered
    // nor created a program.
    int registered = programs.RegisterCalls() + combiners.RegisterCalls();
    int created = programs.CreatedCount() + combiners.CreatedCount();
    // Vertex programs and combiners together.
    EXPECT_EQ(created, 4);
    auto second = Make("kbumptex");
    auto* a = dynamic_cast<KestroBumpMaterial*>(first.Get());
    auto* b = dynamic_cast<KestroBumpMaterial*>(second.Get());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(programs.RegisterCalls() + combiners.RegisterCalls(), registered);
    EXPECT_EQ(programs.CreatedCount() + combiners.CreatedCount(), created);
    EXPECT_EQ(a->GetParallelVertexProgram(), b->GetParallelVertexProgram());
    EXPECT_EQ(a->GetSpotCombiner(), b->GetSpotCombiner());
    EXPECT_EQ(a->GetAlphaBlendCache(), b->GetAlphaBlendCache());
    EXPECT_EQ(a->GetParallelVertexProgram()->Name(), PString("KestroBump_ParallelLight"));
    EXPECT_EQ(a->GetSpotVertexProgram()->Name(), PString("KestroBump_SpotLight"));
    EXPECT_EQ(a->GetSpotCombiner()->Name(), PString("KestroBumpMat_ParallelLight"));
    EXPECT_EQ(first->GetPlugin(), manager().FindPlugin(PString("kbumptex")));
}

TEST_F(MaterialPluginTest, TheGlossPluginMakesEightProgramsInOrder) {
    ASSERT_TRUE(Make("kbumpgloss"));
    auto* plugin = Plugin<KestroBumpGlossMaterialPlugin>("kbumpgloss");
    std::vector<std::string> names;
    for (const auto& p : plugin->VertexPrograms()) names.emplace_back(p->Name().View());
    for (const auto& c : plugin->Combiners()) names.emplace_back(c->Name().View());
    // Compared as an ordered list, vertex programs before combiners. The last two names are equal,
    // so a set or a lookup by name would lose an entry.
    EXPECT_EQ(names, (std::vector<std::string>{"KestroBumpGloss_ParallelLight", "KestroBumpGloss_SpotLight",
                                               "KestroBump_ParallelLight", "KestroBump_SpotLight",
                                               "KestroBumpGlossMat_ParallelLight", "KestroBumpGlossMat_SpotLight",
                                               "KestroBumpRustMat_ParallelLight", "KestroBumpRustMat_ParallelLight"}));
}

// One combiner succeeds and the next fails. The plug-in must then drop what it had already made,
// vertex programs included, so that the next attempt starts from nothing; a half-filled list would
// look finished.
TEST_F(MaterialPluginTest, AProgramThatCannotBeMadeIsTriedAgainNextTime) {
    kernel_->Faults().FailNext(Creation::kTextureCombiner, 1);  // the spot combiner
    EXPECT_FALSE(Make("kbumpenv"));
    auto* plugin = Plugin<KestroBumpEnvMaterialPlugin>("kbumpenv");
    EXPECT_TRUE(plugin->VertexPrograms().empty());
    EXPECT_TRUE(plugin->Combiners().empty());
    int registered = display().GetVertexProgramManager()->RegisterCalls();
    AutoReference<Material> material = Make("kbumpenv");
    ASSERT_TRUE(material);
    // One more registration shows that the vertex program was requested again and not kept from
    // the failed attempt.
    EXPECT_EQ(display().GetVertexProgramManager()->RegisterCalls(), registered + 1);
}

TEST_F(MaterialPluginTest, WithoutAProgramManagerNoBumpMaterialIsMade) {
    display().SetCapability(kCapPixelPrograms, false);
    auto* plugin = Plugin<KestroBumpMaterialPlugin>("kbumptex");
    // Calls the plug-in directly, since going through the manager would give a fallback material
    // instead of the refusal tested here.
    EXPECT_FALSE(plugin->CreateMaterial(&manager(), kernel_.get()));
    EXPECT_TRUE(plugin->VertexPrograms().empty());
}

// The bump and gloss-rust plug-ins refuse a null kernel, while the other three still make a
// material. For kmpfx that material has no caches, as its plug-in returns before acquiring them.
TEST_F(MaterialPluginTest, WithoutAKernel) {
    EXPECT_FALSE(Plugin<KestroBumpMaterialPlugin>("kbumptex")->CreateMaterial(&manager(), nullptr));
    EXPECT_FALSE(Plugin<KestroGlossRustMaterialPlugin>("kglossrust")->CreateMaterial(&manager(), nullptr));
    AutoReference<Material> multi = Plugin<KestroMultiPFXMaterialPlugin>("kmpfx")->CreateMaterial(&manager(), nullptr);
    ASSERT_TRUE(multi);
    EXPECT_EQ(dynamic_cast<OneTextureMaterial&>(*multi).GetAlphaBlendCache(), nullptr);
    EXPECT_TRUE(Plugin<KestroOneTexNoAlphaMaterialPlugin>("konetexnoalpha")->CreateMaterial(&manager(), nullptr));
    EXPECT_TRUE(Plugin<KestroNoFogMaterialPlugin>("nofogtex")->CreateMaterial(&manager(), nullptr));
}

TEST_F(MaterialPluginTest, TheMultiEffectPluginMakesAFreshPairEachTime) {
    ASSERT_TRUE(Make("kmpfx"));
    auto* plugin = Plugin<KestroMultiPFXMaterialPlugin>("kmpfx");
    size_t live = display().LiveTextureStageStates();
    // The new pair is told by the creations it spends, not by its address:
    // the replaced pair's memory may well hold it.
    kernel_->Faults().FailNext(Creation::kTextureStageState, 2);
    ASSERT_TRUE(Make("kmpfx"));
    EXPECT_EQ(display().LiveTextureStageStates(), live);  // the replaced pair was released
    // The two permitted creations were used up by the previous call. This one releases the old
    // pair and then fails on its first state, which leaves two fewer live states.
    EXPECT_FALSE(Make("kmpfx"));
    EXPECT_EQ(display().LiveTextureStageStates(), live - 2);

    // Now the first state is made and the second fails. The first must be given back, so the live
    // count stays at live - 2 and slot 0 is null again.
    kernel_->Faults().FailNext(Creation::kTextureStageState, 1);
    EXPECT_FALSE(Make("kmpfx"));
    EXPECT_EQ(plugin->StageStates()[0], nullptr);
    EXPECT_EQ(display().LiveTextureStageStates(), live - 2);
}

TEST_F(MaterialPluginTest, GlossRustStatesAreMadeAllOrNone) {
    // Made beforehand so that this state is already in the live count and does not use up one of
    // the permitted creations.
    ASSERT_TRUE(Make("onetex"));  // the shared one-texture state
    size_t live = display().LiveTextureStageStates();
    kernel_->Faults().FailNext(Creation::kTextureStageState, 3);  // the base state, two of four, then a failure
    EXPECT_FALSE(Make("kglossrust"));
    auto* plugin = Plugin<KestroGlossRustMaterialPlugin>("kglossrust");
    EXPECT_EQ(plugin->StateCount(), 0);
    // Of the three states created before the failure, the two gloss-rust ones are released and the
    // base state stays, hence one more than before.
    EXPECT_EQ(display().LiveTextureStageStates(), live + 1);
    ASSERT_TRUE(Make("kglossrust"));
    EXPECT_EQ(plugin->StateCount(), 4);
    // The last state belongs to stage 1, matching the rust look's use of states 2 and 3 on stages
    // 0 and 1.
    EXPECT_EQ(plugin->States()[3]->stage, 1);
}

// Unlike kglossrust, this type treats its own stage state as optional: creation succeeds and the
// material carries a null state.
TEST_F(MaterialPluginTest, AOneTextureNoAlphaMaterialIsMadeEvenWithoutItsState) {
    kernel_->Faults().FailNext(Creation::kTextureStageState, 1);  // after the base state
    AutoReference<Material> material = Make("konetexnoalpha");
    ASSERT_TRUE(material);
    EXPECT_EQ(dynamic_cast<KestroOneTexNoAlphaMaterial&>(*material).GetTextureStageState(), nullptr);
}

TEST_F(MaterialPluginTest, TheRegisteredDepthSortedCacheIsTheOneMaterialsUse) {
    auto sorted = AutoReference<KestroAlphaBlendCache>::Adopt(new KestroAlphaBlendCache());
    // Has to be registered before the first material is made. A plug-in such as kmpfx keeps the
    // blend cache it first acquired and does not look again.
    kernel_->GetRenderingCacheManager().AddCache(sorted.Get());
    for (const char* type : {"kbumptex", "kglossrust", "kmpfx", "nofogtex"}) {
        AutoReference<Material> material = Make(type);
        ASSERT_TRUE(material) << type;
        EXPECT_EQ(dynamic_cast<OneTextureMaterial&>(*material).GetAlphaBlendCache(), sorted.Get()) << type;
    }
}

TEST_F(MaterialPluginTest, TheKernelTakesBackWhatThePluginsHeld) {
    // The returned materials are temporaries, gone at the end of each statement, so what remains
    // when the kernel goes is held by the plug-ins.
    ASSERT_TRUE(Make("kbumptex"));
    ASSERT_TRUE(Make("kglossrust"));
    ASSERT_TRUE(Make("kmpfx"));
    ASSERT_TRUE(Make("konetexnoalpha"));
    kernel_.reset();  // the plug-ins let go of their programs, caches and states
    kernel_ = std::make_unique<RenderKernel>();
    auto* bump = Plugin<KestroBumpMaterialPlugin>("kbumptex");
    ASSERT_NE(bump, nullptr);
    EXPECT_TRUE(bump->VertexPrograms().empty());
    EXPECT_EQ(Plugin<KestroGlossRustMaterialPlugin>("kglossrust")->StateCount(), 0);
    // A new material proves that the plug-in can build its programs again on the new kernel.
    EXPECT_TRUE(Make("kbumptex"));
}

}  // namespace
}  // namespace Qub
