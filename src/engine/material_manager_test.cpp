/*
 * Exercises material creation and texture loading through a RenderKernel made anew for each test
 * that needs one. The first tests cover name splitting, the built-in types, cache sharing and the
 * fallback without a display. The TextureManagerTest fixture gives each test its own temporary
 * folder, mapped to the name "textest" that database_ uses, with Body.texture in it. SetUp makes
 * the mapping before a test body loads anything, and TearDown undoes it before deleting the
 * folder.
 */
#include "engine/material_manager.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/file.h"
#include "engine/null_material.h"
#include "engine/one_texture_material.h"
#include "engine/reflective_material.h"
#include "engine/render_kernel.h"
#include "engine/resource_database.h"
#include "engine/resource_system.h"

namespace Qub {
namespace {

namespace fs = std::filesystem;

TEST(MaterialManager, SplitsDecoratedNames) {
    struct Case {
        const char* decorated;
        bool split;
        const char* name;
        const char* type;
    } cases[] = {
        {"KestroDummyLoad.m.kbumptex", true, "KestroDummyLoad", "kbumptex"},
        {"a.m.b.m.onetex", true, "a.m.b", "onetex"},
        {".m.notex", true, "", "notex"},
        {"body", false, "", ""},
        {"body.m.", false, "", ""},
    };
    for (const Case& c : cases) {
        // New strings for each case, so the refused names also show that a failed split writes to
        // neither output.
        PString name, type;
        EXPECT_EQ(MaterialManager::SplitDecoratedMaterialName(PString(c.decorated), name, type), c.split) << c.decorated;
        EXPECT_EQ(name, PString(c.name)) << c.decorated;
        EXPECT_EQ(type, PString(c.type)) << c.decorated;
    }
}

TEST(MaterialManager, LoadsTheEngineTypesByDecoratedName) {
    RenderKernel kernel;
    MaterialManager& manager = kernel.GetMaterialManager();
    for (const char* type : {"onetex", "notex", "gloss", "reflect", "null"}) {
        AutoReference<Material> material;
        PString name = PString("KestroDummyLoad.m.") + type;
        ASSERT_EQ(manager.LoadMaterial(name, material), MaterialManager::kLoadOk) << type;
        EXPECT_EQ(material->GetTypeName(), PString(type));
        EXPECT_EQ(material->GetRequestName(), name);
        // The material must be tied to the very plug-in the manager finds for the type, not just
        // report the right type name.
        EXPECT_EQ(material->GetPlugin(), manager.FindPlugin(PString(type)));
    }
    AutoReference<Material> material;
    // No plug-in is registered for this type here, so the load must report that and leave the
    // reference null.
    EXPECT_EQ(manager.LoadMaterial(PString("KestroDummyLoad.m.kbumpcoltex"), material),
              MaterialManager::kLoadUnknownType);
    EXPECT_FALSE(material);
    ASSERT_EQ(manager.LoadMaterial(PString("plain"), material), MaterialManager::kLoadOk);
    EXPECT_EQ(material->GetTypeName(), OneTextureMaterial::UNDECORATED_TYPE());
}

// The two materials come from different plug-ins, "onetex" and "gloss", so equal cache pointers
// show that sharing goes through the kernel and not through one plug-in.
TEST(MaterialManager, OneTextureMaterialsShareTheKernelsCaches) {
    RenderKernel kernel;
    AutoReference<Material> a = kernel.GetMaterialManager().CreateMaterial(PString("onetex"));
    AutoReference<Material> b = kernel.GetMaterialManager().CreateMaterial(PString("gloss"));
    auto* one = dynamic_cast<OneTextureMaterial*>(a.Get());
    auto* two = dynamic_cast<OneTextureMaterial*>(b.Get());
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->GetAlphaBlendCache(), two->GetAlphaBlendCache());
    EXPECT_EQ(kernel.GetRenderingCacheManager().FindCache(AlphaBlendCache::AlphaBlendCacheID()),
              one->GetAlphaBlendCache());
    // One chunk cache, one alpha mask cache and one alpha blend cache; a second set made for the
    // second plug-in would raise the count.
    EXPECT_EQ(kernel.GetRenderingCacheManager().CacheCount(), 3u);
}

// With no display the one-texture plug-in does not support drawing, and CreateMaterial follows its
// fallback to the null type instead of returning null.
TEST(MaterialManager, WithoutADisplayOneTextureTypesFallBackToTheNullMaterial) {
    RenderKernel kernel(false);
    AutoReference<Material> material = kernel.GetMaterialManager().CreateMaterial(PString("onetex"));
    ASSERT_TRUE(material);
    EXPECT_EQ(material->GetTypeName(), NullMaterial::TypeName());
}

class TextureManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so folder_ holds the real path once
        // the next line has run.
        folder_ = (fs::temp_directory_path() / "kestro_textures_XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder_.data()), nullptr);
        File::Subst("textest", folder_, false);
        // One byte is enough content, as these tests look at finding, sharing and refusing files
        // and not at pixels.
        std::ofstream(fs::path(folder_) / "Body.texture") << "x";
    }
    void TearDown() override {
        File::Subst("textest", "", false);
        fs::remove_all(folder_);
    }

    std::string folder_;
    ResourceDatabase database_{PString("textest")};
    RenderKernel kernel_;
};

// The two names differ only in case and the file is called Body.texture, so the test covers both
// the lookup that ignores case and the sharing of one object.
TEST_F(TextureManagerTest, LoadsOneTexturePerFile) {
    TextureManager& textures = kernel_.GetTextureManager();
    AutoReference<Texture> a = textures.LoadTexture(&database_, PString("body.texture"));
    AutoReference<Texture> b = textures.LoadTexture(&database_, PString("Body.texture"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_TRUE(a->IsLoaded());
}

TEST_F(TextureManagerTest, RefusesMissingAndEscapingNames) {
    TextureManager& textures = kernel_.GetTextureManager();
    // The folder must exist for "sub/../Body.texture" to lead to a real file; its refusal then
    // comes from the ".." and not from a missing file.
    fs::create_directories(fs::path(folder_) / "sub");
    std::ofstream(fs::path(folder_) / "sub" / "x.texture") << "x";
    for (const char* name : {"", "missing.texture", "/etc/passwd", "sub/../Body.texture", "../x.texture"})
        EXPECT_FALSE(textures.LoadTexture(&database_, PString(name))) << name;
    EXPECT_FALSE(textures.LoadTexture(nullptr, PString("Body.texture")));
    // Shows that subfolders as such are allowed, so the refusals above are not caused by the
    // slash.
    EXPECT_TRUE(textures.LoadTexture(&database_, PString("sub/x.texture")));
    // Body.texture exists but has not been loaded in this test, so the call has to create a
    // texture and meets the planned failure.
    kernel_.Faults().FailNext(Creation::kTexture);
    EXPECT_FALSE(textures.LoadTexture(&database_, PString("Body.texture")));
}

// A texture kept only by the manager is looked for on disk again after the
// resource system's dump; one still held stays as it is.
TEST_F(TextureManagerTest, TheDumpForgetsTexturesNobodyHolds) {
    TextureManager& textures = kernel_.GetTextureManager();
    std::ofstream(fs::path(folder_) / "held.texture") << "x";
    AutoReference<Texture> held = textures.LoadTexture(&database_, PString("held.texture"));
    // The returned reference dies at the end of the statement, leaving the manager as the only
    // holder, unlike held above.
    ASSERT_TRUE(textures.LoadTexture(&database_, PString("body.texture")));
    fs::remove(fs::path(folder_) / "Body.texture");
    fs::remove(fs::path(folder_) / "held.texture");
    // The file is already gone, so this success can only come from the texture the manager kept.
    EXPECT_TRUE(textures.LoadTexture(&database_, PString("body.texture")));
    ResourceSystem().DumpUnusedResourcesFromCache();
    EXPECT_FALSE(textures.LoadTexture(&database_, PString("body.texture")));
    // Its file is gone too, yet the same object comes back because the test still holds it across
    // the dump.
    EXPECT_EQ(textures.LoadTexture(&database_, PString("held.texture")).Get(), held.Get());
}

}  // namespace
}  // namespace Qub
