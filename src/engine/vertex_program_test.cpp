/*
 * Checks the vertex program compiler, its one-vertex evaluation and the manager with a text small
 * enough to work out by hand. The evaluation tests go through RunProgram, which compiles one entry
 * of kText, sets the local that the text binds to dir and evaluates a single vertex. The refusal
 * test calls the compiler directly, and the manager test takes the same text through registration
 * and creation.
 */
#include "engine/vertex_program.h"

#include <gtest/gtest.h>

#include "engine/creation_faults.h"

namespace Qub {
namespace {

// Two programs over one body: "Plain" moves the position through mvp only,
// "Lit" also switches the Light section on.
const char* kText = R"(version 2.0
program Plain PNT
program Lit PNT Light
!!ARBvp1.0
ATTRIB P = vertex.position;
ATTRIB N = vertex.normal;
PARAM mvp[4] = { state.matrix.mvp };
PARAM dir = program.local[3];
PARAM half = 0.5;
TEMP t;
DP4 result.position.x, mvp[0], P;
DP4 result.position.y, mvp[1], P;
DP4 result.position.z, mvp[2], P;
DP4 result.position.w, mvp[3], P;
MOV result.color, half;
#if Light
DP3 t.x, -dir, N;   # a comment
RSQ t.y, t.x;
MOV result.color.primary.xy, t.yxzw;
#endif
END
)";

VertexProgram::Outputs RunProgram(const char* entry, const VertexProgram::Inputs& in, const VertexProgram::State& state,
                           const Vector4& dir = {}) {
    std::string layout, error;
    auto code = CompileVertexProgram(kText, entry, layout, error);
    EXPECT_TRUE(code) << error;
    VertexProgram program(PString(entry), PString(layout), 0, code);
    // Plain does not read dir, so its caller can leave the zero default.
    program.SetLocal(3, dir);
    return program.Run(in, state);
}

TEST(VertexProgram, StateMatricesTransformRowVectors) {
    VertexProgram::Inputs in;
    in.position = {1, 2, 3, 1};
    VertexProgram::State state;
    state.modelView = Matrix4::Translation(10, 0, 0);
    state.projection.m[0] = 2;  // x doubled
    VertexProgram::Outputs out = RunProgram("Plain", in, state);
    // The model-view matrix applies first: x is 1 + 10 = 11, then doubled to 22. The other order
    // would give 2 + 10 = 12.
    EXPECT_EQ(out.position, (Vector4{22, 2, 3, 1}));
    // The scalar half fills all four components, alpha included.
    EXPECT_EQ(out.primary, (Vector4{0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST(VertexProgram, SectionsNegationSwizzlesAndMasks) {
    VertexProgram::Inputs in;
    in.normal = {0, 0, 1, 0};
    // Without the negation t.x would be -4, and green would clamp to 0 instead of 1.
    VertexProgram::Outputs out = RunProgram("Lit", in, {}, {0, 0, -4, 0});
    // t.x = 4, t.y = 1/2; primary.xy = (t.y, t.x) clamped, z and w kept at 0.5.
    EXPECT_EQ(out.primary, (Vector4{0.5f, 1, 0.5f, 0.5f}));
}

TEST(VertexProgram, MalformedTextsAreRefusedWithAReason) {
    // In order: an entry the text does not declare, another version number, an undeclared operand,
    // RSQ of a whole vector, a write to a vertex input, an #if left open, and a body with no END.
    struct Case {
        const char* text;
        const char* entry;
    } cases[] = {
        {kText, "Missing"},
        {"version 1.0\nprogram A X\n!!ARBvp1.0\nEND\n", "A"},
        {"version 2.0\nprogram A X\n!!ARBvp1.0\nMOV result.color, nothing;\nEND\n", "A"},
        {"version 2.0\nprogram A X\n!!ARBvp1.0\nTEMP t;\nRSQ t, t;\nEND\n", "A"},
        {"version 2.0\nprogram A X\n!!ARBvp1.0\nTEMP t;\nMOV vertex.position, t;\nEND\n", "A"},
        {"version 2.0\nprogram A X\n!!ARBvp1.0\n#if A\nEND\n", "A"},
        {"version 2.0\nprogram A X\n!!ARBvp1.0\nTEMP t;\n", "A"},
    };
    for (const Case& c : cases) {
        // Fresh strings for each case, so a reason left by an earlier one cannot satisfy the
        // check.
        std::string layout, error;
        EXPECT_FALSE(CompileVertexProgram(c.text, c.entry, layout, error)) << c.text;
        EXPECT_FALSE(error.empty());
    }
}

TEST(VertexProgramManager, MakesProgramsFromRegisteredTextsAndCanBeMadeToFail) {
    CreationFaults faults;
    VertexProgramManager manager(faults);
    PString text("Text"), lit("Lit");
    EXPECT_FALSE(manager.CreateVertexProgram(nullptr, lit, 99, 0, lit, text));
    manager.RegisterBuiltInPrograms(text, kText);
    AutoReference<VertexProgram> a = manager.CreateVertexProgram(nullptr, lit, 99, 0, lit, text);
    AutoReference<VertexProgram> b = manager.CreateVertexProgram(nullptr, lit, 99, 0, lit, text);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a->Layout(), PString("PNT"));
    a->SetLocal(3, {1, 2, 3, 4});
    // Both programs came from one registered text, yet each keeps its own locals.
    EXPECT_EQ(b->GetLocal(3), (Vector4{}));
    faults.FailNext(Creation::kVertexProgram);
    EXPECT_FALSE(manager.CreateVertexProgram(nullptr, lit, 99, 0, lit, text));
    // Neither the unknown text nor the forced failure counts as made.
    EXPECT_EQ(manager.CreatedCount(), 2);
}

}  // namespace
}  // namespace Qub
