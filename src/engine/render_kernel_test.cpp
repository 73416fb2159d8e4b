/*
 * Checks which option strings start a kernel, and how the hint passed to a material decides the
 * vertex layout of the chunks it creates.
 */
#include "engine/render_kernel.h"

#include <gtest/gtest.h>

#include "engine/geometry_chunk.h"
#include "engine/null_material.h"
#include "engine/one_texture_material.h"
#include "engine/vertex.h"

namespace Qub {
namespace {

// The last case names a valid renderer and fails only because the kernel has no display.
TEST(RenderKernelTest, InitStartsTheRenderersOfThisPlatformOnly) {
    struct Case {
        const char* options;
        bool display;
        bool starts;
    } cases[] = {
        {"-NullRender -LogFile=/dev/null", true, true},
        {"-render=OpenGL -hidewindow", true, true},
        {"-render=Direct3D -hidewindow", true, false},
        {"-NullRender", false, false},
    };
    for (const Case& c : cases) {
        RenderKernel kernel(c.display);
        EXPECT_EQ(kernel.Init(OS("t", c.options), 0), c.starts) << c.options;
        EXPECT_EQ(kernel.IsInitialised(), c.starts) << c.options;
    }
}

TEST(RenderKernelTest, MaterialsMakeSkinnedChunksWhenTheHintAsks) {
    RenderKernel kernel;
    AutoReference<Material> material;
    ASSERT_EQ(kernel.GetMaterialManager().LoadMaterial(PString("x.m.onetex"), material), MaterialManager::kLoadOk);
    EXPECT_EQ(kernel.GetMaterialManager().LoadMaterial(PString("x.m.unknown"), material),
              MaterialManager::kLoadUnknownType);
    // Loaded again so that the chunks below don't depend on what the failed load left in material.
    ASSERT_EQ(kernel.GetMaterialManager().LoadMaterial(PString("x.m.onetex"), material), MaterialManager::kLoadOk);
    StandardChunkHint hint;
    hint.flagByte = StandardChunkHint::kSkinned;
    AutoReference<GeometryChunk> packed = material->CreateGeometryChunk(3, 1, 3, 0, Material::kTriangleList, &hint);
    // An item offset of zero or more means that the vertex layout has the item; a negative one
    // means that it is absent.
    EXPECT_GE(packed->GetItemOffset(kItemPackedWeights), 0);
    EXPECT_GE(packed->GetItemOffset(kItemPackedIndices), 0);
    // The skinned bit stays set; the added bit swaps packed weights for float ones.
    hint.flagByte |= StandardChunkHint::kFloatBoneWeights;
    AutoReference<GeometryChunk> floats = material->CreateGeometryChunk(3, 1, 3, 0, Material::kTriangleList, &hint);
    EXPECT_GE(floats->GetItemOffset(kItemWeight4), 0);
    EXPECT_LT(floats->GetItemOffset(kItemPackedWeights), 0);
    // Assigned afresh, which drops the float-weight bit. With software skinning the vertices carry
    // no packed indices, and the chunk's flag records the choice.
    hint.flagByte = StandardChunkHint::kSkinned | StandardChunkHint::kSoftwareSkinning;
    AutoReference<GeometryChunk> software = material->CreateGeometryChunk(3, 1, 3, 0, Material::kTriangleList, &hint);
    EXPECT_LT(software->GetItemOffset(kItemPackedIndices), 0);
    EXPECT_TRUE(software->GetFlags() & GeometryChunk::kSoftwareSkinned);
    ASSERT_NE(kernel.GetDisplay()->GetVertexType(kVertexTypePNTSkinned), nullptr);
    uint32_t colours[] = {0x11223344u};
    Display::ConvertColorArray(colours, 1);
    // The second and fourth bytes, 22 and 44, change places, while 11 and 33 stay where they are.
    EXPECT_EQ(colours[0], 0x11443322u);
}

}  // namespace
}  // namespace Qub
