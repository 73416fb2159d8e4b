/*
 * Answers questions about script types from their integer codes: what they are called, how a
 * function's signature is written, and what an operator or an assignment makes of them. The codes
 * index the name tables directly, so the order of those tables must follow the enums in types.h.
 * SignatureText writes the form that FirstParameter and NextParameter walk, and ParseTypeText can
 * turn a type text back into a code. The rule functions keep no state and print nothing: an
 * illegal pairing comes back as TYPE_NONE or false.
 */
#include "scriptc/types.h"

#include <cstring>

#include "scriptc/parse_node.h"

namespace GSCompiler {

namespace {

// Indexed by TypeCode; the empty entry at 12 belongs to TYPE_NONE.
const char* const kTypeNames[kTypeCount] = {"void",   "bool",   "int",    "float",   "string",   "object",   "void[]",
                                            "bool[]", "int[]",  "float[]", "string[]", "object[]", "",       "null"};

bool InRange(int32_t code) { return code >= 0 && code < kTypeCount; }
bool IsScalar(int32_t code) { return code == TYPE_BOOL || code == TYPE_INT || code == TYPE_FLOAT; }
bool IsNumber(int32_t code) { return code == TYPE_INT || code == TYPE_FLOAT; }
// The operand types of "!", "and" and "or": every value but null, void and void[].
bool IsTestable(int32_t code) { return (code >= TYPE_BOOL && code <= TYPE_OBJECT) || IsArrayType(code); }

// Int results only from two ints; int with float gives float. Bool is not a number here, so bool
// with int gives TYPE_NONE.
int32_t Arithmetic(int32_t left, int32_t right) {
    if (!IsNumber(left) || !IsNumber(right)) return TYPE_NONE;
    return left == TYPE_INT && right == TYPE_INT ? TYPE_INT : TYPE_FLOAT;
}

// Bool, int, float and string compare freely with one another, so int with string is legal. Null
// pairs with string, object, an array or null, while two arrays need the same code. Ordering and
// equality operators share this rule.
int32_t Comparison(int32_t l, int32_t r) {
    bool scalarOrString = (IsScalar(l) || l == TYPE_STRING) && (IsScalar(r) || r == TYPE_STRING);
    bool stringNull = (l == TYPE_STRING && r == TYPE_NULL) || (l == TYPE_NULL && r == TYPE_STRING);
    bool objects = (l == TYPE_OBJECT || l == TYPE_NULL) && (r == TYPE_OBJECT || r == TYPE_NULL);
    bool arrays = IsArrayType(l) && (r == l || r == TYPE_NULL);
    bool nullArray = l == TYPE_NULL && IsArrayType(r);
    return scalarOrString || stringNull || objects || arrays || nullArray ? TYPE_BOOL : TYPE_NONE;
}

}  // namespace

const char* TypeName(int32_t code) { return InRange(code) ? kTypeNames[code] : "illegal type"; }

bool IsArrayType(int32_t code) { return code >= TYPE_BOOL_ARRAY && code <= TYPE_OBJECT_ARRAY; }

bool IsReferenceType(int32_t code) {
    return code == TYPE_STRING || code == TYPE_OBJECT || IsArrayType(code) || code == TYPE_NULL;
}

// A class name replaces the code's own name whatever the code is; only object[] adds brackets to
// it.
std::string FullTypeName(int32_t code, const char* className) {
    if (className && code == TYPE_OBJECT_ARRAY) return std::string(className) + "[]";
    if (className) return className;
    return TypeName(code);
}

std::string FullTypeName(const ParseNode* node) {
    return node ? FullTypeName(node->valueType, node->className) : std::string("illegal type");
}

const char* OperatorName(int32_t code) {
    // Indexed by OperatorCode. Some texts occur twice because prefix and postfix, or unary and
    // binary, forms have separate codes.
    static const char* const kNames[] = {"--", "++", ".",  "+",  "-",  "!",   "~",   "--",  "++",      "[,]",  "[]",   "()",
                                         "*",  "/",  "%",  "+",  "-",  "<<",  ">>",  "<",   ">",       "<=",   ">=",   "==",
                                         "!=", "&",  "^",  "|",  "and", "or", "=",   "size", "isclass", "copy", "new"};
    return code >= 0 && code < static_cast<int32_t>(sizeof kNames / sizeof kNames[0]) ? kNames[code] : "";
}

std::string SpecifierText(uint32_t flags) {
    static const char* const kWords[] = {"public ", "native ", "static ", "final ", "thread ", "constructor ", "game ", "define "};
    std::string text;
    // Bit n selects word n, so the words come out in bit order: 0x1 | 0x20 gives "public
    // constructor ". Bits above 7 are ignored.
    for (int bit = 0; bit < 8; ++bit)
        if (flags & (1u << bit)) text += kWords[bit];
    return text;
}

// Reads the node by position: child 0 is the return type, child 1 the name, child 2 the first
// parameter, with the others linked through next. The type nodes must already carry valueType and
// className, since FullTypeName looks at nothing else. On false, text keeps its old content.
bool SignatureText(const char* className, const ParseNode* function, bool withReturnType, std::string& text) {
    if (!function || !(function->Is(NODE_DECL, DECL_FUNCTION) || function->Is(NODE_DECL, DECL_PROTOTYPE))) return false;
    text.clear();
    if (withReturnType && function->child[0]) text += "$" + FullTypeName(function->child[0]);
    if (className) text += std::string("@") + className;
    if (function->child[1]) text += std::string("::") + function->child[1]->value.text + "(";
    for (const ParseNode* p = function->child[2]; p; p = p->next) {
        if (p != function->child[2]) text += ",";
        text += FullTypeName(p->child[0]);
    }
    text += ")";
    return true;
}

// Position is the index where the next type text starts. In "::Find(float,Train)" it goes from 7
// to 13 after "float" and to 19 after "Train"; 19 is the length, so the next call fails. Once it
// is -1, further calls keep failing.
bool NextParameter(std::string_view signature, int& position, std::string& type) {
    if (position < 0 || static_cast<size_t>(position) >= signature.size()) {
        position = -1;
        return false;
    }
    size_t end = signature.find_first_of(",)", static_cast<size_t>(position));
    // An empty piece ends the walk too, which is how "()" reports no parameters.
    if (end == std::string_view::npos || end == static_cast<size_t>(position)) {
        position = -1;
        return false;
    }
    type.assign(signature.substr(static_cast<size_t>(position), end - static_cast<size_t>(position)));
    position = static_cast<int>(end + 1);
    return true;
}

bool FirstParameter(std::string_view signature, int& position, std::string& type) {
    size_t open = signature.find('(');
    if (open == std::string_view::npos) {
        position = -1;
        return false;
    }
    position = static_cast<int>(open + 1);
    return NextParameter(signature, position, type);
}

// Built-in names must match exactly, including case and blanks, and for them className is left
// untouched. Whatever else comes in is taken as a class name, without checking that such a class
// exists.
int32_t ParseTypeText(std::string_view text, std::string& className) {
    for (int32_t code = 0; code < kTypeCount; ++code)
        if (code != TYPE_NONE && text == kTypeNames[code]) return code;
    className.assign(text);
    if (text.find("[]") != std::string_view::npos) {
        className.resize(className.size() - 2);
        return TYPE_OBJECT_ARRAY;
    }
    return TYPE_OBJECT;
}

// Null matches object but not string. Class names count for object only, so object[] of two
// different classes is the same type.
bool SameType(int32_t codeA, const char* classA, int32_t codeB, const char* classB) {
    if ((codeA == TYPE_NULL && codeB == TYPE_OBJECT) || (codeA == TYPE_OBJECT && codeB == TYPE_NULL)) return true;
    if (codeA != codeB) return false;
    if (codeA != TYPE_OBJECT) return true;
    // Two nameless objects match; a named and a nameless one do not.
    if (!classA || !classB) return !classA && !classB;
    return std::strcmp(classA, classB) == 0;
}

bool SameType(const ParseNode* a, const ParseNode* b) { return SameType(a->valueType, a->className, b->valueType, b->className); }

int32_t UnaryResult(int32_t op, int32_t operand) {
    switch (op) {
        case OP_POST_DEC:
        case OP_POST_INC:
        case OP_PRE_DEC:
        case OP_PRE_INC:
        case OP_PLUS:
        // Stepping and signs keep the operand's type, and bool is refused.
        case OP_NEGATE: return IsNumber(operand) ? operand : TYPE_NONE;
        case OP_NOT: return IsTestable(operand) ? TYPE_BOOL : TYPE_NONE;
        case OP_INVERT: return operand == TYPE_INT ? TYPE_INT : TYPE_NONE;
        default: return TYPE_NONE;
    }
}

int32_t TwoOperandResult(int32_t op, int32_t left, int32_t right) {
    if (!InRange(left) || !InRange(right)) return TYPE_NONE;
    switch (op) {
        case OP_MUL:
        case OP_DIV:
        case OP_MOD:
        case OP_SUB: return Arithmetic(left, right);
        case OP_ADD: {
            // A string on either side with bool, int, float or string gives string. String with
            // null is no such pair, and Arithmetic then refuses it as well.
            bool stringPair = (left == TYPE_STRING && (IsScalar(right) || right == TYPE_STRING)) ||
                              (right == TYPE_STRING && IsScalar(left));
            return stringPair ? TYPE_STRING : Arithmetic(left, right);
        }
        case OP_SHL:
        case OP_SHR:
        case OP_BIT_AND:
        case OP_BIT_XOR:
        case OP_BIT_OR: return left == TYPE_INT && right == TYPE_INT ? TYPE_INT : TYPE_NONE;
        case OP_LT:
        case OP_GT:
        case OP_LE:
        case OP_GE:
        case OP_EQ:
        case OP_NE: return Comparison(left, right);
        case OP_AND:
        case OP_OR: return IsTestable(left) && IsTestable(right) ? TYPE_BOOL : TYPE_NONE;
        default: return TYPE_NONE;
    }
}

// Bool, int and float accept one another and string accepts all three, but a string is not
// accepted back by them.
bool Assignable(int32_t target, int32_t value) {
    if (!InRange(target) || !InRange(value)) return false;
    switch (target) {
        case TYPE_BOOL:
        case TYPE_INT:
        case TYPE_FLOAT: return IsScalar(value);
        case TYPE_STRING: return IsScalar(value) || value == TYPE_STRING || value == TYPE_NULL;
        case TYPE_OBJECT: return value == TYPE_OBJECT || value == TYPE_NULL;
        // The mirror of null as a value: the types that accept null are accepted here, and null
        // itself is not.
        case TYPE_NULL: return value == TYPE_STRING || value == TYPE_OBJECT || IsArrayType(value);
        // Void, void[] and TYPE_NONE also land here and fail IsArrayType, so even void to void is
        // refused.
        default: return IsArrayType(target) && (value == target || value == TYPE_NULL);
    }
}

}  // namespace GSCompiler
