/*
 * Compiles small script sources and compares the resulting byte code, line records and log
 * messages with expected values. Build writes the source to a folder and compiles it in a fresh
 * context; Function then finds a method of the last class by its full key, and Disassemble turns
 * its bytes into text. The tests share one fixture, so what Function returns belongs to the latest
 * Build. Jump targets in the expected text are absolute byte offsets, so changing the length of
 * one instruction moves the targets after it.
 */
#include "scriptc/codegen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scriptc/compiler_context.h"
#include "scriptc/emitter.h"
#include "scriptc/test_sources.h"

namespace GSCompiler {
namespace {

// Indexed by opcode value, so order matters: PUSH is entry 30, the 0x1E byte that the float test
// expects. Entries holding just a number keep the later names at their right index.
const char* const kNames[116] = {
    "ADD_I", "SUB_I", "MUL_I", "DIV_I", "MOD_I", "NEG_I", "INC_I", "DEC_I", "I2F", "CMP_I", "PUSH_0", "PUSH_1", "NOT",
    "AND_I", "OR_I", "XOR_I", "INV_I", "SHL", "SHR", "ADD_F", "SUB_F", "MUL_F", "DIV_F", "MOD_F", "NEG_F", "INC_F",
    "DEC_F", "F2I", "CMP_F", "NOT_F", "PUSH", "LOAD_LOCAL", "LOAD_LOCAL_REF", "STORE_LOCAL", "STORE_LOCAL_KEEP",
    "STORE_LOCAL_REF", "STORE_LOCAL_REF_KEEP", "POP", "POP_REF", "DUP", "DUP_REF", "DUP2", "42", "JUMP", "JUMP_FALSE",
    "45", "AND_JUMP", "OR_JUMP", "48", "49", "50", "51", "LT_0", "LE_0", "GT_0", "GE_0", "NEW_ARRAY", "NEW_REF_ARRAY",
    "ARRAY_SIZE", "ARRAY_COPY", "LOAD_ELEM", "STORE_ELEM", "STORE_ELEM_KEEP", "LOAD_REF_ELEM", "STORE_REF_ELEM",
    "STORE_REF_ELEM_KEEP", "RANGE", "STORE_RANGE", "STORE_RANGE_KEEP", "REF_RANGE", "STORE_REF_RANGE",
    "STORE_REF_RANGE_KEEP", "NEW_STRING", "PUSH_STRING", "I2S", "B2S", "F2S", "STRING_COPY", "STRING_LENGTH",
    "LOAD_CHAR", "STORE_CHAR", "STORE_CHAR_KEEP", "SUBSTRING", "STORE_SUBSTRING", "STORE_SUBSTRING_KEEP", "CMP_S",
    "CONCAT", "IS_CLASS", "NEW_OBJECT", "STATIC_CLASS", "CAST", "CMP_REF", "REF_NOT", "REF_BOOL", "CALL",
    "CALL_NATIVE", "CALL_THREAD", "LOAD_FIELD", "LOAD_FIELD_REF", "STORE_FIELD", "STORE_FIELD_KEEP",
    "STORE_FIELD_REF", "STORE_FIELD_REF_KEEP", "LOAD_MEMBER", "LOAD_MEMBER_REF", "STORE_MEMBER", "STORE_MEMBER_REF",
    "STORE_MEMBER_KEEP", "STORE_MEMBER_REF_KEEP", "RETURN", "RETURN_VALUE", "RETURN_REF", "WAIT", "SWITCH",
    "CALL_INHERITED", "NOT_ZERO"};

// Copies the bytes because an operand can start at an unaligned address.
int32_t I32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// The cast restores the sign: bytes FE FF give 65534, then -2, as in "CALL -2 0".
int32_t I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// The code as "NAME operand; ..."; floats pushed print as their bits in hex.
std::string Disassemble(const ByteBuffer& bytes) {
    const uint8_t* p = bytes.Data();
    const uint8_t* end = p + bytes.Size();
    std::string out;
    while (p < end) {
        uint8_t code = *p++;
        if (!out.empty()) out += "; ";
        // A byte beyond the table prints as "?" and is taken to have no operand, so decoding goes
        // on at the next byte.
        out += code < 116 ? kNames[code] : "?";
        auto add = [&](int32_t v) { out += " " + std::to_string(v); };
        // Operand sizes follow from the opcode alone. These five take 32 bits, so in the first
        // Statements case PUSH_1 fills byte 0, JUMP_FALSE bytes 1 to 5, the two JUMPs bytes 6 to
        // 15, and RETURN sits at 16, the target of the break.
        if (code == PUSH || code == JUMP || code == JUMP_FALSE || code == AND_JUMP || code == OR_JUMP) {
            add(I32(p));
            // The range tests depend on the opcodes' order in the enumeration; an opcode inserted
            // inside a range would be read with a 16-bit operand.
            p += 4;
        } else if ((code >= LOAD_LOCAL && code <= STORE_LOCAL_REF_KEEP) || code == PUSH_STRING ||
                   (code >= IS_CLASS && code <= CAST) || (code >= LOAD_FIELD && code <= STORE_MEMBER_REF_KEEP) ||
                   code == CALL_INHERITED) {
            add(I16(p));
            p += 2;
        } else if (code >= CALL && code <= CALL_THREAD) {
            // Two signed operands: in the expected code here, minus the number of arguments, then
            // the function's index in its class.
            add(I16(p));
            add(I16(p + 2));
            p += 4;
        } else if (code == WAIT) {
            // The count is followed by all the pairs and then all the targets, so two loops are
            // needed. "WAIT 2 0/1 2/3 19 30" takes 1 + 2 + 8 + 8 = 19 bytes, which puts the first
            // handler at 19.
            int n = p[0] | p[1] << 8;
            p += 2;
            add(n);
            for (int i = 0; i < n; ++i, p += 4) out += " " + std::to_string(I16(p)) + "/" + std::to_string(I16(p + 2));
            for (int i = 0; i < n; ++i, p += 4) add(I32(p));
        } else if (code == SWITCH) {
            // After the count come n case values, n targets and the default target, 2n + 1 numbers
            // in all. In "SWITCH 2 1 2 30 26 35" value 1 goes to 30, value 2 to 26 and anything
            // else to 35; the values are ascending although the source lists case 2 first.
            int n = p[0] | p[1] << 8;
            p += 2;
            add(n);
            for (int i = 0; i < 2 * n + 1; ++i, p += 4) add(I32(p));
        }
    }
    return out;
}

// The key holds the parameter types as well as the name, such as "::f(int,int,int)", and must
// match the symbol name exactly.
struct CodeCase {
    const char* members;  // of class C
    const char* key;
    const char* code;
};

class CodegenTest : public ::testing::Test {
protected:
    // Each case compiles, gives that code and leaves the stack as it found it.
    template <size_t N>
    void ExpectCode(const CodeCase (&cases)[N]) {
        // A failed build ends the loop, since the cases after it would say little; a code mismatch
        // is recorded and the next case still runs.
        for (const CodeCase& c : cases) {
            ASSERT_EQ(Build(std::string("class C { ") + c.members + " };"), 0) << c.members << "\n" << LogText(log);
            EXPECT_EQ(Code(c.key), c.code) << c.members;
            EXPECT_EQ(Function(c.key)->code.depth, 0) << c.members;
        }
    }
    // Returns the compiler's result, 0 for success and 1 in the failing cases below. Replacing the
    // context invalidates pointers got from Function before.
    int Build(const std::string& source) {
        folder.Write("main.gs", source);
        paths = {{folder.Path(), ""}};
        context = std::make_unique<CompilerContext>(paths);
        // Printing silently to no file just empties the log, so LogText shows the messages of this
        // build alone.
        log.Print("", true);
        return context->Build("main.gs", &log);
    }
    // The code of the named function ("::f(int)") of the last class.
    GSCFunction* Function(const char* key) {
        for (auto& f : context->Classes().back()->functions)
            if (std::strcmp(f->symbol->name, key) == 0) return f.get();
        return nullptr;
    }
    std::string Code(const char* key) {
        // A wrong key yields text that matches no expected code, so the comparison reports it.
        GSCFunction* f = Function(key);
        return f ? Disassemble(f->code.bytes) : "(no such function)";
    }

    SourceFolder folder;
    IncludePathList paths;
    CompileLog log;
    std::unique_ptr<CompilerContext> context;
};

// Slot 0 is the object whose method runs and parameters start at 1, hence LOAD_LOCAL_REF 0 before
// a call to an own method. A missing loop condition becomes PUSH_1, and a goto with two equal
// labels takes the first. A discarded value needs POP, or POP_REF for a reference, while a call to
// a void function leaves nothing to drop.
TEST_F(CodegenTest, Statements) {
    const CodeCase cases[] = {
        {"void f() { for (;;) { break; } }", "::f()", "PUSH_1; JUMP_FALSE 16; JUMP 16; JUMP 0; RETURN"},
        {"void b() {} void c() {} void f(string a) { if (a) b(); else c(); }", "::f(string)",
         "LOAD_LOCAL_REF 1; REF_BOOL; JUMP_FALSE 22; LOAD_LOCAL_REF 0; CALL 0 0; JUMP 30; LOAD_LOCAL_REF 0; CALL 0 1; "
         "RETURN"},
        {"void f(int x) { while (x) x = x - 1; }", "::f(int)",
         "LOAD_LOCAL 1; JUMP_FALSE 21; LOAD_LOCAL 1; PUSH_1; SUB_I; STORE_LOCAL 1; JUMP 0; RETURN"},
        {"void f(int x) { switch (x) { case 2: x = 0; case 1: break; default: ; } }", "::f(int)",
         "LOAD_LOCAL 1; SWITCH 2 1 2 30 26 35; PUSH_0; STORE_LOCAL 1; JUMP 35; RETURN"},
        {"void f(int x) { L: x = 1; L: x = 2; goto L; }", "::f(int)",
         "PUSH_1; STORE_LOCAL 1; PUSH 2; STORE_LOCAL 1; JUMP 0; RETURN"},
        {"object m; void f() { wait() { on \"a\", \"b\" : continue; on \"c\", \"d\", m : ; } }", "::f()",
         "WAIT 2 0/1 2/3 19 30; POP_REF; JUMP 0; JUMP 33; STORE_MEMBER_REF 2; RETURN"},
        {"void f() { on \"a\", \"b\" : ; }", "::f()", "WAIT 1 0/1 11; POP_REF; RETURN"},
        {"int f(int a, int b, int c) { return a + b * c; }", "::f(int,int,int)",
         "LOAD_LOCAL 1; LOAD_LOCAL 2; LOAD_LOCAL 3; MUL_I; ADD_I; RETURN_VALUE"},
        {"define int K = 4; void f(int x) { K; x, 3; }", "::f(int)", "PUSH 4; POP; LOAD_LOCAL 1; POP; PUSH 3; POP; RETURN"},
        {"void g() {} void f(int x) { while (g(), x) ; }", "::f(int)",
         "LOAD_LOCAL_REF 0; CALL 0 0; LOAD_LOCAL 1; JUMP_FALSE 21; JUMP 0; RETURN"},
        {"int g() { return 1; } void f(int x) { if ((g(), x)) ; }", "::f(int)",
         "LOAD_LOCAL_REF 0; CALL 0 0; POP; LOAD_LOCAL 1; JUMP_FALSE 17; RETURN"},
    };
    ExpectCode(cases);
}

// A plain string assignment copies the string, but a CONCAT result is stored directly. With
// a[i]++, DUP2 keeps array and index for the later store; if the old value is used, it waits in
// local 4, the first slot after the three parameters. AND_JUMP and OR_JUMP leave the left value on
// the stack when they jump, so the POP runs only on the path that evaluates the right side. An
// omitted substring end is pushed as -1.
TEST_F(CodegenTest, Expressions) {
    const CodeCase cases[] = {
        {"void f(string x, string y) { x = y; x = \"a\" + y; }", "::f(string,string)",
         "LOAD_LOCAL_REF 2; STRING_COPY; STORE_LOCAL_REF 1; PUSH_STRING 0; LOAD_LOCAL_REF 2; CONCAT; STORE_LOCAL_REF 1; "
         "RETURN"},
        {"void f(int[] a, int i) { a[i]++; }", "::f(int[],int)",
         "LOAD_LOCAL_REF 1; LOAD_LOCAL 2; DUP2; LOAD_ELEM; INC_I; STORE_ELEM; RETURN"},
        {"void f(int[] a, int i, int b) { b = a[i]++; }", "::f(int[],int,int)",
         "LOAD_LOCAL_REF 1; LOAD_LOCAL 2; DUP2; LOAD_ELEM; STORE_LOCAL_KEEP 4; INC_I; STORE_ELEM; LOAD_LOCAL 4; "
         "STORE_LOCAL 3; RETURN"},
        {"void f(string s) { s = \"n=\" + 5; }", "::f(string)", "PUSH_STRING 0; PUSH 5; I2S; CONCAT; STORE_LOCAL_REF 1; RETURN"},
        {"void f(bool b) { b = 5 == \"5\"; b = \"5\" == 5; }", "::f(bool)",
         "PUSH 5; I2S; PUSH_STRING 0; CMP_S; NOT; STORE_LOCAL 1; PUSH_STRING 0; PUSH 5; I2S; CMP_S; NOT; STORE_LOCAL 1; "
         "RETURN"},
        {"int g() { return 1; } void f(bool b, object o) { b = g() and g(); b = o or b; }", "::f(bool,object)",
         "LOAD_LOCAL_REF 0; CALL 0 0; AND_JUMP 22; POP; LOAD_LOCAL_REF 0; CALL 0 0; STORE_LOCAL 1; LOAD_LOCAL_REF 2; "
         "REF_BOOL; OR_JUMP 38; POP; LOAD_LOCAL 1; STORE_LOCAL 1; RETURN"},
        {"void f() { float x = 3; int i = 2.5; }", "::f()", "PUSH 3; I2F; STORE_LOCAL 1; PUSH 1075838976; F2I; STORE_LOCAL 2; RETURN"},
        {"void f(string s) { s = s[1,]; }", "::f(string)",
         "LOAD_LOCAL_REF 1; PUSH -1; PUSH_1; SUBSTRING; STRING_COPY; STORE_LOCAL_REF 1; RETURN"},
        {"public int Go(int a, int b) { return a; } void f(C o) { o.Go(1, 2); }", "::f(C)",
         "LOAD_LOCAL_REF 1; PUSH_1; PUSH 2; CALL -2 0; POP; RETURN"},
        {"int n; void f(C o) { o.n = o.n + 1; n++; ++n; }", "::f(C)",
         "LOAD_LOCAL_REF 1; LOAD_LOCAL_REF 1; LOAD_FIELD 2; PUSH_1; ADD_I; STORE_FIELD 2; LOAD_MEMBER 2; DUP; INC_I; "
         "STORE_MEMBER 2; POP; LOAD_MEMBER 2; INC_I; STORE_MEMBER 2; RETURN"},
        {"void f(float x, int i) { x = -x; i = ~i; x = x * i; }", "::f(float,int)",
         "LOAD_LOCAL 1; NEG_F; STORE_LOCAL 1; LOAD_LOCAL 2; INV_I; STORE_LOCAL 2; LOAD_LOCAL 1; LOAD_LOCAL 2; I2F; MUL_F; "
         "STORE_LOCAL 1; RETURN"},
        {"void f(int[] a, string s, int n) { n = a.size() + s.size(); a = new int[n]; s = new string(); a.copy(a); }",
         "::f(int[],string,int)",
         "LOAD_LOCAL_REF 1; ARRAY_SIZE; LOAD_LOCAL_REF 2; STRING_LENGTH; ADD_I; STORE_LOCAL 3; LOAD_LOCAL 3; NEW_ARRAY; "
         "STORE_LOCAL_REF 1; NEW_STRING; STORE_LOCAL_REF 2; LOAD_LOCAL_REF 1; ARRAY_COPY; STORE_LOCAL_REF 1; RETURN"},
    };
    ExpectCode(cases);
}

// A comma list in parentheses runs every member and gives the last one's value.
TEST_F(CodegenTest, CommaListsInParentheses) {
    const CodeCase cases[] = {
        {"int g() { return 1; } void f(int x, string s) { x = (s, g(), 2); }", "::f(int,string)",
         "LOAD_LOCAL_REF 2; POP_REF; LOAD_LOCAL_REF 0; CALL 0 0; POP; PUSH 2; STORE_LOCAL 1; RETURN"},
        // Not folded: the call must run.
        {"int g() { return 1; } void f(int x) { x = (g(), 2) + 3; }", "::f(int)",
         "LOAD_LOCAL_REF 0; CALL 0 0; POP; PUSH 2; PUSH 3; ADD_I; STORE_LOCAL 1; RETURN"},
        // Typed by its last value: an int here, converted to float.
        {"void f(float y, string s) { y = (s, 1); }", "::f(float,string)",
         "LOAD_LOCAL_REF 2; POP_REF; PUSH_1; I2F; STORE_LOCAL 1; RETURN"},
        // As an argument it is one argument.
        {"void h(int a, int b) {} void f(int x) { h((x, 1), 2); }", "::f(int)",
         "LOAD_LOCAL_REF 0; LOAD_LOCAL 1; POP; PUSH_1; PUSH 2; CALL -2 0; RETURN"},
        {"void h(float a) {} void f(int x) { h((x, 1)); }", "::f(int)",
         "LOAD_LOCAL_REF 0; LOAD_LOCAL 1; POP; PUSH_1; I2F; CALL -1 0; RETURN"},
        {"void f(int[] a, int x) { x = a[(x, 0)]; }", "::f(int[],int)",
         "LOAD_LOCAL_REF 1; LOAD_LOCAL 2; POP; PUSH_0; LOAD_ELEM; STORE_LOCAL 2; RETURN"},
    };
    ExpectCode(cases);
}

// The peak of 3 comes from a, b and c all being loaded before MUL_I. A final depth of 0 also needs
// the unused result of g to be popped.
TEST_F(CodegenTest, StackDepthAndCallAccounting) {
    ASSERT_EQ(Build("class C { int g(int a, int b) { return a; } int f(int a, int b, int c) { g(a, b); return a + b * c; } };"), 0)
        << LogText(log);
    GSCFunction* f = Function("::f(int,int,int)");
    EXPECT_EQ(f->code.maxDepth, 3);
    EXPECT_EQ(f->code.depth, 0);
}

TEST_F(CodegenTest, FloatsArePushedAsTheirBits) {
    ASSERT_EQ(Build("class C { float f() { return 2.5; } };"), 0) << LogText(log);
    const ByteBuffer& bytes = Function("::f()")->code.bytes;
    ASSERT_GE(bytes.Size(), 5u);
    // The explicit length 5 is needed because the zero bytes would otherwise end the string. 2.5
    // is 0x40200000, stored low byte first after the PUSH opcode.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), 5), std::string("\x1E\x00\x00\x20\x40", 5));
}

// The line changes where a node is entered: a chain of statements enters its
// first, operands are entered, and a statement without operands counts under
// the line before it.
TEST_F(CodegenTest, LinesChangeWhereANodeIsEntered) {
    struct Case {
        const char* members;
        std::vector<std::pair<uint32_t, uint32_t>> lines;  // code offset, line of ::f()
    } cases[] = {
        {"int x; void f() {\nx = 1;\nx = 2;\n\nx = 3; }", {{0, 2}, {4, 3}, {12, 5}}},
        {"void g() {} void f() {\ng();\ng();\n}", {{0, 2}}},
        {"void g(int a) {} void f() {\ng(1);\ng(\n2);\n}", {{0, 2}, {12, 4}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Build(std::string("class C { ") + c.members + " };"), 0) << c.members << "\n" << LogText(log);
        std::vector<std::pair<uint32_t, uint32_t>> lines;
        for (const LineDebugInfo& l : Function("::f()")->lines) lines.emplace_back(l.offset, l.line);
        EXPECT_EQ(lines, c.lines) << c.members;
    }
}

// A class without initial values gets no initialiser code at all, not even RETURN. Member slots
// start at 2, so a, s and o are 2, 3 and 4; o is listed as a reference slot although nothing
// initialises it.
TEST_F(CodegenTest, ClassInitialisers) {
    ASSERT_EQ(Build("class A { int a; string s; }; class C { int a = 3; string s = \"x\"; object o; };"), 0) << LogText(log);
    ASSERT_EQ(context->Classes().size(), 2u);
    EXPECT_EQ(context->Classes()[0]->initialiser.bytes.Size(), 0u);
    GSCClass& c = *context->Classes()[1];
    EXPECT_EQ(Disassemble(c.initialiser.bytes), "PUSH 3; STORE_MEMBER 2; PUSH_STRING 0; STORE_MEMBER_REF 3; RETURN");
    EXPECT_EQ(c.referenceSlots, (std::vector<uint32_t>{3, 4}));
}

// The whole log is compared, so wording, order and the closing general message are all fixed here.
// The two errors about a function's implementation carry no file or line.
TEST_F(CodegenTest, Failures) {
    struct Case {
        const char* source;
        const char* messages;
    } cases[] = {
        {"class C { void f(int x) { switch (x) { case 1: ; case 1: ; default: ; } } };",
         "main.gs(1) : case has duplicate value, line 1\n\nInternal Code Generation Error...\n"},
        {"class C { void f() { goto Nowhere; } };",
         "main.gs(1) : no matching label, line 1\n\nInternal Code Generation Error...\n"},
        {"class C { void f(); };", "Function ::f() not implemented\n\nInternal Code Generation Error...\n"},
        {"class C { native void f() {} };", "Native function ::f() has been implemented\n\nInternal Code Generation Error...\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Build(c.source), 1) << c.source;
        EXPECT_EQ(LogText(log), c.messages) << c.source;
    }
}

// Slots start at 2, so v32999 is slot 33001, above the 32767 that a signed 16-bit operand can
// hold; written anyway, it would read back as -32535.
TEST_F(CodegenTest, OperandsBeyondSixteenBitsAreRefused) {
    std::string members;
    for (int i = 0; i < 33000; ++i) members += "int v" + std::to_string(i) + ";";
    ASSERT_EQ(Build("class C { " + members + " void f() { v32999 = 1; } };"), 1);
    EXPECT_NE(LogText(log).find("too large for the byte code"), std::string::npos) << LogText(log);
}

}  // namespace
}  // namespace GSCompiler
