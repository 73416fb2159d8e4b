// The type codes and operator codes of the script language, their texts,
// function signature texts, and the tables that say which operand types an
// operator takes, what it yields, and which values a type accepts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace GSCompiler {

struct ParseNode;

enum TypeCode : int32_t {
    TYPE_VOID = 0,
    TYPE_BOOL = 1,
    TYPE_INT = 2,
    TYPE_FLOAT = 3,
    TYPE_STRING = 4,
    TYPE_OBJECT = 5,
    TYPE_VOID_ARRAY = 6,
    TYPE_BOOL_ARRAY = 7,
    TYPE_INT_ARRAY = 8,
    TYPE_FLOAT_ARRAY = 9,
    TYPE_STRING_ARRAY = 10,
    TYPE_OBJECT_ARRAY = 11,
    TYPE_NONE = 12,  // no type yet; also what the tables give for an illegal pairing
    TYPE_NULL = 13,
};
constexpr int32_t kTypeCount = 14;
constexpr int32_t kArrayOffset = 6;  // array code = element code + 6

enum OperatorCode : int32_t {
    OP_POST_DEC = 0,
    OP_POST_INC = 1,
    OP_MEMBER = 2,
    OP_PLUS = 3,
    OP_NEGATE = 4,
    OP_NOT = 5,
    OP_INVERT = 6,
    OP_PRE_DEC = 7,
    OP_PRE_INC = 8,
    OP_RANGE = 9,
    OP_INDEX = 10,
    OP_CAST = 11,
    OP_MUL = 12,
    OP_DIV = 13,
    OP_MOD = 14,
    OP_ADD = 15,
    OP_SUB = 16,
    OP_SHL = 17,
    OP_SHR = 18,
    OP_LT = 19,
    OP_GT = 20,
    OP_LE = 21,
    OP_GE = 22,
    OP_EQ = 23,
    OP_NE = 24,
    OP_BIT_AND = 25,
    OP_BIT_XOR = 26,
    OP_BIT_OR = 27,
    OP_AND = 28,
    OP_OR = 29,
    OP_ASSIGN = 30,
    OP_SIZE = 31,
    OP_ISCLASS = 32,
    OP_COPY = 33,
    OP_NEW = 34,
};

// "void" ... "null"; "" for TYPE_NONE, "illegal type" for any other code.
const char* TypeName(int32_t code);
// Strings, objects, the arrays other than void[], and null.
bool IsReferenceType(int32_t code);
bool IsArrayType(int32_t code);  // bool[] to object[] (void[] is not)
// The class name when there is one (with "[]" for object[]), else TypeName.
std::string FullTypeName(int32_t code, const char* className);
// The same for a node's valueType and className; "illegal type" for no node.
std::string FullTypeName(const ParseNode* node);
const char* OperatorName(int32_t code);
// "public native ..." for the specifier bits set, each word followed by a blank.
std::string SpecifierText(uint32_t flags);

// The signature text of a function or prototype node: "$" and its return
// type (with withReturnType), "@" and className (when given), "::", the name
// and the parameter types in parentheses. False for another kind of node.
bool SignatureText(const char* className, const ParseNode* function, bool withReturnType, std::string& text);
// Reads the parameter types of a signature one by one: First starts after
// the first "(", each call copies the next type text into type; false (and
// position -1) when there is none.
bool FirstParameter(std::string_view signature, int& position, std::string& type);
bool NextParameter(std::string_view signature, int& position, std::string& type);
// The type code of a type text; for a class name (5, or 11 when it holds
// "[]") className receives the name.
int32_t ParseTypeText(std::string_view text, std::string& className);

// Type identity: null matches object; object types compare their class names.
bool SameType(int32_t codeA, const char* classA, int32_t codeB, const char* classB);
bool SameType(const ParseNode* a, const ParseNode* b);

// The result types of the table-typed operators; TYPE_NONE when illegal.
int32_t UnaryResult(int32_t op, int32_t operand);
int32_t TwoOperandResult(int32_t op, int32_t left, int32_t right);
// Whether a value of type value may be assigned to (or cast into) target.
bool Assignable(int32_t target, int32_t value);

}  // namespace GSCompiler
