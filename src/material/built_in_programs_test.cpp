/*
 * Checks the built-in bump texts by compiling them and evaluating single vertices and single
 * pixels against values worked out by hand. The vertex tests adjust inputs_, state_ or locals_ and
 * then call the fixture's Run, which compiles the program and loads the locals afresh. The
 * combiner tests compile a text, set its two light constants through Light, start from the Flat
 * inputs and change a few values to isolate one term. Directions travel as colours coded 0.5 + 0.5
 * v, so (0.5, 0.5, 1) means +z and 0.5 throughout means the zero vector.
 */
#include "material/built_in_programs.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/texture_combiner.h"
#include "engine/vertex_program.h"

namespace Qub {
namespace {

void ExpectNear(const Vector4& actual, const Vector4& expected) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], 1e-5f) << "component " << c;
}

void ExpectNear(const Colour& actual, const Colour& expected) {
    EXPECT_NEAR(actual.r, expected.r, 1e-5f);
    EXPECT_NEAR(actual.g, expected.g, 1e-5f);
    EXPECT_NEAR(actual.b, expected.b, 1e-5f);
    EXPECT_NEAR(actual.a, expected.a, 1e-5f);
}

class BumpVertexProgramTest : public ::testing::Test {
protected:
    VertexProgram::Outputs Run(const char* program) {
        std::string layout, error;
        auto code = CompileVertexProgram(FindBuiltInProgramText(PString("KestroBumpMaterial_Vtx")), program, layout,
                                         error);
        EXPECT_TRUE(code) << program << ": " << error;
        // The expectation above records a failure without stopping, so this return keeps a null
        // program from being run.
        if (!code) return {};
        EXPECT_EQ(layout, "PNTA");
        VertexProgram vp(PString(program), PString(layout), 99, code);
        // Set in list order, so a pair that a test appends for an index already present would win.
        for (const auto& [index, value] : locals_) vp.SetLocal(index, value);
        return vp.Run(inputs_, state_);
    }

    // A vertex at the origin facing +z with its tangent along +x.
    VertexProgram::Inputs inputs_ = [] {
        VertexProgram::Inputs in;
        in.normal = {0, 0, 1, 0};
        in.attrib[4] = {1, 0, 0, 0};
        in.texCoord[0] = {0.2f, 0.4f, 0, 1};
        return in;
    }();
    VertexProgram::State state_;
    std::vector<std::pair<int, Vector4>> locals_{{7, {0, 0, -1, 0}}, {13, {0, 0, 5, 1}}, {6, {0.8660254f, 0.01f, 0, 0}}};
};

TEST_F(BumpVertexProgramTest, EveryProgramOfTheTextCompiles) {
    for (const char* program : {"KestroBump_ParallelLight", "KestroBump_SpotLight", "KestroBumpGloss_ParallelLight",
                                "KestroBumpGloss_SpotLight", "KestroBumpEnv_ParallelLight", "KestroBumpEnv_SpotLight"}) {
        VertexProgram::Outputs out = Run(program);
        EXPECT_EQ(out.texCoord[0], inputs_.texCoord[0]) << program;
        // Units 0 and 1 both get the vertex's first coordinates unchanged, hence the exact
        // comparison.
        EXPECT_EQ(out.texCoord[1], inputs_.texCoord[0]) << program;
    }
}

TEST_F(BumpVertexProgramTest, AParallelLightAlongTheNormalLightsStraightOut) {
    VertexProgram::Outputs out = Run("KestroBump_ParallelLight");
    // The light travels along -z, so the vector towards it is (0, 0, 1) and codes to (0.5, 0.5,
    // 1). The half vector in coordinate set 2 comes out the same, which gives the full specular of
    // 1.
    ExpectNear(out.primary, {0.5f, 0.5f, 1, 0.5f});
    ExpectNear(out.texCoord[2], {0.5f, 0.5f, 1, 0.5f});
    ExpectNear(out.secondary, {1, 1, 1, 1});
}

TEST_F(BumpVertexProgramTest, ASpotLightWhoseConeMissesLeavesTheVertexUnlit) {
    // The light sits off to the side and shines along -z, so the direction from it to the vertex
    // is at right angles to its axis. The light vector then fades to zero, coded as 0.5.
    locals_.push_back({5, {10, 0, 0, 1}});
    VertexProgram::Outputs out = Run("KestroBump_SpotLight");
    ExpectNear(out.primary, {0.5f, 0.5f, 0.5f, 0.5f});
    ExpectNear(out.secondary, {0, 0, 0, 0});
}

TEST_F(BumpVertexProgramTest, ASpotLightInsideItsConeIsAttenuatedByDistance) {
    locals_.push_back({5, {0, 0, 10, 1}});  // 10 of a radius of 100: a = 0.99
    VertexProgram::Outputs out = Run("KestroBump_SpotLight");
    // The attenuation is 1 - (10 / 100)^2 = 0.99. It scales the light vector, so z codes to 0.5 +
    // 0.99 / 2 = 0.995.
    ExpectNear(out.primary, {0.5f, 0.5f, 0.995f, 0.5f});
    EXPECT_NEAR(out.secondary.x, std::pow(0.99f, 32.0f), 1e-5f);
}

TEST_F(BumpVertexProgramTest, FogIsTheEyeSpaceDistance) {
    inputs_.position = {5, 0, 0, 1};
    state_.modelView = Matrix4::Translation(0, 0, 12);
    // The eye-space position is (5, 0, 12), and the root of 25 + 144 is 13.
    EXPECT_NEAR(Run("KestroBump_ParallelLight").fog, 13, 1e-5f);
}

TEST_F(BumpVertexProgramTest, SphereMapCoordinatesComeFromTheEyeSpaceNormal) {
    inputs_.normal = {0, 1, 0, 0};
    // The normal's x of 0 lands on 0.51, while its y of 1 lands 0.49 lower, at 0.02.
    ExpectNear(Run("KestroBumpGloss_ParallelLight").texCoord[3], {0.51f, 0.02f, 0.5f, 1});
}

TEST_F(BumpVertexProgramTest, CubeMapCoordinatesAreTheReflectionThroughTextureMatrixOne) {
    inputs_.position = {0, 0, -2, 1};
    state_.texture[1].m = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    // The view ray (0, 0, -1) reflects off the +z normal as (0, 0, 1). As a row vector that picks
    // the matrix's third row, (0, -1, 0); a transposed multiply would give (0, 1, 0) instead.
    ExpectNear(Run("KestroBumpEnv_SpotLight").texCoord[3], {0, -1, 0, 1});
}

// The position of a constant in the list is the index it is expected to have in the compiled text.
struct Registers {
    const char* name;
    std::vector<std::pair<const char*, Colour>> constants;
};

class BumpCombinerTest : public ::testing::Test {
protected:
    static AutoReference<TextureCombiner> Compile(const char* name) {
        std::string error;
        auto code = CompileTextureCombiner(FindBuiltInProgramText(PString(name)), error);
        EXPECT_TRUE(code) << name << ": " << error;
        // A failed compile gives a null reference, which the caller must test before use.
        return code ? AutoReference<TextureCombiner>::Adopt(new TextureCombiner(PString(name), code))
                    : AutoReference<TextureCombiner>();
    }
    // A flat bump map, the light and half vector straight out.
    static TextureCombiner::Inputs Flat(Colour base) {
        TextureCombiner::Inputs in;
        in.texture[0] = base;
        in.texture[1] = {0.5f, 0.5f, 1, 0.5f};
        in.texCoord[2] = {0.5f, 0.5f, 1, 1};
        in.primary = {0.5f, 0.5f, 1, 1};
        in.secondary = {0.2f, 0.2f, 0.2f, 1};
        in.texture[3] = {0.1f, 0.7f, 0.3f, 0};
        return in;
    }
    // With the light straight out this gives d = 0.5 + 0.1 = 0.6, so the lit base is 2 x 0.6 = 1.2
    // times the texture, the factor behind the expected values below.
    static void Light(TextureCombiner& combiner) {
        combiner.SetConstant(0, {0.5f, 0.5f, 0.5f, 1});
        combiner.SetConstant(1, {0.1f, 0.1f, 0.1f, 1});
    }
};

TEST_F(BumpCombinerTest, EachTextDeclaresItsRegistersWithTheirDefaults) {
    const Colour none{0, 0, 0, 1}, blue{0, 0, 1, 1}, specular{0.9f, 0.9f, 0.9f, 0.75f};
    const Registers table[] = {
        {"KestroBumpMat_ParallelLight", {{"LightDiff", none}, {"LightAmb", none}, {"Specular", specular}}},
        {"KestroBumpEnvMat_ParallelLight", {{"LightDiff", none}, {"LightAmb", none}, {"Specular", specular}}},
        {"KestroBumpEnvMat_SpotLight", {{"LightDiff", none}, {"LightAmb", none}, {"Specular", specular}}},
        {"KestroBumpGlossMat_ParallelLight",
         {{"LightDiff", none}, {"LightAmb", none}, {"Lerp", blue}, {"Specular", specular}}},
        {"KestroBumpGlossMat_SpotLight",
         {{"LightDiff", none}, {"LightAmb", none}, {"Lerp", blue}, {"Specular", specular}}},
        {"KestroBumpRustMat_ParallelLight",
         {{"LightDiff", none}, {"LightAmb", none}, {"RustColor", blue}, {"Specular", specular}}},
    };
    for (const Registers& r : table) {
        auto combiner = Compile(r.name);
        ASSERT_TRUE(combiner);
        for (size_t i = 0; i < r.constants.size(); ++i) {
            EXPECT_EQ(combiner->FindConstant(PString(r.constants[i].first)), static_cast<int>(i)) << r.name;
            EXPECT_EQ(combiner->GetConstant(static_cast<int>(i)), r.constants[i].second) << r.name;
        }
    }
}

TEST_F(BumpCombinerTest, BumpUsesTheVertexSpecularWhereTheNormalFacesOut) {
    auto combiner = Compile("KestroBumpMat_ParallelLight");
    // For red: 1.2 x 0.5 = 0.6, plus 0.2 x 0.9 x 0.5 = 0.09 of specular, makes 0.69. Alpha is the
    // base's own.
    Light(*combiner);
    // d = 0.6; c = 2 d t0; s = the vertex specular 0.2, times Specular x gloss.
    ExpectNear(combiner->Run(Flat({0.5f, 0.25f, 0.5f, 0.8f})), {0.69f, 0.39f, 0.69f, 0.8f});
}

TEST_F(BumpCombinerTest, BumpUsesThePixelSpecularWhereTheNormalTurnsAway) {
    auto combiner = Compile("KestroBumpMat_ParallelLight");
    Light(*combiner);
    TextureCombiner::Inputs in = Flat({0.5f, 0.5f, 0.5f, 1});
    in.texture[1] = {1, 0.5f, 0.5f, 1};  // n along +x
    in.texCoord[2] = {1, 0.5f, 0.5f, 1};  // h along +x: full per-pixel specular
    // nl = 0: only the ambient lights it (c = 0.1); s = 1 times Specular.
    ExpectNear(combiner->Run(in), {1, 1, 1, 1});
    // The first sum, 0.1 + 0.9, lands just on 1, where clamping could hide an error; 0.1 + 0.5 =
    // 0.6 shows the sum itself.
    combiner->SetConstant(2, {0.5f, 0.5f, 0.5f, 0.75f});
    ExpectNear(combiner->Run(in), {0.6f, 0.6f, 0.6f, 1});
}

TEST_F(BumpCombinerTest, GlossBlendsTowardsTheGlossTextureByItsStrength) {
    auto combiner = Compile("KestroBumpGlossMat_ParallelLight");
    Light(*combiner);
    TextureCombiner::Inputs in = Flat({0.5f, 0.5f, 0.5f, 1});
    // In this text index 2 is Lerp and Specular sits at 3, whereas the plain bump text has
    // Specular at 2.
    combiner->SetConstant(3, {0, 0, 0, 0.75f});  // no specular
    combiner->SetConstant(2, {0, 0, 0, 0});
    ExpectNear(combiner->Run(in), {0.6f, 0.6f, 0.6f, 1});  // 2 d t0
    combiner->SetConstant(2, {1, 1, 1, 1});
    ExpectNear(combiner->Run(in), {0.1f, 0.7f, 0.3f, 1});  // the gloss colour
}

TEST_F(BumpCombinerTest, RustTurnsTheBaseTowardsTheRustColourAndDropsTheSpecular) {
    auto combiner = Compile("KestroBumpRustMat_ParallelLight");
    Light(*combiner);
    combiner->SetConstant(2, {0.5f, 0.25f, 0, 1});
    TextureCombiner::Inputs in = Flat({0.9f, 0.9f, 0.9f, 0});  // no alpha: fully rusted
    // The rust colour replaces the base before lighting: 1.2 x 0.5 = 0.6 and 1.2 x 0.25 = 0.3.
    ExpectNear(combiner->Run(in), {0.6f, 0.3f, 0, 1});
    in.texture[0].a = 1;  // no rust: 2 d t0 plus the specular
    // The lit base alone is 1.2 x 0.9 = 1.08, so the result clamps to 1 even before the specular.
    ExpectNear(combiner->Run(in), {1, 1, 1, 1});
}

TEST_F(BumpCombinerTest, EnvironmentShowsTheCubeWhereTheBaseAlphaIsFull) {
    auto combiner = Compile("KestroBumpEnvMat_ParallelLight");
    Light(*combiner);
    combiner->SetConstant(2, {0, 0, 0, 0.75f});  // no specular
    TextureCombiner::Inputs in = Flat({0.5f, 0.5f, 0.5f, 1});
    ExpectNear(combiner->Run(in), {0.1f, 0.7f, 0.3f, 1});
    in.texture[0].a = 0;
    // With no base alpha the cube colour vanishes and 1.2 x 0.5 = 0.6 remains.
    ExpectNear(combiner->Run(in), {0.6f, 0.6f, 0.6f, 1});
    // The spot pass has no cube: 2 d t0, plus s = 0.25 (half per-vertex,
    // half per-pixel where k is 0.875) times Specular.
    auto spot = Compile("KestroBumpEnvMat_SpotLight");
    Light(*spot);
    // With the vertex specular at zero, the per-pixel half is all that is left: 0.6 + 0.25 x 0.9 =
    // 0.825.
    in.secondary = {0, 0, 0, 1};
    ExpectNear(spot->Run(in), {0.825f, 0.825f, 0.825f, 1});
}

}  // namespace
}  // namespace Qub
