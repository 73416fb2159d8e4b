// ParseNode: the fixed-size record of the parse tree that the parser builds
// and the semantic pass and code generator decorate; the codes of its
// categories, kinds and flag bits.
#pragma once

#include <cstdint>
#include <cstring>

namespace GSCompiler {

enum NodeCategory : int32_t { NODE_DECL = 0, NODE_STMT = 1, NODE_EXPR = 2 };

enum DeclKind : int32_t {
    DECL_FUNCTION = 0,
    DECL_PROTOTYPE = 1,
    DECL_INCLUDE = 2,
    DECL_CLASS = 3,
    DECL_VARIABLES = 4,
    DECL_DECLARATOR = 5,
    DECL_TYPE = 6,
    DECL_PARAMETER = 7,
    DECL_NAME = 8,
};

enum StmtKind : int32_t {
    STMT_RETURN = 0,
    STMT_BREAK = 1,
    STMT_CONTINUE = 2,
    STMT_GOTO = 3,
    STMT_FOR = 4,
    STMT_WHILE = 5,
    STMT_SWITCH = 6,
    STMT_IF = 7,
    STMT_DEFAULT = 8,
    STMT_CASE = 9,
    STMT_LABEL = 10,
    STMT_COMPOUND = 11,
    STMT_WAIT = 12,
    STMT_ON = 13,
};

enum ExprKind : int32_t {
    EXPR_OPERATOR = 0,
    EXPR_CONSTANT = 1,
    EXPR_IDENTIFIER = 2,
    EXPR_CALL = 3,
    EXPR_MEMBER_NAME = 4,
    EXPR_ME = 5,
    EXPR_NULL = 6,
};

// Sub-codes of EXPR_CONSTANT.
enum ConstantKind : int32_t { CONST_BOOL = 0, CONST_INT = 1, CONST_FLOAT = 2, CONST_STRING = 3 };

// Declaration specifiers (low byte of node and symbol flags).
constexpr uint32_t kSpecPublic = 0x1;
constexpr uint32_t kSpecNative = 0x2;
constexpr uint32_t kSpecStatic = 0x4;
constexpr uint32_t kSpecFinal = 0x8;
constexpr uint32_t kSpecThread = 0x10;
constexpr uint32_t kSpecConstructor = 0x20;
constexpr uint32_t kSpecGame = 0x40;
constexpr uint32_t kSpecDefine = 0x80;

// Marks of the parser.
constexpr uint32_t kFlagMember = 0x4000000;        // a variable declaration at class level
constexpr uint32_t kFlagFunctionBody = 0x8000000;  // the compound statement of a function
constexpr uint32_t kFlagValueUnused = 0x10000000;  // the value of this expression is dropped
// Decorations of the semantic pass and the code generator.
constexpr uint32_t kFlagClassRef = 0x4;            // the identifier names a class
constexpr uint32_t kFlagHasDefault = 0x400000;     // a switch that has met its default
constexpr uint32_t kFlagResultDropped = 0x800000;  // the generator already dropped the value
constexpr uint32_t kFlagCallThroughDot = 0x20000000;
constexpr uint32_t kFlagLValue = 0x40000000;
constexpr uint32_t kFlagLocal = 0x80000000;

// Type codes of a node's valueType (see types.h).
constexpr int32_t kNoType = 12;

struct ParseNode;

union NodeValue {
    const char* text;   // names and string constants
    int32_t number;     // integer and bool constants, float bits, label ids, local counters
    ParseNode* target;  // the statement a break, continue, case, default or on belongs to
};

struct ParseNode {
    ParseNode* child[4];
    ParseNode* next;    // the next node of a list
    ParseNode* parent;  // set by the semantic pass: the enclosing node or the previous list member
    // Set by the semantic pass: the node whose child list holds this node's list.
    ParseNode* owner;
    int32_t category;
    NodeValue value;
    int32_t kind;
    int32_t subCode;  // operator, type or constant code; -1 where unused
    int32_t line;
    uint32_t flags;
    int32_t slot;
    int32_t valueType;
    const char* className;
    ParseNode* chain;  // a switch's case and default labels, a wait's on labels, newest first
    void* generator;   // the code generator's per-statement record while it compiles the node

    bool Is(int32_t c, int32_t k) const { return category == c && kind == k; }
    bool IsOperator(int32_t op) const { return category == NODE_EXPR && kind == EXPR_OPERATOR && subCode == op; }
    float FloatValue() const {
        float f;
        std::memcpy(&f, &value.number, sizeof f);
        return f;
    }
    void SetFloat(float f) { std::memcpy(&value.number, &f, sizeof f); }
};

// The last node of the list that starts at node (node itself when it has no next).
inline ParseNode* LastInList(ParseNode* node) {
    while (node && node->next) node = node->next;
    return node;
}

// A parenthesised comma list standing as one operand: a chain whose members
// but the last are marked as dropped.
inline bool IsCommaList(const ParseNode* node) { return node && (node->flags & kFlagValueUnused) && node->next; }

// A constant operand that folding may replace (not the value of a comma list, whose other members must run).
inline bool IsConstant(const ParseNode* node) {
    return node && node->Is(NODE_EXPR, EXPR_CONSTANT) && !IsCommaList(node);
}

// An operand that names a storage place (a comma list is none).
inline bool IsPlace(const ParseNode* node) { return node && (node->flags & kFlagLValue) && !IsCommaList(node); }

// The node that gives an operand its value: the last member of a comma list,
// else the node itself. An argument list holds such lists among its members,
// so there it gives the value of the argument that starts at node.
inline const ParseNode* ValueOf(const ParseNode* node) {
    while (IsCommaList(node)) node = node->next;
    return node;
}
inline ParseNode* ValueOf(ParseNode* node) { return const_cast<ParseNode*>(ValueOf(static_cast<const ParseNode*>(node))); }

// True when node is the called expression of the call that holds it.
inline bool IsCallee(const ParseNode* node) {
    const ParseNode* p = node->parent;
    return p && p->Is(NODE_EXPR, EXPR_CALL) && p->child[0] == node;
}

}  // namespace GSCompiler
