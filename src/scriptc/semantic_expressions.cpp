/*
 * Checks the expression nodes of the parse tree and writes value type, class name, flags and slot
 * into them for code generation. CheckExpression sends a node to the check for its kind; these
 * checks read the types already stored in the children and do not descend, so operands must be
 * checked before the node that uses them. Operators on constants are folded by turning their own
 * node into a constant, which lets an enclosing operator fold in turn. Calls are resolved last
 * among their parts: the callee's dot node supplies the class, the argument types pick the
 * overload, and conversions are added to the tree as cast nodes.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "scriptc/compile_unit.h"
#include "scriptc/semantic_pass.h"
#include "scriptc/symbol_table.h"
#include "scriptc/types.h"

namespace GSCompiler {

namespace {

constexpr size_t kMaxCandidates = 1024;

// Strings, arrays other than void[], and null: what [], [,], size and copy take.
bool IsIndexable(int32_t type) { return type == TYPE_STRING || IsArrayType(type) || type == TYPE_NULL; }

// Types without a constant kind of their own are kept as CONST_INT, so for everything but strings
// the valid member of the node's value is the number.
int32_t ConstantKindOf(int32_t type) {
    switch (type) {
        case TYPE_BOOL: return CONST_BOOL;
        case TYPE_FLOAT: return CONST_FLOAT;
        case TYPE_STRING: return CONST_STRING;
        default: return CONST_INT;
    }
}

// The kind has to be tested first, because a float constant keeps its bit pattern in value.number:
// 1.0f read as an integer would be 1065353216.
float AsFloat(const ParseNode* constant) {
    return constant->subCode == CONST_FLOAT ? constant->FloatValue() : static_cast<float>(constant->value.number);
}

// A constant's truth as a 32-bit pattern; a string constant is always true.
bool IsNonZero(const ParseNode* constant) {
    return constant->subCode == CONST_STRING || constant->value.number != 0;
}

// Treats the class name "object" like no class at all, so that CastAllowed skips the ancestor test
// for plain objects.
const char* ClassOf(const char* className) {
    return className && std::strcmp(className, "object") == 0 ? nullptr : className;
}

}  // namespace

// Takes the name from child[0] in both written forms: Add(1) gives "Add" from the identifier, and
// player.Add(1) gives it from the right side of the dot. Any other callee, such as a comma list or
// the result of another call, gives nullptr.
const char* CalleeName(const ParseNode* node) {
    const ParseNode* callee = node->child[0];
    if (!callee || callee->category != NODE_EXPR || IsCommaList(callee)) return nullptr;
    if (callee->kind == EXPR_IDENTIFIER) return callee->value.text;
    if (callee->IsOperator(OP_MEMBER) && callee->child[1]) return callee->child[1]->value.text;
    return nullptr;
}

// Rewrites the node in place, so links from its parent and neighbours stay valid. The type decides
// which argument counts: text for a string, number for the rest, with a float passed as its bit
// pattern. Children are not touched; the caller decides whether to drop them.
void SemanticPass::MakeConstant(ParseNode* node, int32_t type, uint32_t flags, const char* text, int32_t number) {
    node->category = NODE_EXPR;
    node->kind = EXPR_CONSTANT;
    node->valueType = type;
    // The parser's mark that the value is dropped stays with the node.
    node->flags = flags | (node->flags & kFlagValueUnused);
    node->subCode = ConstantKindOf(type);
    if (node->subCode == CONST_STRING)
        node->value.text = text ? text : "";
    else
        node->value.number = number;
}

// A false result does not always come with a message from here: an operator with a missing
// operand, for example, just returns false.
bool SemanticPass::CheckExpression(ParseNode* node) {
    switch (node->kind) {
        case EXPR_CONSTANT:
            switch (node->subCode) {
                case CONST_BOOL: node->valueType = TYPE_BOOL; break;
                case CONST_INT: node->valueType = TYPE_INT; break;
                case CONST_FLOAT: node->valueType = TYPE_FLOAT; break;
                case CONST_STRING: node->valueType = TYPE_STRING; break;
                default: node->valueType = TYPE_VOID; break;
            }
            return true;
        case EXPR_IDENTIFIER: return ResolveIdentifier(node);
        case EXPR_CALL: return ResolveCall(node);
        case EXPR_ME: return CheckMe(node);
        case EXPR_NULL: node->valueType = TYPE_NULL; return true;
        case EXPR_OPERATOR: return CheckOperator(node);
        default: return true;  // member names are typed by their "." node
    }
}

// Gives me the class being walked, so a member access on it starts the lookup there. Without a
// current class there is no object it could stand for.
bool SemanticPass::CheckMe(ParseNode* node) {
    GSClassSymbol* cls = walk_.currentClass;
    if (!cls) {
        Error(node->line, "me keyword invalid in static, line %d.", node->line);
        return false;
    }
    table_.NumberReference(cls);
    node->valueType = TYPE_OBJECT;
    node->className = cls->name;
    return true;
}

bool SemanticPass::ResolveIdentifier(ParseNode* node) {
    const char* name = node->value.text;
    GSSymbol* symbol = table_.Lookup(name, walk_.currentClass, true, false);
    if (!symbol) {
        if (IsCallee(node)) return true;  // the call resolves it among the functions
        Error(node->line, "variable %s not declared, line %d.", name, node->line);
        return false;
    }
    if (symbol->kind == SYM_VARIABLE) {
        auto* variable = static_cast<GSVariableSymbol*>(symbol);
        // A define is replaced by its value and not given a slot. Since the node is then a
        // constant, an enclosing operator can fold it: with N defined as 4, N * 2 becomes 8.
        if (variable->flags & kSpecDefine) {
            MakeConstant(node, variable->type, variable->flags, variable->defineText, variable->defineValue);
            node->child[0] = node->child[1] = nullptr;
            return true;
        }
        node->valueType = variable->type;
        node->flags |= variable->flags | kFlagLValue;
        node->className = variable->className;
        // GetSlot writes the slot into the node, and a result other than 0 makes the check fail.
        return variable->GetSlot(walk_.currentClass, node->slot) == 0;
    }
    if (symbol->kind == SYM_CLASS) {
        bool ok = true;
        const ParseNode* parent = node->parent;
        // A class that is not static may still stand left of a dot, because its defines can be
        // read that way. CheckMember accepts Player.MAX if MAX is a define and refuses other
        // variables there.
        bool leftOfDot = parent && parent->IsOperator(OP_MEMBER) && parent->child[0] == node;
        if (!(symbol->flags & kSpecStatic) && !leftOfDot) {
            Error(node->line, "class %s is not static, line %d.", name, node->line);
            ok = false;
        }
        node->valueType = TYPE_OBJECT;
        // kFlagClassRef tells CheckMember that the left side is the class itself and not an object
        // of it.
        node->flags |= symbol->flags | kFlagClassRef;
        node->className = symbol->name;
        return ok;
    }
    node->valueType = symbol->type;
    node->flags |= symbol->flags;
    return true;
}

bool SemanticPass::CheckOperator(ParseNode* node) {
    int32_t op = node->subCode;
    ParseNode* left = ValueOf(node->child[0]);
    ParseNode* right = ValueOf(node->child[1]);
    switch (op) {
        case OP_POST_DEC:
        case OP_POST_INC:
        case OP_PLUS:
        case OP_NEGATE:
        case OP_NOT:
        case OP_INVERT:
        case OP_PRE_DEC:
        case OP_PRE_INC: {
            if (!left) return false;
            node->valueType = UnaryResult(op, left->valueType);
            if (node->valueType == TYPE_NONE) {
                Error(node->line, "illegal types for unary operand %s, line %d", OperatorName(op), node->line);
                return false;
            }
            // The four step operators write their result back, so they need a place and are not
            // folded. The others only read the operand and can be folded if it is constant.
            bool step = op == OP_POST_DEC || op == OP_POST_INC || op == OP_PRE_DEC || op == OP_PRE_INC;
            if (step && !IsPlace(node->child[0])) {
                Error(node->line, "expression not an l-value for %s operator, line %d", OperatorName(op), node->line);
                return false;
            }
            if (!step && IsConstant(node->child[0])) FoldUnary(node);
            return true;
        }
        case OP_MEMBER: return CheckMember(node);
        case OP_RANGE: return CheckIndex(node, true);
        case OP_INDEX: return CheckIndex(node, false);
        case OP_CAST: return CheckCast(node);
        case OP_ASSIGN: return CheckAssignment(node);
        case OP_SIZE: return CheckSize(node);
        case OP_ISCLASS: return CheckIsClass(node);
        case OP_COPY: return CheckCopy(node);
        case OP_NEW: return CheckNew(node);
        default: break;
    }
    // Depends on the order of the operator codes: the two-operand operators typed here must lie
    // between OP_MUL and OP_OR. A code outside that range is accepted without getting a type.
    if (op < OP_MUL || op > OP_OR) return true;
    if (!left || !right) return false;
    node->valueType = TwoOperandResult(op, left->valueType, right->valueType);
    if (node->valueType == TYPE_NONE) {
        Error(node->line, "illegal types for operand %s, line %d", OperatorName(op), node->line);
        return false;
    }
    // Folding must come after typing, since FoldTwoOperands changes the node's kind and value but
    // not its valueType. It returns false only for an integer division by zero.
    if (IsConstant(node->child[0]) && IsConstant(node->child[1])) return FoldTwoOperands(node);
    return true;
}

// Turns the operator node into a constant if the operand's kind allows it. Otherwise it returns
// with the node unchanged, which is no error: the operator stays in the tree with the type it
// already has.
void SemanticPass::FoldUnary(ParseNode* node) {
    ParseNode* operand = node->child[0];
    int32_t kind = operand->subCode;
    int32_t number = operand->value.number;
    switch (node->subCode) {
        case OP_PLUS:
            if (kind != CONST_INT && kind != CONST_FLOAT) return;
            break;
        case OP_NEGATE:
            if (kind == CONST_INT) {
                // Negating as unsigned avoids signed overflow: -2147483648 wraps round to itself.
                number = static_cast<int32_t>(0u - static_cast<uint32_t>(number));
            } else if (kind == CONST_FLOAT) {
                // Subtracting from -0.0f also gets the sign of zero right: negating 0.0 gives
                // -0.0, where 0.0f - 0.0f would give +0.0.
                float f = -0.0f - operand->FloatValue();
                std::memcpy(&number, &f, sizeof f);
            } else {
                return;
            }
            break;
        case OP_NOT:
            // A float is compared as a number, so !(-0.0) folds to true. The && and || operators
            // test the bit pattern through IsNonZero instead, where the sign bit makes -0.0 count
            // as true.
            number = kind == CONST_FLOAT ? operand->FloatValue() == 0.0f : !IsNonZero(operand);
            kind = CONST_BOOL;
            break;
        case OP_INVERT:
            if (kind != CONST_INT) return;
            number = ~number;
            break;
        default: return;
    }
    // subCode held the operator until now and holds the constant's kind from here on, so the
    // operator can no longer be read from the node.
    node->kind = EXPR_CONSTANT;
    node->subCode = kind;
    node->value.number = number;
    node->child[0] = nullptr;
}

// Evaluates an operator whose operands are both constants. True covers two outcomes: the node has
// become a constant, or it was left as it is for run time, as happens with string operands in
// arithmetic and comparisons.
bool SemanticPass::FoldTwoOperands(ParseNode* node) {
    ParseNode* left = node->child[0];
    ParseNode* right = node->child[1];
    int32_t op = node->subCode;
    bool anyString = left->subCode == CONST_STRING || right->subCode == CONST_STRING;
    bool anyFloat = left->subCode == CONST_FLOAT || right->subCode == CONST_FLOAT;
    // Converts the operand node itself. Its valueType is left behind, which does no harm because
    // both operands are cut off once the result is stored.
    auto toFloat = [](ParseNode* constant) {
        if (constant->subCode == CONST_FLOAT) return;
        constant->SetFloat(static_cast<float>(constant->value.number));
        constant->subCode = CONST_FLOAT;
    };
    // The unsigned copies make +, - and * wrap modulo 2^32, where signed overflow would be
    // undefined: 2147483647 + 1 folds to -2147483648.
    uint32_t a = static_cast<uint32_t>(left->value.number), b = static_cast<uint32_t>(right->value.number);
    int32_t kind = CONST_INT;
    int32_t number = 0;
    switch (op) {
        case OP_MUL:
        case OP_DIV:
        case OP_MOD:
        case OP_ADD:
        case OP_SUB:
            if (anyString) return true;  // concatenation happens at run time
            if (!anyFloat) {
                int32_t x = left->value.number, y = right->value.number;
                // Only integer division is refused. With a float on either side this branch is not
                // taken, and 1.0 / 0 folds to infinity.
                if ((op == OP_DIV || op == OP_MOD) && y == 0) {
                    Error(node->line, "division by zero in constant expression, line %d.", node->line);
                    return false;
                }
                switch (op) {
                    case OP_MUL: number = static_cast<int32_t>(a * b); break;
                    case OP_ADD: number = static_cast<int32_t>(a + b); break;
                    case OP_SUB: number = static_cast<int32_t>(a - b); break;
                    // A divisor of -1 is handled apart because -2147483648 / -1 does not fit in 32
                    // bits and would be undefined, as would the matching remainder. The quotient
                    // is a wrapping negation, 7 / -1 giving -7, and the remainder is 0.
                    case OP_DIV: number = y == -1 ? static_cast<int32_t>(0u - a) : x / y; break;
                    default: number = y == -1 ? 0 : x % y; break;
                }
            } else {
                toFloat(left);
                toFloat(right);
                float x = left->FloatValue(), y = right->FloatValue(), r;
                switch (op) {
                    case OP_MUL: r = x * y; break;
                    case OP_ADD: r = x + y; break;
                    case OP_SUB: r = x - y; break;
                    case OP_DIV: r = x / y; break;
                    // The result takes the sign of the left operand, as the integer % above does:
                    // -7.5 % 2.0 gives -1.5, and -7 % 3 gives -1.
                    default: r = std::fmod(x, y); break;
                }
                std::memcpy(&number, &r, sizeof r);
                kind = CONST_FLOAT;
            }
            break;
        case OP_SHL:
        case OP_SHR:
        case OP_BIT_AND:
        case OP_BIT_XOR:
        case OP_BIT_OR:
            // Shifts and bit operators fold only for two integer constants; other kinds keep the
            // operator node.
            if (left->subCode != CONST_INT || right->subCode != CONST_INT) return true;
            switch (op) {
                // Masking the count keeps it between 0 and 31, since a shift by 32 or more is
                // undefined in C++. 1 << 33 therefore folds to 1 << 1, which is 2.
                case OP_SHL: number = static_cast<int32_t>(a << (b & 31)); break;
                // Shifts the signed value, so the sign is kept: -8 >> 1 gives -4.
                case OP_SHR: number = left->value.number >> (b & 31); break;
                case OP_BIT_AND: number = static_cast<int32_t>(a & b); break;
                case OP_BIT_XOR: number = static_cast<int32_t>(a ^ b); break;
                default: number = static_cast<int32_t>(a | b); break;
            }
            break;
        case OP_LT:
        case OP_GT:
        case OP_LE:
        case OP_GE:
        case OP_EQ:
        case OP_NE: {
            if (anyString) return true;  // compared as strings at run time
            int order;
            if (!anyFloat) {
                int32_t x = left->value.number, y = right->value.number;
                order = x < y ? -1 : x > y ? 1 : 0;
                number = op == OP_LT ? order < 0 : op == OP_GT ? order > 0 : op == OP_LE ? order <= 0
                       : op == OP_GE ? order >= 0 : op == OP_EQ ? order == 0 : order != 0;
            } else {
                // Each float comparison is made directly, because a NaN has no order: a three-way
                // result of 0 would make it equal to everything. For a NaN, as folded from 0.0 /
                // 0, only != is true. Integers are converted to float first, so 16777217 ==
                // 16777216.0 folds to true.
                float x = AsFloat(left), y = AsFloat(right);
                number = op == OP_LT ? x < y : op == OP_GT ? x > y : op == OP_LE ? x <= y
                       : op == OP_GE ? x >= y : op == OP_EQ ? x == y : x != y;
            }
            kind = CONST_BOOL;
            break;
        }
        case OP_AND:
            number = IsNonZero(left) && IsNonZero(right);
            kind = CONST_BOOL;
            break;
        case OP_OR:
            number = IsNonZero(left) || IsNonZero(right);
            kind = CONST_BOOL;
            break;
        default: return true;
    }
    node->kind = EXPR_CONSTANT;
    node->subCode = kind;
    node->value.number = number;
    node->child[0] = node->child[1] = nullptr;
    return true;
}

// Resolves the name right of a dot in the class of the left operand. A define turns the dot node
// into a constant and a variable makes it an l-value; a name that is neither is accepted only as
// the callee of a call, for ResolveCall to find among the functions.
bool SemanticPass::CheckMember(ParseNode* node) {
    ParseNode* object = ValueOf(node->child[0]);
    ParseNode* member = node->child[1];
    if (!IsReferenceType(object->valueType)) {
        Error(node->line, ". operator cannot be used on a non-reference type, line %d.", node->line);
        return false;
    }
    // An array of a class carries the class name too, but has no members.
    if (IsArrayType(object->valueType)) {
        Error(node->line, ". operator cannot be used on an array type, line %d.", node->line);
        return false;
    }
    if (!object->className) {
        Error(node->line, "unknown object class for '.' operator, line %d.", node->line);
        return false;
    }
    // The operand's class name was set by an earlier check, so a failed lookup is reported as an
    // internal error and not as a mistake in the script.
    GSClassSymbol* cls = FindClass(object->className, false);
    if (!cls) {
        Internal("Internal compiler error");
        return false;
    }
    // Pending bases are resolved before the lookup so that it can see inherited members. For an
    // included file, where only declarations are analysed, this step is left out.
    if (!walk_.included && cls->HasPendingBases()) cls->ResolveBases();
    bool classRef = (object->flags & kFlagClassRef) != 0;
    bool staticClass = (cls->flags & kSpecStatic) != 0;
    const char* memberName = member->value.text;
    GSSymbol* found = cls->FindSymbol(memberName, false, true);
    if (found && found->kind == SYM_VARIABLE) {
        auto* variable = static_cast<GSVariableSymbol*>(found);
        bool ok = true;
        // Access depends on the class of the object, not on the class that declares the member.
        // Inside Derived, me.x may name a non-public x found in a base, while the same x through a
        // Base object is refused.
        if (!(variable->flags & kSpecPublic) && cls != walk_.currentClass) {
            Error(node->line, "member %s not public in object %s, line %d.", memberName, cls->name, node->line);
            ok = false;
        }
        if (variable->flags & kSpecDefine) {
            // The member's children stay in place but are not compiled.
            MakeConstant(node, variable->type, variable->flags, variable->defineText, variable->defineValue);
            return ok;
        }
        if (classRef && !staticClass) {
            Error(node->line, "%s is not a static class or variable within this class, line %d.", memberName, node->line);
            return false;
        }
        // The type goes to both the dot node and the name node, but the slot is written to the
        // name node only.
        node->valueType = member->valueType = variable->type;
        if (variable->GetSlot(cls, member->slot) != 0) ok = false;
        node->className = variable->className;
        node->flags |= kFlagLValue;
        return ok;
    }
    bool ok = true;
    if (classRef && !staticClass) {
        Error(node->line, "%s is not a static class or variable within this class, line %d.", cls->name, node->line);
        ok = false;
    }
    // The flag on the call and the class name on the dot node are what ResolveCall reads to search
    // this class instead of the current one, so the dot must be checked before its call.
    if (IsCallee(node)) {
        node->parent->flags |= kFlagCallThroughDot;
        node->valueType = TYPE_OBJECT;
        node->className = cls->name;
        return ok;
    }
    Error(node->line, "member %s does not exist in object %s, line %d.", memberName, cls->name, node->line);
    return false;
}

bool SemanticPass::CheckIndex(ParseNode* node, bool range) {
    ParseNode* operand = ValueOf(node->child[0]);
    ParseNode* lower = ValueOf(node->child[1]);
    ParseNode* upper = ValueOf(node->child[2]);
    bool ok = true;
    if (!operand || !IsIndexable(operand->valueType)) {
        // An index node keeps its operand in child[0], just as a call keeps its callee, so
        // CalleeName finds the array's name for the message too.
        const char* name = CalleeName(node);
        Error(node->line, range ? "%s not an array type for [,] operator, line %d" : "%s not an array type for [] operator, line %d",
              name ? name : "", node->line);
        return false;
    }
    // Either bound of a range may be left out, and one that is present must be an int. A single
    // index is required.
    if (range) {
        if (lower && lower->valueType != TYPE_INT) {
            Error(node->line, "left index not integral for [,] operator, line %d", node->line);
            ok = false;
        }
        if (upper && upper->valueType != TYPE_INT) {
            Error(node->line, "right index not integral for [,] operator, line %d", node->line);
            ok = false;
        }
    } else if (!lower || lower->valueType != TYPE_INT) {
        Error(node->line, "index not integral for [] operator, line %d", node->line);
        ok = false;
    }
    if (!ok) return false;
    // A range keeps the operand's type, so part of an int[] is again an int[]. A single index
    // gives the element: an int for a string, and for an array the type code less kArrayOffset,
    // which turns int[] into int.
    if (range)
        node->valueType = operand->valueType;
    else
        node->valueType = operand->valueType == TYPE_STRING ? TYPE_INT : operand->valueType - kArrayOffset;
    node->className = operand->className;
    node->flags |= kFlagLValue;
    return true;
}

bool SemanticPass::CheckSize(ParseNode* node) {
    if (!IsIndexable(ValueOf(node->child[0])->valueType)) {
        Error(node->line, ".size operator requires an array type, line %d.", node->line);
        return false;
    }
    node->valueType = TYPE_INT;
    return true;
}

// Both operands are tested before returning, so one call can report both errors. The right side is
// a bare class name and is looked up, not typed.
bool SemanticPass::CheckIsClass(ParseNode* node) {
    bool ok = true;
    if (ValueOf(node->child[0])->valueType != TYPE_OBJECT) {
        Error(node->line, ".isclass operator requires an object type, line %d.", node->line);
        ok = false;
    }
    const char* name = node->child[1]->value.text;
    if (!FindClass(name, false)) {
        Error(node->line, "class %s not declared for .isclass operator, line %d.", name, node->line);
        ok = false;
    }
    if (ok) node->valueType = TYPE_BOOL;
    return ok;
}

bool SemanticPass::CheckCopy(ParseNode* node) {
    ParseNode* target = ValueOf(node->child[0]);
    ParseNode* source = ValueOf(node->child[1]);
    if (!IsIndexable(target->valueType)) {
        Error(node->line, ".copy operator requires an array type, line %d.", node->line);
        return false;
    }
    if (!IsIndexable(source->valueType)) {
        Error(node->line, ".copy expression must be an array type, line %d.", node->line);
        return false;
    }
    // Demands equal types where an assignment would accept assignable ones, because no conversion
    // takes place in a copy.
    if (!SameType(target, source)) {
        Error(node->line, "left and right types incompatible for .copy operator, line %d.", node->line);
        return false;
    }
    // The copy is stored back into the target, so it must be a place.
    if (!IsPlace(node->child[0])) {
        Error(node->line, "illegal l-value for .copy operator, line %d.", node->line);
        return false;
    }
    // A copy has no value of its own, so it cannot serve as an operand where one is needed.
    node->valueType = TYPE_VOID;
    return true;
}

// Accepts named classes, strings and arrays; a plain value such as new int is refused. child[0] is
// the type, child[1] the element count and child[2] the constructor arguments, which are reported
// as an error if present.
bool SemanticPass::CheckNew(ParseNode* node) {
    ParseNode* type = node->child[0];
    ParseNode* count = LastInList(node->child[1]);  // a comma list counts by its last value
    int32_t code = type->valueType;
    bool ok = true;
    // Returns at once, also for an array of objects, because the class lookup further down needs a
    // name.
    if ((code == TYPE_OBJECT || code == TYPE_OBJECT_ARRAY) && !type->className) {
        Error(node->line, "cannot new unnamed object, line %d.", node->line);
        return false;
    }
    // Only arrays need a count; new on a string or a class passes without one.
    if (IsArrayType(code) && (!count || count->valueType != TYPE_INT)) {
        Error(node->line, "non-integral expression for new[], line %d.", node->line);
        ok = false;
    }
    if (node->child[2]) {
        Error(node->line, "constructors not yet supported, line %d.", node->line);
        ok = false;
    }
    if (code == TYPE_OBJECT) {
        GSClassSymbol* cls = FindClass(type->className, false);
        if (!cls) {
            Error(node->line, "cannot find class %s in this translation unit, line %d.", type->className, node->line);
            ok = false;
        } else if (cls->flags & (kSpecStatic | kSpecGame)) {
            Error(node->line, "cannot new static or game class, line %d.", node->line);
            ok = false;
        }
    } else if (code != TYPE_STRING && !IsArrayType(code)) {
        Error(node->line, "cannot new type %s, line %d.", FullTypeName(type).c_str(), node->line);
        ok = false;
    }
    if (!ok) return false;
    node->valueType = code;
    node->className = type->className;
    return true;
}

// The rule shared by explicit casts and call arguments. If both sides name a class, one must be an
// ancestor of the other, so casts up and down pass while two classes derived from the same base do
// not convert to each other. If one side is a plain object, Assignable alone decides. conversion
// is written only on success, so callers set it to false beforehand.
bool SemanticPass::CastAllowed(int32_t targetType, const char* targetClass, int32_t valueType, const char* valueClass,
                               bool& conversion) {
    if (targetType == TYPE_OBJECT) targetClass = ClassOf(targetClass);
    if (valueType == TYPE_OBJECT) valueClass = ClassOf(valueClass);
    if (!Assignable(targetType, valueType)) return false;
    if (targetClass && valueClass) {
        GSClassSymbol* target = FindClass(targetClass, false);
        GSClassSymbol* value = FindClass(valueClass, false);
        if (!target || !value) return false;
        GSClassSymbol::Ancestor record;
        if (!value->FindAncestor(targetClass, record) && !target->FindAncestor(valueClass, record)) return false;
    }
    // A conversion is needed if the types differ, if only one side names a class, or if the names
    // differ. The order protects strcmp: when it is reached, a set targetClass means that
    // valueClass is set as well.
    conversion = targetType != valueType || (targetClass == nullptr) != (valueClass == nullptr) ||
                 (targetClass && std::strcmp(targetClass, valueClass) != 0);
    return true;
}

bool SemanticPass::CheckCast(ParseNode* node) {
    ParseNode* operand = ValueOf(node->child[0]);
    ParseNode* target = node->child[1];
    // CastAllowed requires this argument, but its value is not used: the cast node is already in
    // the tree.
    bool conversion = false;
    if (CastAllowed(target->valueType, target->className, operand->valueType, operand->className, conversion)) {
        node->valueType = target->valueType;
        node->className = target->className;
        return true;
    }
    if (operand->className && target->className)
        Error(node->line, "cannot cast from %s to %s, line %d.", operand->className, target->className, node->line);
    else
        Error(node->line, "cannot cast from %s to %s, line %d.", FullTypeName(operand).c_str(), FullTypeName(target).c_str(),
              node->line);
    return false;
}

// Stricter than CastAllowed: the target's class must be an ancestor of the value's class, so
// storing a base object in a variable of a derived class takes an explicit cast. The result gets
// the target's type, which is what the outer assignment in a = b = c then sees.
bool SemanticPass::CheckAssign(ParseNode* target, ParseNode* value, ParseNode* result) {
    if (!Assignable(target->valueType, value->valueType)) {
        Error(value->line, "cannot cast from %s to %s, line %d.", FullTypeName(value).c_str(), FullTypeName(target).c_str(),
              value->line);
        return false;
    }
    if (target->className && value->className) {
        GSClassSymbol* cls = FindClass(value->className, false);
        if (!cls) {
            Error(value->line, "class %s not defined, line %d.", value->className, value->line);
            return false;
        }
        GSClassSymbol::Ancestor record;
        if (!cls->FindAncestor(target->className, record)) {
            Error(value->line, "cannot cast from object<%s> to object<%s>, line %d.", value->className, target->className,
                  value->line);
            return false;
        }
    }
    result->valueType = target->valueType;
    result->className = target->className;
    return true;
}

bool SemanticPass::CheckAssignment(ParseNode* node) {
    if (!CheckAssign(ValueOf(node->child[0]), ValueOf(node->child[1]), node)) return false;
    if (IsPlace(node->child[0])) return true;
    // CheckAssign has already typed the node, so the type is taken back when the left side turns
    // out not to be a place.
    node->valueType = TYPE_NONE;
    node->className = nullptr;
    Error(node->line, "illegal l-value for assignment, line %d.", node->line);
    return false;
}

// Puts a cast node where the argument stood. link is the pointer that leads to the argument,
// either the call's child[1] or the next field of the node before it. For f(a, b) with a
// converted, the list a, b becomes cast, b, with a as the cast's child[0].
void SemanticPass::InsertArgumentCast(ParseNode* argument, ParseNode** link, int32_t type, const char* className) {
    ParseNode* cast = unit_.NewNode(NODE_EXPR, EXPR_OPERATOR, argument->line, OP_CAST);
    cast->next = argument->next;
    cast->parent = argument->parent;
    cast->owner = argument->owner;
    // In an argument list, parent leads back to the previous node, so the following argument has
    // to point to the cast now.
    if (cast->next) cast->next->parent = cast;
    *link = cast;
    // Must come after the cast has copied next, parent and owner. If next stayed set, the cast's
    // operand would still lead on into the remaining arguments.
    argument->next = nullptr;
    argument->parent = argument->owner = cast;
    // Builds the same shape that CheckCast expects: a type node in child[1] with the class name in
    // className. The cast is given its type directly below, so it needs no further check.
    ParseNode* typeNode = unit_.NewNode(NODE_DECL, DECL_TYPE, argument->line, type);
    typeNode->valueType = type;
    if (className) {
        ParseNode* name = unit_.NewNode(NODE_DECL, DECL_NAME, argument->line);
        name->value.text = className;
        typeNode->child[0] = name;
        typeNode->className = className;
    }
    cast->child[0] = argument;
    cast->child[1] = typeNode;
    cast->valueType = type;
    cast->className = className;
}

// Walks the arguments alongside the parameter types encoded in the function's name, with position
// marking how far that name has been read. It adds a cast where the types differ and fails if
// either list ends before the other.
bool SemanticPass::BindArguments(ParseNode* call, GSFunctionSymbol* function) {
    int position = 0;
    std::string typeText, className;
    bool more = FirstParameter(function->name, position, typeText);
    for (ParseNode** link = &call->child[1]; *link; link = &(*link)->next) {
        // An argument written as a comma list is converted at its value.
        while (IsCommaList(*link)) link = &(*link)->next;
        ParseNode* argument = *link;
        if (!more) {  // more arguments than parameters
            Error(call->line, "Error in expression, line %d.", call->line);
            return false;
        }
        className.clear();
        int32_t type = ParseTypeText(typeText, className);
        // className is refilled for each parameter, but a cast node keeps the pointer it is given,
        // so the name has to be interned first.
        const char* cls = className.empty() ? nullptr : table_.Intern(className);
        bool conversion = false;
        if (!CastAllowed(type, cls, argument->valueType, argument->className, conversion)) {
            Error(call->line, "Error in expression, line %d.", call->line);
            return false;
        }
        // Afterwards *link holds the cast, and its next is the argument's old neighbour. The loop
        // thus moves on to the following argument without visiting the cast's operand.
        if (conversion) InsertArgumentCast(argument, link, type, cls);
        more = NextParameter(function->name, position, typeText);
    }
    if (more) {  // fewer arguments than parameters
        Error(call->line, "Error in expression, line %d.", call->line);
        return false;
    }
    return true;
}

// Finds the function a call refers to and decorates the call with its slot, flags and return type.
// The class comes from the dot node or else is the current one; the overload needing the fewest
// argument conversions wins, and only then is the argument list changed.
bool SemanticPass::ResolveCall(ParseNode* node) {
    const char* name = CalleeName(node);
    if (!name) {
        Error(node->line, "expression is not a function, line %d.", node->line);
        return false;
    }
    bool throughDot = (node->flags & kFlagCallThroughDot) != 0;
    GSClassSymbol* cls = walk_.currentClass;
    if (throughDot) {
        cls = FindClass(node->child[0]->className ? node->child[0]->className : "", false);
        if (!cls) {
            Internal("Internal compiler error.");
            return false;
        }
    }
    if (!cls) return false;
    if (!walk_.included && cls->HasPendingBases()) cls->ResolveBases();
    int32_t argumentCount = 0;
    // Stepping through ValueOf counts an argument written as a comma list once: f((a, b), c) has
    // two arguments.
    for (ParseNode* a = node->child[1]; a; a = ValueOf(a)->next) ++argumentCount;

    // inherited skips the overload search: the function being compiled is itself the target, and
    // the arguments are bound to its parameters.
    if (std::strcmp(name, "inherited") == 0) {
        GSFunctionSymbol* function = table_.currentFunction;
        if (throughDot) {
            Error(node->line, "'inherited' can only be used on current function, line %d.", node->line);
            return false;
        }
        if (!function) {
            Error(node->line, "internal compiler error while parsing 'inherited', line %d.", node->line);
            return false;
        }
        if (function->flags & (kSpecNative | kSpecThread)) {
            Error(node->line, "'inherited' can not be used on native or thread function, line %d.", node->line);
            return false;
        }
        bool ok = function->GetSlot(cls, node->slot) == 0;
        node->value.number = function->localCounter;
        node->flags |= function->flags;
        node->valueType = function->type;
        node->className = function->returnClassName;
        // BindArguments stands first so that the arguments are still checked and converted when
        // the slot could not be found.
        return BindArguments(node, function) && ok;
    }

    std::vector<GSFunctionSymbol*> candidates;
    cls->FindFunctions(name, candidates, kMaxCandidates, argumentCount, true);
    GSFunctionSymbol* chosen = nullptr;
    int best = 0, exactMatches = 0;
    for (GSFunctionSymbol* candidate : candidates) {
        int position = 0, conversions = 0;
        bool fits = true;
        std::string typeText, className;
        bool more = FirstParameter(candidate->name, position, typeText);
        for (ParseNode* group = node->child[1]; group && fits; group = ValueOf(group)->next) {
            ParseNode* argument = ValueOf(group);
            className.clear();
            // With no parameter left the type is TYPE_NONE and fits becomes false, which rules the
            // candidate out for having too few parameters.
            int32_t type = more ? ParseTypeText(typeText, className) : TYPE_NONE;
            bool conversion = false;
            fits = more && CastAllowed(type, className.empty() ? nullptr : className.c_str(), argument->valueType,
                                       argument->className, conversion);
            if (conversion) ++conversions;
            more = NextParameter(candidate->name, position, typeText);
        }
        // The loop notices surplus arguments but not surplus parameters, so the argument count
        // given to FindFunctions has to keep out candidates that expect more.
        if (!fits) continue;
        if (conversions == 0) ++exactMatches;
        // The strict comparison keeps the earlier candidate on a tie. With 1, 0 and 1 conversions
        // the second one is chosen.
        if (!chosen || conversions < best) {
            chosen = candidate;
            best = conversions;
        }
    }
    if (!chosen) {
        if (throughDot)
            Error(node->line, "function %s not declared in class %s or derivative, line %d.", name, cls->name, node->line);
        else
            Error(node->line, "function %s not declared, line %d.", name, node->line);
        return false;
    }
    bool ok = true;
    // Only several exact matches count as ambiguous. If the best candidates each need the same
    // number of conversions, the first one found is used without an error.
    if (exactMatches > 1) {
        Error(node->line, "function call %s is ambiguous, line %d.", name, node->line);
        ok = false;
    }
    if (chosen->GetSlot(cls, node->slot) != 0) ok = false;
    node->value.number = chosen->localCounter;
    node->flags |= chosen->flags;
    // In a static or final class the call is marked final even if the function itself is not.
    if (cls->flags & (kSpecStatic | kSpecFinal)) node->flags |= kSpecFinal;
    node->valueType = chosen->type;
    node->className = chosen->returnClassName;
    if (throughDot && !(chosen->flags & kSpecPublic) && cls != walk_.currentClass) {
        Error(node->line, "function %s not public in object %s, line %d.", chosen->name, cls->name, node->line);
        ok = false;
    }
    // An exact match needs no casts, so its argument list stays as parsed. This runs even after an
    // access or slot error, and a failure here still makes the whole call fail.
    if (best > 0 && !BindArguments(node, chosen)) return false;
    return ok;
}

}  // namespace GSCompiler
