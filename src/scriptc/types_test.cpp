/*
 * Pins down the type names, signature texts and operand rules of types.h, with many cases placed
 * right at the border between legal and illegal. The tests share no state and mainly pass bare
 * codes. Only the signature test needs a syntax tree: it parses a small class, fills in the type
 * nodes by hand, and then reads the written text back parameter by parameter.
 */
#include "scriptc/types.h"

#include <gtest/gtest.h>

#include "scriptc/compile_unit.h"
#include "scriptc/parse_text.h"

namespace GSCompiler {
namespace {

TEST(Types, Names) {
    EXPECT_STREQ(TypeName(TYPE_STRING_ARRAY), "string[]");
    EXPECT_STREQ(TypeName(TYPE_NONE), "");
    // 14 is kTypeCount, the first code past the table.
    EXPECT_STREQ(TypeName(14), "illegal type");
    EXPECT_EQ(FullTypeName(TYPE_OBJECT, "Train"), "Train");
    EXPECT_EQ(FullTypeName(TYPE_OBJECT_ARRAY, "Train"), "Train[]");
    EXPECT_EQ(FullTypeName(TYPE_INT_ARRAY, nullptr), "int[]");
    // A class name wins even over a built-in array code, and gets no brackets there.
    EXPECT_EQ(FullTypeName(TYPE_INT_ARRAY, "Stray"), "Stray");
    EXPECT_EQ(FullTypeName(nullptr), "illegal type");
    EXPECT_STREQ(OperatorName(OP_RANGE), "[,]");
    EXPECT_STREQ(OperatorName(OP_NEW), "new");
    // 35 is one past OP_NEW, the last operator.
    EXPECT_STREQ(OperatorName(35), "");
    // Bits 0, 5 and 7 give words 0, 5 and 7, each with its trailing blank.
    EXPECT_EQ(SpecifierText(0x1 | 0x20 | 0x80), "public constructor define ");
    EXPECT_EQ(SpecifierText(0), "");
}

TEST(Types, ReferenceRule) {
    for (int32_t code : {4, 5, 7, 8, 9, 10, 11, 13}) EXPECT_TRUE(IsReferenceType(code)) << code;
    // Two of these lie next to accepted codes: 6 is void[], just below the real arrays, and 12 is
    // TYPE_NONE, between object[] and null.
    for (int32_t code : {0, 1, 2, 3, 6, 12, 14}) EXPECT_FALSE(IsReferenceType(code)) << code;
}

// "Object" differs from "object" by case and "int []" from "int[]" by a blank, so both are read as
// class names.
TEST(Types, ParseTypeText) {
    struct Case {
        const char* text;
        int32_t code;
        const char* className;
    } cases[] = {
        {"float", TYPE_FLOAT, ""}, {"object[]", TYPE_OBJECT_ARRAY, ""}, {"null", TYPE_NULL, ""},
        {"Train[]", TYPE_OBJECT_ARRAY, "Train"}, {"Object", TYPE_OBJECT, "Object"}, {"int []", TYPE_OBJECT_ARRAY, "int "},
    };
    for (const Case& c : cases) {
        // A fresh string for each case, so an empty result proves that a built-in name did not
        // write to it.
        std::string name;
        EXPECT_EQ(ParseTypeText(c.text, name), c.code) << c.text;
        EXPECT_EQ(name, c.className) << c.text;
    }
}

TEST(Types, SignatureTextAndParameters) {
    CompileUnit unit;
    std::string source = "class Depot { object[] Find(float x, Train t) {} void Go() {} int Bad; };";
    // An assertion that stops the test, because the tree is dereferenced right below.
    ASSERT_EQ(ParseText(unit, source.data(), source.size()), 0);
    // The first member of the class; next leads on to Go and then to Bad.
    ParseNode* find = unit.root->child[2];
    ParseNode* go = find->next;
    // The semantic pass types the type nodes; do it by hand here.
    find->child[0]->valueType = TYPE_OBJECT_ARRAY;
    // Parameters form a list starting at child[2], each with its type node in child[0].
    find->child[2]->child[0]->valueType = TYPE_FLOAT;
    find->child[2]->next->child[0]->valueType = TYPE_OBJECT;
    find->child[2]->next->child[0]->className = "Train";
    go->child[0]->valueType = TYPE_VOID;

    std::string text;
    ASSERT_TRUE(SignatureText(nullptr, find, false, text));
    EXPECT_EQ(text, "::Find(float,Train)");
    ASSERT_TRUE(SignatureText("Depot", find, true, text));
    EXPECT_EQ(text, "$object[]@Depot::Find(float,Train)");
    // The class part comes from the argument, not from the tree: Go is declared in Depot but is
    // written under Loco.
    ASSERT_TRUE(SignatureText("Loco", go, true, text));
    EXPECT_EQ(text, "$void@Loco::Go()");
    // This is the variable Bad, neither a function nor a prototype.
    EXPECT_FALSE(SignatureText(nullptr, go->next, false, text));

    int position = 0;
    std::string type;
    ASSERT_TRUE(FirstParameter("::Find(float,Train)", position, type));
    EXPECT_EQ(type, "float");
    ASSERT_TRUE(NextParameter("::Find(float,Train)", position, type));
    EXPECT_EQ(type, "Train");
    // After "Train" the position equals the text's length, so the list is used up.
    EXPECT_FALSE(NextParameter("::Find(float,Train)", position, type));
    EXPECT_EQ(position, -1);
    // Here the walk meets ")" at once; the next text fails earlier, for want of a "(".
    EXPECT_FALSE(FirstParameter("::Go()", position, type));
    EXPECT_FALSE(FirstParameter("no list", position, type));
    EXPECT_EQ(position, -1);
}

TEST(Types, SameType) {
    EXPECT_TRUE(SameType(TYPE_OBJECT, "Train", TYPE_NULL, nullptr));
    EXPECT_FALSE(SameType(TYPE_OBJECT, "Train", TYPE_OBJECT, "Wagon"));
    // One missing class name is a mismatch, two missing ones are a match.
    EXPECT_FALSE(SameType(TYPE_OBJECT, "Train", TYPE_OBJECT, nullptr));
    EXPECT_TRUE(SameType(TYPE_OBJECT, nullptr, TYPE_OBJECT, nullptr));
    // Arrays of objects are compared by code alone.
    EXPECT_TRUE(SameType(TYPE_OBJECT_ARRAY, "Train", TYPE_OBJECT_ARRAY, "Wagon"));
    EXPECT_FALSE(SameType(TYPE_INT, nullptr, TYPE_FLOAT, nullptr));
    EXPECT_FALSE(SameType(TYPE_NULL, nullptr, TYPE_STRING, nullptr));
}

// Each row is a legal pairing or a near miss: bool joins a string but does not add to an int, null
// compares with a string but does not add to one, and void[] does not even equal itself.
TEST(Types, OperatorTables) {
    struct Case {
        int32_t op, left, right, result;
    } cases[] = {
        {OP_MOD, TYPE_INT, TYPE_FLOAT, TYPE_FLOAT},
        {OP_MUL, TYPE_INT, TYPE_INT, TYPE_INT},
        {OP_ADD, TYPE_BOOL, TYPE_STRING, TYPE_STRING},
        {OP_ADD, TYPE_STRING, TYPE_STRING, TYPE_STRING},
        {OP_ADD, TYPE_BOOL, TYPE_INT, TYPE_NONE},
        {OP_ADD, TYPE_STRING, TYPE_NULL, TYPE_NONE},
        {OP_AND, TYPE_STRING, TYPE_NULL, TYPE_NONE},
        {OP_AND, TYPE_STRING, TYPE_INT, TYPE_BOOL},
        {OP_OR, TYPE_OBJECT_ARRAY, TYPE_BOOL, TYPE_BOOL},
        {OP_LT, TYPE_INT, TYPE_STRING, TYPE_BOOL},
        {OP_EQ, TYPE_BOOL, TYPE_FLOAT, TYPE_BOOL},
        {OP_EQ, TYPE_STRING, TYPE_NULL, TYPE_BOOL},
        {OP_EQ, TYPE_OBJECT, TYPE_STRING, TYPE_NONE},
        {OP_EQ, TYPE_INT_ARRAY, TYPE_FLOAT_ARRAY, TYPE_NONE},
        {OP_NE, TYPE_INT_ARRAY, TYPE_NULL, TYPE_BOOL},
        {OP_EQ, TYPE_NULL, TYPE_NULL, TYPE_BOOL},
        {OP_EQ, TYPE_VOID_ARRAY, TYPE_VOID_ARRAY, TYPE_NONE},
        {OP_SHL, TYPE_INT, TYPE_FLOAT, TYPE_NONE},
        {OP_BIT_OR, TYPE_INT, TYPE_INT, TYPE_INT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TwoOperandResult(c.op, c.left, c.right), c.result) << c.op << " " << c.left << " " << c.right;

    EXPECT_EQ(UnaryResult(OP_NEGATE, TYPE_FLOAT), TYPE_FLOAT);
    // Bool counts as a number for none of the stepping operators.
    EXPECT_EQ(UnaryResult(OP_PRE_INC, TYPE_BOOL), TYPE_NONE);
    EXPECT_EQ(UnaryResult(OP_NOT, TYPE_STRING_ARRAY), TYPE_BOOL);
    // Null is the one reference type that cannot be tested.
    EXPECT_EQ(UnaryResult(OP_NOT, TYPE_NULL), TYPE_NONE);
    EXPECT_EQ(UnaryResult(OP_INVERT, TYPE_FLOAT), TYPE_NONE);
}

TEST(Types, Assignable) {
    EXPECT_TRUE(Assignable(TYPE_STRING, TYPE_INT));
    EXPECT_FALSE(Assignable(TYPE_INT, TYPE_STRING));
    EXPECT_FALSE(Assignable(TYPE_OBJECT, TYPE_INT_ARRAY));
    EXPECT_TRUE(Assignable(TYPE_OBJECT, TYPE_NULL));
    EXPECT_TRUE(Assignable(TYPE_INT_ARRAY, TYPE_NULL));
    EXPECT_FALSE(Assignable(TYPE_INT_ARRAY, TYPE_FLOAT_ARRAY));
    EXPECT_TRUE(Assignable(TYPE_NULL, TYPE_OBJECT_ARRAY));
    // Void has no values to assign, not even to itself.
    EXPECT_FALSE(Assignable(TYPE_VOID, TYPE_VOID));
    EXPECT_FALSE(Assignable(TYPE_INT, TYPE_NONE));
    // Refused by the range check before the rules are consulted.
    EXPECT_FALSE(Assignable(TYPE_INT, 99));
}

}  // namespace
}  // namespace GSCompiler
