/*
 * Runs whole script sources through parsing and semantic analysis and checks what comes out: the
 * error count, the exact log text or the shape of the annotated tree. Analyse handles one source
 * and keeps its unit, so that Root and Body can look at the tree afterwards, while Messages hands
 * over the log and empties it. The symbol table lives on between calls of Analyse, which is how a
 * source sees the classes of an include analysed before it; calling SetUp again gives an empty
 * table. Tests driven by a list of cases do so for each case.
 */
#include "scriptc/semantic.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "scriptc/compile_log.h"
#include "scriptc/compile_unit.h"
#include "scriptc/parse_text.h"
#include "scriptc/symbol_table.h"
#include "scriptc/types.h"

namespace GSCompiler {
namespace {

// Analyses sources as a build would: each include first, in declaration mode.
class SemanticTest : public ::testing::Test {
protected:
    void SetUp() override { table.Init(); }

    // Returns the error count of the analysis. Two calls on one table need different names: the
    // file itself is declared as a symbol, and a second one with the same lower-case name at level
    // 0 is refused, which fails the EXPECT_TRUE below.
    int32_t Analyse(const std::string& source, bool included = false, const char* name = "main.gs") {
        CompileUnit& unit = units.emplace_back();
        unit.Init(nullptr, &log);
        unit.SetFileName(name);
        EXPECT_EQ(ParseText(unit, source.data(), source.size()), 0) << source;
        GSDependentSymbol* file = table.NewDependentSymbol(name);
        EXPECT_TRUE(table.Declare(nullptr, file, false));
        // Classes created from here on take this symbol as their file, and an error in their bases
        // is reported under its name even when a later source brings it to light.
        table.currentDependent = file;
        // Reference numbers of classes and functions start from zero for each source, whatever an
        // include before it has numbered.
        table.ResetReferences();
        // EXPECT_EQ lets the call go on after a failed parse, so errors counted until now are
        // dropped and the result covers the analysis alone.
        unit.errors = 0;
        return AnalyseUnit(unit, table, included);
    }
    // The messages logged so far, one per line, and forgets them.
    std::string Messages() {
        std::string s;
        for (size_t i = 0; i < log.Count(); ++i) s += std::string(log.Message(i)) + "\n";
        log.Print("", true);
        return s;
    }
    ParseNode* Root() { return units.back().root; }
    // The statements of the body of the last function of the last class.
    ParseNode* Body() {
        ParseNode* cls = LastInList(Root());
        ParseNode* body = nullptr;
        // Child 2 of a class node heads its member list. Child 3 of a function node is its block,
        // and child 0 of that block is the first statement, so an empty body gives null, as does a
        // class without functions.
        for (ParseNode* m = cls->child[2]; m; m = m->next)
            if (m->Is(NODE_DECL, DECL_FUNCTION)) body = m->child[3]->child[0];
        return body;
    }
    // Asks for level zero, so a local of the same name is passed over. The class must exist and
    // the name must belong to a variable, as neither the look-up nor the casts are checked.
    GSVariableSymbol* Define(const char* cls, const char* name) {
        auto* c = static_cast<GSClassSymbol*>(table.FindGlobal(cls));
        return static_cast<GSVariableSymbol*>(c->FindMember(name, true));
    }

    GSSymbolTable table;
    CompileLog log;
    // A deque keeps its elements in place while it grows at the end, so trees of earlier sources
    // stay valid. Being declared last, the units are destroyed before the log they were given.
    std::deque<CompileUnit> units;
};

// A source that must fail and the text it must log. The comparison is character for character,
// down to which messages end in a full stop and which do not.
struct MessageCase {
    const char* source;
    const char* messages;  // without the closing count line
};

// One bad statement does not stop the analysis: two wrong returns, two wrong on statements or two
// wrong conditions in a source give a message each, in source order.
TEST_F(SemanticTest, StatementChecks) {
    // Several sources mix legal and illegal forms, so a missing message is as telling as a present
    // one. Case 1+2 is a constant integer and passes, while case true is a bool and is reported.
    // Of three declarations of x the second is refused, but the third sits in an inner block and
    // is a new variable. A function whose if and else both return a value is still reported,
    // because a return inside a branch does not count as the closing one.
    const MessageCase cases[] = {
        {"class C { void f(int x) { switch (x) { case 1: break; } } };",
         "main.gs(1) : switch statement without default, line 1.\n"},
        {"class C { void f(int x) { switch (x) { default: { case 1: ; } } } };",
         "main.gs(1) : switch statement without case, line 1.\n"},
        {"class C { void f(float x) { switch (x) { case 1: ; default: ; } } };",
         "main.gs(1) : switch expression not integral, line 1.\n"},
        {"class C { void f(int x) { switch (x) { case 1+2: ; case true: ; default: ; } } };",
         "main.gs(1) : case expression not constant or integral, line 1.\n"},
        {"class C { void f(int x) { switch (x) { case 1: ; default: ; default: ; } } };",
         "main.gs(1) : switch already has default, line 1.\n"},
        {"class C { void f(int x) { while (x) x = 0; break; } };", "main.gs(1) : illegal break, line 1.\n"},
        {"class C { void f(int x) { switch (x) { case 1: continue; default: ; } } };",
         "main.gs(1) : illegal continue, line 1.\n"},
        {"class C { void f() { case 1: ; } };", "main.gs(1) : illegal case, line 1.\n"},
        {"class C { int f(int x) { if (x) return 1; else return 2; } };",
         "main.gs(1) : expecting return type of int, line 1.\n"},
        {"class C { void f() { int x; int x; { int x; } } };",
         "main.gs(1) : Variable x already declared in this scope, line 1.\n"},
        {"class C { void f() { return 1; } int g() { return; } };",
         "main.gs(1) : return type mismatch, expecting void, line 1.\n"
         "main.gs(1) : return type mismatch, expecting int, line 1.\n"},
        {"class C { void f() { wait() { } } };", "main.gs(1) : wait statement must have at least 1 on statement, line 1.\n"},
        {"class C { void f(int i) { wait() { on \"a\", 2 : ; on \"b\", \"c\", i : ; } } };",
         "main.gs(1) : on statement requires string constant for major and minor message types, line 1\n"
         "main.gs(1) : on statement requires object type for third parameter, line 1\n"},
        {"class C { void g() {} void f(int x) { if (g()) ; while (x, g()) ; } };",
         "main.gs(1) : invalid if expression, line 1.\n"
         "main.gs(1) : invalid while expression, line 1.\n"},
        {"class C { void g() {} void f(int x) { for (g(); x; ) ; for (; g(); ) ; } };",
         "main.gs(1) : invalid for expression, line 1.\n"
         "main.gs(1) : invalid for expression, line 1.\n"},
        {"class C { void f() { int a = 1 / 0; } };", "main.gs(1) : division by zero in constant expression, line 1.\n"},
    };
    for (const MessageCase& c : cases) {
        // The fixture is set up once per test, not once per case. Without a fresh table the second
        // source would find main.gs and class C already declared.
        SetUp();
        // Asks just for some error; ErrorCountClosesTheFile checks an exact count.
        EXPECT_GT(Analyse(c.source), 0) << c.source;
        std::string messages = Messages();
        // Cuts off the closing count line. The search cannot stop at a message by mistake, since
        // messages begin with main.gs(1) and the count line with (main.gs). If that line is
        // absent, rfind gives npos and the whole text is compared.
        EXPECT_EQ(messages.substr(0, messages.rfind("(main.gs)")), c.messages) << c.source;
    }
}

TEST_F(SemanticTest, DeclarationChecks) {
    // Parameter names are no part of a function's key, so f(int a) and f(int b) are both ::f(int)
    // and collide. A prototype and its body must agree in return type and in specifiers, so adding
    // public to the body alone is refused. Unknown types do not end the analysis: Train is
    // reported for the member and then Wagon for the parameter.
    const MessageCase cases[] = {
        {"class C { void f(int a) {} void f(int b) {} int g(float x) ; };",
         "main.gs(1) : Function ::f(int) already declared, line 1.\n"},  // the analysis stops there
        {"class C { int f(); float f() {} void g(int x) {} };", "main.gs(1) : Function differs only by return type, line 1.\n"},
        {"class C { int f(); public int f() { return 1; } };", "main.gs(1) : Function specifiers differ from prototype, line 1.\n"},
        {"class C { static void f() {} thread int g() { return 0; } native thread void h(); };",
         "main.gs(1) : Function has illegal declaration specifiers, line 1.\n"
         "main.gs(1) : thread function must return void, line 1.\n"
         "main.gs(1) : Function has illegal declaration specifiers, line 1.\n"},
        {"native class C {};", "main.gs(1) : Class has illegal declaration specifiers, line 1.\n"},
        {"class C {}; class C {};", "main.gs(1) : Class C has already been declared, line 1.\n"},
        {"class C { static int a; };", "main.gs(1) : member declaration has invalid specifiers, line 1.\n"},
        {"class C { Train t; void f(Wagon w) {} };",
         "main.gs(1) : object<Train> not declared, line 1.\nmain.gs(1) : object<Wagon> not declared, line 1.\n"},
        {"class C { define int X; };", "main.gs(1) : define variable must have a const assignment, line 1.\n"},
        {"final class A { final void f() {} }; class B isclass A {};", "main.gs(1) : Cannot extend final class A, line 1.\n"},
        {"class A { final void f() {} }; class B isclass A { void f() {} };",
         "main.gs(1) : Cannot override final function, line 1.\n"},
    };
    for (const MessageCase& c : cases) {
        SetUp();
        EXPECT_GT(Analyse(c.source), 0) << c.source;
        std::string messages = Messages();
        EXPECT_EQ(messages.substr(0, messages.rfind("(main.gs)")), c.messages) << c.source;
    }
}

// Functions are looked up by name and argument count together, so calling g(float) with no
// argument gives the same message as calling h, which does not exist. When two bases both offer
// f(int), the search of the bases gathers both and the call is ambiguous.
TEST_F(SemanticTest, ExpressionChecks) {
    // Inner expressions are reported before outer ones: in i + "s" * 2 the multiplication fails
    // first, then the addition that was to use its result. The private member t.a gives one
    // message because it still has a type to assign to, while the missing t.b gives a second one
    // for the assignment.
    const MessageCase cases[] = {
        // A failed operand leaves no type, which the expressions around it report again.
        {"class C { void f() { y = 1; } };",
         "main.gs(1) : variable y not declared, line 1.\nmain.gs(1) : cannot cast from int to , line 1.\n"},
        {"class T {}; class C { void f() { T; } };", "main.gs(1) : class T is not static, line 1.\n"},
        {"class T { int a; }; class C { void f(T t) { t.a = 1; t.b = 2; } };",
         "main.gs(1) : member a not public in object T, line 1.\nmain.gs(1) : member b does not exist in object T, line 1.\n"
         "main.gs(1) : cannot cast from int to , line 1.\n"},
        {"class C { void f(int i) { i.x; } };", "main.gs(1) : . operator cannot be used on a non-reference type, line 1.\n"},
        {"class T { public int x; }; class C { void f(T[] t, string s) { t.x; s.x; } };",
         "main.gs(1) : . operator cannot be used on an array type, line 1.\n"
         "main.gs(1) : unknown object class for '.' operator, line 1.\n"},
        {"class C { void f(int i) { i = \"3\"; 4 = i; } };",
         "main.gs(1) : cannot cast from string to int, line 1.\nmain.gs(1) : illegal l-value for assignment, line 1.\n"},
        {"class C { void f(int i) { i.size(); i++ ; 3++; -\"s\"; } };",
         "main.gs(1) : .size operator requires an array type, line 1.\n"
         "main.gs(1) : expression not an l-value for ++ operator, line 1\n"
         "main.gs(1) : illegal types for unary operand -, line 1\n"},
        {"class C { void f(int i, float x) { i[0]; i + \"s\" * 2; x[x]; } };",
         "main.gs(1) : i not an array type for [] operator, line 1\n"
         "main.gs(1) : illegal types for operand *, line 1\n"
         "main.gs(1) : illegal types for operand +, line 1\n"
         "main.gs(1) : x not an array type for [] operator, line 1\n"},
        {"class F {}; class C { void f() { new int(); new int[3.0]; new F(1); new object(); } };",
         "main.gs(1) : cannot new type int, line 1.\n"
         "main.gs(1) : non-integral expression for new[], line 1.\n"
         "main.gs(1) : constructors not yet supported, line 1.\n"
         "main.gs(1) : cannot new unnamed object, line 1.\n"},
        {"static class S {}; class C { void f() { new S(); } };", "main.gs(1) : cannot new static or game class, line 1.\n"},
        {"class A {}; class B {}; class C { void f(A a) { cast<B> a; } };",
         "main.gs(1) : cannot cast from A to B, line 1.\n"},
        {"class C { void g(float x) {} void f() { g(); h(1); (1)(2); } };",
         "main.gs(1) : function g not declared, line 1.\n"
         "main.gs(1) : function h not declared, line 1.\n"
         "main.gs(1) : expression is not a function, line 1.\n"},
        {"class C { int f(int x) { return inherited(); } };", "main.gs(1) : Error in expression, line 1.\n"},
        {"class T { void g() {} }; class C { void f(T t) { t.g(); t.h(); } };",
         "main.gs(1) : function ::g() not public in object T, line 1.\n"
         "main.gs(1) : function h not declared in class T or derivative, line 1.\n"},
        {"class A { public void f(int a) {} }; class B { public void f(int b) {} }; class C isclass A, B { void g() { f(1); } };",
         "main.gs(1) : function call f is ambiguous, line 1.\n"},
        {"class T {}; class C { T f() { return me; } };",
         "main.gs(1) : cannot cast from object<C> to object<T>, line 1.\n"},
        // A comma list in parentheses is a value, not a place, a constant or a function.
        {"class C { void g() {} void f(int i, int j) { (i, j) = 1; (i, j)++; (i, g)(); } };",
         "main.gs(1) : illegal l-value for assignment, line 1.\n"
         "main.gs(1) : expression not an l-value for ++ operator, line 1\n"
         "main.gs(1) : variable g not declared, line 1.\n"  // a function name is a callee only directly
         "main.gs(1) : expression is not a function, line 1.\n"},
        {"class C { void f(int i) { switch (i) { case (1, 2): ; default: ; } } };",
         "main.gs(1) : case expression not constant or integral, line 1.\n"},
    };
    for (const MessageCase& c : cases) {
        SetUp();
        EXPECT_GT(Analyse(c.source), 0) << c.source;
        std::string messages = Messages();
        EXPECT_EQ(messages.substr(0, messages.rfind("(main.gs)")), c.messages) << c.source;
    }
}

// Each unknown name stands alone as a statement, so no surrounding expression reports the lost
// type again and two names give exactly two errors.
TEST_F(SemanticTest, ErrorCountClosesTheFile) {
    EXPECT_EQ(Analyse("class C { void f() { a; b; } };"), 2);
    EXPECT_EQ(Messages(),
              "main.gs(1) : variable a not declared, line 1.\n"
              "main.gs(1) : variable b not declared, line 1.\n"
              "(main.gs) 2 semantic error(s)\n");
}

TEST_F(SemanticTest, AcceptedPrograms) {
    // Many of these are the legal neighbours of the failing cases. The condition (g(), x) is fine
    // because a comma list takes the type of its last item, whereas (x, g()) ends in void. A
    // parameter may hide a member, which me.a still reaches, and on branches accept both break and
    // continue.
    const char* sources[] = {
        "class T {}; class C { T f() { return null; } T g(T t) { return t; } };",
        "class C { void f(int x) { switch (x) { case 1: case 2: break; default: ; } } };",
        "class C { void f() { int x; { int x; } } };",
        "class C { void f(int x) { wait() { on \"a\", \"b\" : break; on \"c\", \"d\" : continue; } } };",
        "class C { void g() {} void f(int x) { while (g(), x) ; for (;x, x;) ; } };",
        "class C { int f(int x) { return x; } }; class D isclass C { int f(int x) { return inherited(x) + 1; } };",
        "class A {}; class B isclass A {}; class C { void f(A a, B b) { a = b; b = cast<B> a; if (a.isclass(B)) ; } };",
        "class C { void f(int[] a, string s) { a.copy(a); s = s + 1 + 2.5 + true; s[1, ] = \"x\"; a[0]++; } };",
        "class C { int a; void f(int a) { a = me.a; } };",
        "class C { void g(float y) {} void f(int x, string s) { x = (s, 1); s = (x, \"a\") + (1, 2); g((s, x)); } };",
    };
    for (const char* source : sources) {
        SetUp();
        // The streamed text is evaluated when the check fails, so a failing source also empties
        // the log before the next one runs.
        EXPECT_EQ(Analyse(source), 0) << source << "\n" << Messages();
    }
}

// The return is added even where every path already leaves the function: f ends in an if whose two
// branches return, and its last statement must still be a return without a value. For the empty g
// the added return becomes the head of the statement list.
TEST_F(SemanticTest, VoidFunctionsGetAClosingReturn) {
    ASSERT_EQ(Analyse("class C { void f(int x) { if (x) return; else return; } void g() {} };"), 0);
    ParseNode* f = Root()->child[2];
    ParseNode* last = LastInList(f->child[3]->child[0]);
    EXPECT_TRUE(last->Is(NODE_STMT, STMT_RETURN));
    EXPECT_FALSE(last->child[0]);
    ParseNode* g = f->next;
    ASSERT_TRUE(g->child[3]->child[0]);
    EXPECT_TRUE(g->child[3]->child[0]->Is(NODE_STMT, STMT_RETURN));
}

// Folding gives defined results where plain C++ arithmetic would not: a shift by 33 acts as a
// shift by 1, so 1 << 33 is 2; 2147483647 + 1 wraps to the lowest integer; and the lowest integer
// divided by -1 stays as it is. Division truncates toward zero, so -7 / 2 is -3 with remainder -1.
// As a truth value -0.0 counts as true although 0.0 is false.
TEST_F(SemanticTest, ConstantsFold) {
    struct Case {
        const char* expression;
        int32_t kind;
        const char* value;  // printed integer or float
    } cases[] = {
        {"7 / 2", CONST_INT, "3"},        {"-7 / 2", CONST_INT, "-3"},      {"-7 % 2", CONST_INT, "-1"},
        {"7.0 % 2", CONST_FLOAT, "1.0"},  {"1 + 2.5", CONST_FLOAT, "3.5"},  {"1 << 33", CONST_INT, "2"},
        {"~0", CONST_INT, "-1"},          {"!2.0", CONST_BOOL, "0"},        {"true and 3.0", CONST_BOOL, "1"},
        {"0.0 or 0", CONST_BOOL, "0"},    {"-0.0 or 0", CONST_BOOL, "1"},   {"2147483647 + 1", CONST_INT, "-2147483648"},
        {"(-2147483647 - 1) / -1", CONST_INT, "-2147483648"},
        {"1 < 2.5", CONST_BOOL, "1"},     {"\"a\" and 0", CONST_BOOL, "0"},
    };
    for (const Case& c : cases) {
        SetUp();
        std::string source = std::string("class C { void f() { ") + c.expression + "; } };";
        ASSERT_EQ(Analyse(source), 0) << source << Messages();
        // The expression is the sole statement, so the first node of the body is the folded
        // constant itself.
        ParseNode* e = Body();
        ASSERT_TRUE(e->Is(NODE_EXPR, EXPR_CONSTANT)) << c.expression;
        EXPECT_EQ(e->subCode, c.kind) << c.expression;
        std::string value = c.kind == CONST_FLOAT ? std::to_string(e->FloatValue()) : std::to_string(e->value.number);
        // Compares just the leading characters, because std::to_string prints six decimals: 3.5
        // arrives as 3.500000.
        EXPECT_EQ(value.substr(0, std::string(c.value).size()), c.value) << c.expression;
        // Nothing takes the value of an expression statement, and the node must still say so after
        // folding.
        EXPECT_TRUE(e->flags & kFlagValueUnused) << c.expression;
    }
}

// Both operands are constants, yet the operator nodes must remain and carry their result types,
// string for the sum and bool for the comparison.
TEST_F(SemanticTest, StringOperationsStayForRunTime) {
    ASSERT_EQ(Analyse("class C { void f() { \"a\" + 1; \"a\" == \"a\"; } };"), 0);
    ParseNode* add = Body();
    EXPECT_TRUE(add->IsOperator(OP_ADD));
    EXPECT_EQ(add->valueType, TYPE_STRING);
    EXPECT_TRUE(add->next->IsOperator(OP_EQ));
    EXPECT_EQ(add->next->valueType, TYPE_BOOL);
}

TEST_F(SemanticTest, DefinesAcrossClassesAndFiles) {
    ASSERT_EQ(Analyse("class Lib { public define int N = 6 * 7; define float F = 3; define string S = \"s\"; };", true,
                      "lib.gs"), 0);
    EXPECT_EQ(Define("Lib", "N")->defineValue, 42);
    float f;
    // The field holds the bits of the float, not its rounded value: 3.0 is stored as 1077936128,
    // so it has to be copied back into a float before comparing.
    int32_t bits = Define("Lib", "F")->defineValue;
    std::memcpy(&f, &bits, sizeof f);
    EXPECT_EQ(f, 3.0f);  // the int constant converted
    EXPECT_STREQ(Define("Lib", "S")->defineText, "s");
    // No SetUp in between, so Lib is still in the table. Its define is replaced by 42 and then
    // folded with the 1, which leaves a single constant, 43.
    ASSERT_EQ(Analyse("class C { void f() { Lib.N + 1; } };"), 0) << Messages();
    ParseNode* e = Body();
    ASSERT_TRUE(e->Is(NODE_EXPR, EXPR_CONSTANT));
    EXPECT_EQ(e->value.number, 43);
}

// An include has its function bodies passed over, so the undeclared variable goes unreported. Its
// class does enter the table, which the clash in the second source proves.
TEST_F(SemanticTest, IncludedFilesDeclareOnly) {
    EXPECT_EQ(Analyse("class Lib { void f() { undeclared = 1; } };", true, "lib.gs"), 0);
    EXPECT_GT(Analyse("class Lib {};"), 0);
    EXPECT_EQ(Messages(), "main.gs(1) : Class Lib has already been declared, line 1.\n(main.gs) 1 semantic error(s)\n");
}

// The bases of an include stay unresolved names until something needs them, so the cycle passes
// unnoticed at first. Deriving C from X forces the resolution; the message then names lib.gs,
// where X was declared, while the error counts for main.gs.
TEST_F(SemanticTest, CyclicBasesOfAnIncludeAreRefused) {
    EXPECT_EQ(Analyse("class X isclass Y {}; class Y isclass X {};", true, "lib.gs"), 0);
    EXPECT_GT(Analyse("class C isclass X {};"), 0);
    EXPECT_EQ(Messages(),
              "lib.gs(1) : Class X and Y causes cyclic derivation, line 1.\n(main.gs) 1 semantic error(s)\n");
}

TEST_F(SemanticTest, OverloadsPreferExactMatches) {
    ASSERT_EQ(Analyse("class T { public void f(float x) {} public void f(int x) {} public void g(float x) {} "
                      "public void g(string s) {} }; "
                      "class C { void h(T t) { t.f(1); t.g(1); } };"), 0) << Messages();
    auto* t = static_cast<GSClassSymbol*>(table.FindGlobal("T"));
    ParseNode* exact = Body();
    ASSERT_TRUE(exact->Is(NODE_EXPR, EXPR_CALL));
    int32_t slot = 0;
    // The expected slot is worked out from the symbol rather than written down, so the test does
    // not depend on how the functions of T are numbered.
    t->FindMember("::f(int)", true)->GetSlot(t, slot);
    EXPECT_EQ(exact->slot, slot);
    EXPECT_FALSE(exact->child[1]->IsOperator(OP_CAST));
    // g(float) and g(string) both need one conversion: the first in member order wins.
    int32_t first = TYPE_NONE;
    // Member order follows the buckets of the symbol set, not the source text, so the test finds
    // out which overload of g comes first instead of assuming it. The rfind at position 0 is a
    // test for the prefix.
    for (GSSymbol* m : t->Members())
        if (first == TYPE_NONE && m->kind == SYM_FUNCTION && std::string(m->name).rfind("::g(", 0) == 0)
            first = std::string(m->name) == "::g(float)" ? TYPE_FLOAT : TYPE_STRING;
    ParseNode* converted = exact->next;
    ASSERT_TRUE(converted->child[1]->IsOperator(OP_CAST));
    EXPECT_EQ(converted->child[1]->valueType, first);
}

// Passing a B where an A is wanted wraps the argument in a cast node naming the target class, with
// the original object expression beneath it.
TEST_F(SemanticTest, DerivedArgumentsGetAClassCast) {
    ASSERT_EQ(Analyse("class A {}; class B isclass A {}; class C { void g(A a) {} void f(B b) { g(b); } };"), 0)
        << Messages();
    ParseNode* call = Body();
    ParseNode* argument = call->child[1];
    ASSERT_TRUE(argument->IsOperator(OP_CAST));
    EXPECT_STREQ(argument->className, "A");
    EXPECT_EQ(argument->child[0]->valueType, TYPE_OBJECT);
}

// The 200 nested ifs must still parse, as Analyse expects, so the refusal comes from the analysis,
// as an ordinary error and not a crash. Other messages may surround it, hence the search for the
// text.
TEST_F(SemanticTest, DeepNestingIsRefused) {
    std::string body;
    for (int i = 0; i < 200; ++i) body += "if (x) ";
    body += "x = 1;";
    EXPECT_GT(Analyse("class C { void f(int x) { " + body + " } };"), 0);
    std::string messages = Messages();
    EXPECT_NE(messages.find("Stack overflow; code nested too deep."), std::string::npos) << messages;
}

}  // namespace
}  // namespace GSCompiler
