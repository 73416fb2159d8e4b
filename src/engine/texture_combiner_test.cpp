/*
 * Compiles short combiner texts and checks either the pixel colour they evaluate to or that they
 * are refused. The first two tests go through Compile, which wraps the compiled code in a combiner
 * that Run can evaluate. The last test takes the manager's path, where a text has to be registered
 * before a creation can succeed.
 */
#include "engine/texture_combiner.h"

#include <gtest/gtest.h>

#include "engine/creation_faults.h"

namespace Qub {
namespace {

// Puts header between the version line and the ps.1.1 line, where constants are declared. A text
// that does not compile records a failure and gives a null reference, so callers assert on the
// result before using it.
AutoReference<TextureCombiner> Compile(const std::string& body, const std::string& header = "") {
    std::string error;
    auto code = CompileTextureCombiner("version 1.1\n" + header + "ps.1.1\n" + body, error);
    EXPECT_TRUE(code) << error;
    if (!code) return {};
    return AutoReference<TextureCombiner>::Adopt(new TextureCombiner(PString("Test"), code));
}

TEST(TextureCombiner, SourceAndResultModifiers) {
    struct Case {
        const char* body;
        Colour expected;
    } cases[] = {
        {"mov r0, v0", {0.25f, 0.5f, 0.75f, 1}},
        {"mov r0, 1-v0", {0.75f, 0.5f, 0.25f, 0}},
        {"mov_sat r0, v0_bx2", {0, 0, 0.5f, 1}},
        {"mov r0, v0.b", {0.75f, 0.75f, 0.75f, 0.75f}},
        {"sub_x4_sat r0, v0, c0", {0, 0, 1, 1}},
        {"dp3 r0, v0, c0", {0.75f, 0.75f, 0.75f, 0.75f}},
        {"lrp r0, c0, v0, v1", {0.625f, 0.75f, 0.875f, 1}},
        {"mov r0, v0\nmov r0.a, c0.a", {0.25f, 0.5f, 0.75f, 0.5f}},
        {"texcoord t2\nmov r0, t2", {1, 0.5f, 0, 1}},
        {"tex t1\nmul r0, t1, v1  ; comment", {0.5f, 0.5f, 0.5f, 1}},
    };
    // With c0 at 0.5 throughout, sub_x4_sat gives (0.25 - 0.5) * 4 = -1, clamped to 0, in red and
    // (0.75 - 0.5) * 4 = 1 in blue. The lrp red is 0.5 * 0.25 + 0.5 * 1 = 0.625.
    TextureCombiner::Inputs in;
    in.primary = {0.25f, 0.5f, 0.75f, 1};
    in.secondary = {1, 1, 1, 1};
    // Out-of-range coordinates show the clamp: 3 becomes 1 and -1 becomes 0. The expected alpha is
    // 1 although the fourth coordinate is 0.
    in.texCoord[2] = {3, 0.5f, -1, 0};
    in.texture[1] = {0.5f, 0.5f, 0.5f, 1};
    for (const Case& c : cases) {
        auto combiner = Compile(c.body, "constant 0 Half 0.5 0.5 0.5 0.5\n");
        ASSERT_TRUE(combiner);
        EXPECT_EQ(combiner->Run(in), c.expected) << c.body;
    }
}

TEST(TextureCombiner, ConstantsHaveNamesDefaultsAndAreKeptPerCombiner) {
    auto a = Compile("mov r0, c2", "constant 2 Specular 0.9 0.9 0.9 0.75\n");
    auto b = Compile("mov r0, c2", "constant 2 Specular 0.9 0.9 0.9 0.75\n");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->FindConstant(PString("Specular")), 2);
    EXPECT_EQ(a->FindConstant(PString("Lerp")), -1);
    a->SetConstant(2, {0, 0, 0, 1});
    EXPECT_EQ(a->Run({}), (Colour{0, 0, 0, 1}));
    EXPECT_EQ(b->Run({}), (Colour{0.9f, 0.9f, 0.9f, 0.75f}));
}

TEST(TextureCombiner, MalformedTextsAreRefused) {
    // In order: a wrong version, a register above 7, an unknown instruction, an operand too many,
    // a write to a constant, an unsupported mask and no ps.1.1 line.
    for (const char* text : {"version 1.0\nps.1.1\n", "version 1.1\nconstant 9 X 0 0 0 0\nps.1.1\n",
                             "version 1.1\nps.1.1\nfoo r0, v0\n", "version 1.1\nps.1.1\nmov r0, v0, v1\n",
                             "version 1.1\nps.1.1\nmov c0, v0\n", "version 1.1\nps.1.1\nmov r0.xy, v0\n",
                             "version 1.1\nconstant 0 A 0 0 0 0\n"}) {
        std::string error;
        EXPECT_FALSE(CompileTextureCombiner(text, error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

TEST(TextureCombinerManager, EachCreationIsANewCombiner) {
    CreationFaults faults;
    TextureCombinerManager manager(faults);
    PString name("C");
    EXPECT_FALSE(manager.CreateTextureCombiner(nullptr, name, 0));
    manager.RegisterBuiltInPrograms(name, "version 1.1\nps.1.1\nmov r0, v0\n");
    auto a = manager.CreateTextureCombiner(nullptr, name, 0);
    auto b = manager.CreateTextureCombiner(nullptr, name, 0);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.Get(), b.Get());
    faults.FailNext(Creation::kTextureCombiner);
    EXPECT_FALSE(manager.CreateTextureCombiner(nullptr, name, 0));
}

}  // namespace
}  // namespace Qub
