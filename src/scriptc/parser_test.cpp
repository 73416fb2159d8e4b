/*
 * Tests the parser by printing the trees it builds as compact text and comparing them with
 * expected strings. The printer walks child slots and next links by mutual recursion, so one
 * string pins down node kinds, operator codes, flags and list order together. A small fixture runs
 * a source through ParseText and keeps the log and unit alive while a test reads the tree. Further
 * tests check the result codes and exact messages of refused sources, and that long strings
 * survive whole.
 */
#include "scriptc/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "scriptc/compile_log.h"
#include "scriptc/compile_unit.h"
#include "scriptc/parse_text.h"

namespace GSCompiler {
namespace {

// Each table is indexed by kind, so its order must follow DeclKind, StmtKind or ExprKind; a kind
// inserted in the middle of an enum shifts the names after it. A category that is neither
// declaration nor statement is read as an expression.
const char* KindName(const ParseNode* n) {
    static const char* const kDecl[] = {"function", "prototype", "include", "class", "vars", "declarator", "type", "param", "name"};
    static const char* const kStmt[] = {"return", "break", "continue", "goto", "for", "while", "switch",
                                        "if", "default", "case", "label", "block", "wait", "on"};
    static const char* const kExpr[] = {"op", "const", "id", "call", "member", "me", "null"};
    switch (n->category) {
        case NODE_DECL: return kDecl[n->kind];
        case NODE_STMT: return kStmt[n->kind];
        default: return kExpr[n->kind];
    }
}

// Declared ahead because PrintOne prints a child slot as a whole list, while Print calls PrintOne
// for its members.
std::string Print(const ParseNode* n);

// A node as name[details](children), list members separated by "; ".
std::string PrintOne(const ParseNode* n) {
    std::string s = KindName(n);
    if (n->Is(NODE_DECL, DECL_NAME) || n->Is(NODE_EXPR, EXPR_IDENTIFIER) || n->Is(NODE_EXPR, EXPR_MEMBER_NAME))
        s += std::string(":") + n->value.text;
    else if (n->Is(NODE_EXPR, EXPR_CONSTANT))
        s += ":" + (n->subCode == CONST_STRING ? "\"" + std::string(n->value.text) + "\""
                    : n->subCode == CONST_FLOAT  ? std::to_string(n->FloatValue())
                                                 : std::to_string(n->value.number));
    else if (n->Is(NODE_EXPR, EXPR_OPERATOR) || n->Is(NODE_DECL, DECL_TYPE))
        s += ":" + std::to_string(n->subCode);
    // Nonzero flags follow in hex after a '#': #4000080 is kFlagMember with kSpecDefine, and
    // #10000000 is kFlagValueUnused.
    if (uint32_t f = n->flags) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", f);
        s += std::string("#") + hex;
    }
    // Empty slots at the end are cut, while inner ones print as "-" to keep positions readable:
    // s[,5] gives (id:s, -, const:5). A node without children ends with last at -1 and gets no
    // parentheses.
    int last = 3;
    while (last >= 0 && !n->child[last]) --last;
    if (last >= 0) {
        s += "(";
        for (int i = 0; i <= last; ++i) {
            if (i) s += ", ";
            s += n->child[i] ? Print(n->child[i]) : "-";
        }
        s += ")";
    }
    return s;
}

// A null list prints as an empty string. Grouping inside an argument list shows only in the flags:
// f((a, b), c) prints a, b and c as one list, and the #10000000 on a is what ties it to b.
std::string Print(const ParseNode* n) {
    std::string s;
    for (; n; n = n->next) {
        if (!s.empty()) s += "; ";
        s += PrintOne(n);
    }
    return s;
}

// The log is declared before the unit, so it is built first and outlives the unit that was given
// its address. The initial result of -1 is none of the parser's codes. The file name must be set
// before parsing because messages start with it.
struct Parsed {
    CompileLog log;
    CompileUnit unit;
    int result = -1;
    explicit Parsed(const std::string& text) {
        unit.Init(nullptr, &log);
        unit.SetFileName("t.gs");
        result = ParseText(unit, text.data(), text.size());
    }
    // Ends every message with a newline, so comparing the joined text also checks how many
    // messages were logged.
    std::string Messages() const {
        std::string s;
        for (size_t i = 0; i < log.Count(); ++i) s += std::string(log.Message(i)) + "\n";
        return s;
    }
};

// The printed statements of the body of f in a one-class source.
std::string Body(const std::string& statements) {
    Parsed p("class C { void f() { " + statements + " } };");
    EXPECT_EQ(p.result, 0) << statements << "\n" << p.Messages();
    // EXPECT_EQ does not stop the function, and a refused source leaves no root to walk, so the
    // failure must return here.
    if (p.result != 0) return "";
    // Slot 2 of a class holds its members, f being the only one; slot 3 of a function is its
    // block, whose slot 0 starts the statement list.
    const ParseNode* function = p.unit.root->child[2];
    const ParseNode* body = function->child[3];
    return body->child[0] ? Print(body->child[0]) : "";
}

// An absent base list leaves a "-" before the members, and a (void) parameter list leaves its slot
// empty. The include path comes back in lower case with a forward slash. An array of a class,
// Train[], has its own type code with the name as a child.
TEST(Parser, ClassesAndMembers) {
    struct Case {
        const char* source;
        const char* tree;
    } cases[] = {
        {"class A {};", "class(name:A)"},
        {"class B isclass A, X {};", "class(name:B, name:A; name:X)"},
        {"public static class S { public int a = 7; };",
         "class#5(name:S, -, vars#4000001(type:2, declarator(name:a, const:7)))"},
        {"class P { int f(void); int g(void) {} };",
         "class(name:P, -, prototype(type:2, name:f); function(type:2, name:g, -, block#8000000))"},
        {"class P { native void f(int a, Train[] t); };",
         "class(name:P, -, prototype#2(type:0, name:f, param(type:2, name:a); param(type:11(name:Train), name:t)))"},
        {"include \"Lib/Util.GS\" class A {};", "include(name:lib/util.gs); class(name:A)"},
        {"class V { define float x = 1.5, y; string[] s; };",
         "class(name:V, -, vars#4000080(type:3, declarator(name:x, const:1.500000); declarator(name:y)); "
         "vars#4000000(type:10, declarator(name:s)))"},
    };
    for (const Case& c : cases) {
        Parsed p(c.source);
        // Stops the whole test at the first refused source, before a missing tree is printed.
        ASSERT_EQ(p.result, 0) << c.source << "\n" << p.Messages();
        EXPECT_EQ(Print(p.unit.root), c.tree) << c.source;
    }
}

// Nesting shows how operators bind: a = b = c nests to the right, a - b - c to the left, and -x++
// puts the increment inside the minus. The long chain runs from * as the tightest to "or" as the
// loosest. A substring range (op 9) is told from a plain index (op 10) by its comma, so s[3,] and
// s[3] print the same children under different codes.
TEST(Parser, ExpressionShapes) {
    struct Case {
        const char* statement;
        const char* tree;
    } cases[] = {
        {"a = b = c;", "op:30#10000000(id:a, op:30(id:b, id:c))"},
        {"a - b - c;", "op:16#10000000(op:16(id:a, id:b), id:c)"},
        {"!a.b;", "op:5#10000000(op:2(id:a, member:b))"},
        {"-x++;", "op:4#10000000(op:1(id:x))"},
        {"a + b * c << 1 < d == e & f ^ g | h and i or j;",
         "op:29#10000000(op:28(op:27(op:26(op:25(op:23(op:19(op:17(op:15(id:a, op:12(id:b, id:c)), const:1), id:d), "
         "id:e), id:f), id:g), id:h), id:i), id:j)"},
        {"(int) x;", "op:11#10000000(id:x, type:2)"},
        {"(x);", "id:x#10000000"},
        {"(float[]) x;", "op:11#10000000(id:x, type:9)"},
        {"cast<Train> o;", "op:11#10000000(id:o, type:5(name:Train))"},
        {"s[,5]; s[3,]; s[3,5]; s[3];",
         "op:9#10000000(id:s, -, const:5); op:9#10000000(id:s, const:3); op:9#10000000(id:s, const:3, const:5); "
         "op:10#10000000(id:s, const:3)"},
        {"x.size(); x.isclass(T); x.copy(y);",
         "op:31#10000000(id:x); op:32#10000000(id:x, name:T); op:33#10000000(id:x, id:y)"},
        {"f(); o.g(1, \"s\");", "call#10000000(id:f); call#10000000(op:2(id:o, member:g), const:1; const:\"s\")"},
        {"new T(); new int[3]; new T[n]; new string(x);",
         "op:34#10000000(type:5(name:T)); op:34#10000000(type:8, const:3); op:34#10000000(type:11(name:T), id:n); "
         "op:34#10000000(type:4, -, id:x)"},
        {"x, y;", "id:x#10000000; id:y#10000000"},
        // A comma list in parentheses is its chain, every member but the last dropped.
        {"x = (a, b, c);", "op:30#10000000(id:x, id:a#10000000; id:b#10000000; id:c)"},
        {"f((a, b), c);", "call#10000000(id:f, id:a#10000000; id:b; id:c)"},
        {"me; null; true; false; 'a'; 0x10;",
         "me#10000000; null#10000000; const:1#10000000; const:0#10000000; const:97#10000000; const:16#10000000"},
        {"++a; --a; ~a; +a;", "op:8#10000000(id:a); op:7#10000000(id:a); op:6#10000000(id:a); op:3#10000000(id:a)"},
    };
    // A refused statement makes Body return an empty string, so it fails here as well, and the
    // loop still goes on to the remaining shapes.
    for (const Case& c : cases) EXPECT_EQ(Body(c.statement), c.tree) << c.statement;
}

// A lone semicolon leaves no node, which is why "for (;;) ;" prints bare, but an empty block does
// leave one. Labels are siblings of the statements after them, not their parents. In "i < n, j"
// only the last member, j, stays unflagged as the condition, and an else goes to the nearest if.
TEST(Parser, StatementShapes) {
    struct Case {
        const char* statements;
        const char* tree;
    } cases[] = {
        {"for (;;) ;", "for"},
        {"for (i = 0; i < n, j; i++, j++) x;",
         "for(op:30#10000000(id:i, const:0), op:19#10000000(id:i, id:n); id:j, id:x#10000000, "
         "op:1#10000000(id:i); op:1#10000000(id:j))"},
        {"while (a) break;", "while(id:a, break)"},
        {"if (a) if (b) x; else y;", "if(id:a, if(id:b, id:x#10000000, id:y#10000000))"},
        {"switch (x) { case 1: case 2: a; default: b; }",
         "switch(id:x, block(case(const:1); case(const:2); id:a#10000000; default; id:b#10000000))"},
        {"wait() { on \"A\", \"B\" : x; on \"C\", \"D\", m : y; }",
         "wait(block(on(const:\"A\", const:\"B\"); id:x#10000000; on(const:\"C\", const:\"D\", id:m); id:y#10000000))"},
        {"L: goto L; continue; return; return x;", "label(name:L); goto(name:L); continue; return; return(id:x)"},
        {"int a, b = 2; Train t; Train[] ts;",
         "vars(type:2, declarator(name:a); declarator(name:b, const:2)); vars(type:5(name:Train), declarator(name:t)); "
         "vars(type:11(name:Train), declarator(name:ts))"},
        {"; { } x;", "block; id:x#10000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(Body(c.statements), c.tree) << c.statements;
}

TEST(Parser, SyntaxErrorsReportTheLine) {
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"include \"a.gs\"", "t.gs(1) : parse error, line 1\n"},
        {"", "t.gs(1) : parse error, line 1\n"},
        {"class A {\n int x\n};", "t.gs(3) : parse error, line 3\n"},
        {"class A { void f() { # } };", "t.gs(1) : parse error, line 1\n"},
    };
    for (const Case& c : cases) {
        Parsed p(c.source);
        EXPECT_EQ(p.result, 1) << c.source;
        EXPECT_EQ(p.Messages(), c.message) << c.source;
        EXPECT_EQ(p.unit.root, nullptr);
    }
}

TEST(Parser, StringsAreKeptWholeOrRefused) {
    std::string text(5000, 'y');
    Parsed p("class A { void f() { s = \"" + text + "\"; } };");
    ASSERT_EQ(p.result, 0) << p.Messages();
    // Goes from the class to its first member, then to that function's block and first statement;
    // slot 1 of the assignment is its right side.
    const ParseNode* assignment = p.unit.root->child[2]->child[3]->child[0];
    EXPECT_EQ(std::string(assignment->child[1]->value.text), text);

    // The first source spells the zero byte as an escape; the others hold a raw one, so they need
    // an explicit length, because building from a C string would stop at that byte.
    struct Case {
        std::string source;
        const char* message;
    } cases[] = {
        {"class A { void f() {\n s = \"a\\0b\"; } };", "t.gs(2) : string constant holds a zero byte, line 2.\n"},
        {std::string("class A { void f() { s = \"a\0b\"; } };", 35), "t.gs(1) : string constant holds a zero byte, line 1.\n"},
        {std::string("include \"a\0.gs\" class A {};", 25), "t.gs(1) : string constant holds a zero byte, line 1.\n"},
    };
    // The exact comparison also shows that the specific message stands alone, with no general
    // parse error after it.
    for (const Case& c : cases) {
        Parsed bad(c.source);
        EXPECT_EQ(bad.result, 1) << c.source;
        EXPECT_EQ(bad.Messages(), c.message) << c.source;
    }
}

TEST(Parser, DeepNestingOverflowsTheStack) {
    // The parentheses balance, so depth alone ends the parse, with 2 rather than the 1 of a syntax
    // error.
    std::string source = "class A { void f() { x = " + std::string(20000, '(') + "1" + std::string(20000, ')') + "; } };";
    Parsed p(source);
    EXPECT_EQ(p.result, 2);
    EXPECT_EQ(p.Messages(), "t.gs(1) : parser stack overflow, line 1\n");
}

}  // namespace
}  // namespace GSCompiler
