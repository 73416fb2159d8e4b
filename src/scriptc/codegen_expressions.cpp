/*
 * Writes stack code for expressions: operands are pushed first and the opcode that consumes them
 * follows. GenerateExpression chooses by kind and GenerateOperator by subCode, and operands run
 * back through GenerateNode, so that lists and unused values are treated alike everywhere. Writing
 * to a variable, field, element or range is split in two: GenerateStorePlace pushes what locates
 * the target, then the value is generated, then GenerateStore writes it. Assignments and steps
 * whose result nobody uses mark the node through MarkResultDropped, so that GenerateOne does not
 * pop a value that was never left.
 */
#include "scriptc/code_generator.h"
#include "scriptc/compiler_context.h"
#include "scriptc/symbol_table.h"
#include "scriptc/types.h"

namespace GSCompiler {

namespace {

// Decides between the string and the array form of an opcode. A missing node counts as not a
// string.
bool IsStringOperand(const ParseNode* node) {
    node = ValueOf(node);
    return node && node->valueType == TYPE_STRING;
}

// Types other than float use the integer step, and operators other than the two increments count
// as a decrement.
Opcode StepCode(const ParseNode* node) {
    bool increment = node->subCode == OP_PRE_INC || node->subCode == OP_POST_INC;
    if (node->valueType == TYPE_FLOAT) return increment ? INC_F : DEC_F;
    return increment ? INC_I : DEC_I;
}

}  // namespace

// Returns -1 for a null name, an unknown name or a symbol that is not a class. Callers must test
// for it before they write the index as an operand.
int32_t CodeGenerator::ClassReference(const char* name) {
    GSSymbol* symbol = name ? context_.Lookup(name, nullptr, false, false) : nullptr;
    return symbol && symbol->kind == SYM_CLASS ? symbol->referenceIndex : -1;
}

int32_t CodeGenerator::StringIndex(const char* text) { return static_cast<int32_t>(context_.Strings().Index(text)); }

// Asks and records at once: true means that the value is unused and that GenerateOne will not pop
// it. Call it only where the code written next follows the answer, with a store that keeps nothing
// when it is true; otherwise the stack goes out of balance.
bool CodeGenerator::MarkResultDropped(ParseNode* node) {
    if (!(node->flags & kFlagValueUnused)) return false;
    node->flags |= kFlagResultDropped;
    return true;
}

bool CodeGenerator::GenerateOperand(ParseNode* operand, CodeBuffer& code) { return GenerateNode(operand, &code); }

bool CodeGenerator::GenerateExpression(ParseNode* node, CodeBuffer& code) {
    switch (node->kind) {
        case EXPR_OPERATOR: return GenerateOperator(node, code);
        case EXPR_CONSTANT: return GenerateConstant(node, code);
        case EXPR_IDENTIFIER: return GenerateIdentifier(node, code);
        case EXPR_CALL: return GenerateCall(node, code);
        // The name itself needs no code; its slot is read by the operator that owns it.
        case EXPR_MEMBER_NAME: return true;
        // Slot 0 of a frame holds me.
        case EXPR_ME: EmitI16(code, LOAD_LOCAL_REF, 0); return true;
        case EXPR_NULL: Emit(code, PUSH_0); return true;
        default: return false;
    }
}

bool CodeGenerator::GenerateOperator(ParseNode* node, CodeBuffer& code) {
    ParseNode* operand = node->child[0];
    switch (node->subCode) {
        case OP_POST_DEC:
        case OP_POST_INC: return GenerateStep(node, code, true);
        case OP_PRE_DEC:
        case OP_PRE_INC: return GenerateStep(node, code, false);
        case OP_MEMBER: return GenerateMember(node, code);
        // Unary plus adds no opcode to its operand.
        case OP_PLUS: return GenerateOperand(operand, code);
        case OP_NEGATE:
            if (!GenerateOperand(operand, code)) return false;
            if (node->valueType == TYPE_INT) {
                Emit(code, NEG_I);
            } else if (node->valueType == TYPE_FLOAT) {
                Emit(code, NEG_F);
            } else {
                unit_.Printf("%s", "Compiler error GEOUM");
                return false;
            }
            return true;
        case OP_NOT:
            if (!GenerateOperand(operand, code)) return false;
            // Numbers and references need different tests: bool and int share one opcode, float
            // has its own, and any other type is tested as a reference.
            if (int32_t type = ValueOf(operand)->valueType; type == TYPE_BOOL || type == TYPE_INT)
                Emit(code, NOT);
            else
                Emit(code, type == TYPE_FLOAT ? NOT_F : REF_NOT);
            return true;
        case OP_INVERT:
            if (!GenerateOperand(operand, code)) return false;
            Emit(code, INV_I);
            return true;
        case OP_RANGE: return GenerateRange(node, code);
        case OP_INDEX: return GenerateIndex(node, code);
        // The second child only describes the wanted type and is not generated.
        case OP_CAST: return GenerateConverted(node->child[1], operand, code);
        case OP_MUL:
        case OP_DIV:
        case OP_MOD:
        case OP_SUB:
        case OP_ADD: return GenerateArithmetic(node, code);
        case OP_SHL:
        case OP_SHR:
        case OP_BIT_AND:
        case OP_BIT_XOR:
        case OP_BIT_OR: {
            if (!GenerateOperand(operand, code) || !GenerateOperand(node->child[1], code)) return false;
            switch (node->subCode) {
                case OP_SHL: Emit(code, SHL); break;
                case OP_SHR: Emit(code, SHR); break;
                case OP_BIT_AND: Emit(code, AND_I); break;
                case OP_BIT_XOR: Emit(code, XOR_I); break;
                default: Emit(code, OR_I); break;
            }
            return true;
        }
        case OP_LT:
        case OP_GT:
        case OP_LE:
        case OP_GE:
        case OP_EQ:
        case OP_NE: return GenerateComparison(node, code);
        case OP_AND: return GenerateLogical(node, code, AND_JUMP);
        case OP_OR: return GenerateLogical(node, code, OR_JUMP);
        case OP_ASSIGN: return GenerateAssignment(node, code);
        case OP_SIZE:
            if (!GenerateOperand(operand, code)) return false;
            Emit(code, IsStringOperand(operand) ? STRING_LENGTH : ARRAY_SIZE);
            return true;
        case OP_ISCLASS: {
            if (!GenerateOperand(operand, code)) return false;
            // The class is an operand of the opcode, not a value on the stack, so only the object
            // is generated.
            int32_t cls = ClassReference(node->child[1]->value.text);
            if (cls < 0) return false;
            EmitI16(code, IS_CLASS, cls);
            return true;
        }
        case OP_COPY: return GenerateCopy(node, code);
        case OP_NEW: return GenerateNew(node, code);
        default: return false;
    }
}

bool CodeGenerator::GenerateConstant(ParseNode* node, CodeBuffer& code) {
    int32_t number = node->value.number;
    switch (node->subCode) {
        case CONST_BOOL:
            if (number != 0 && number != 1) {
                unit_.Printf("%s", "Compiler error GEC");
                return false;
            }
            Emit(code, number ? PUSH_1 : PUSH_0);
            return true;
        case CONST_INT:
            // 0 and 1 have opcodes without an operand; other numbers, such as 2 or -1, take PUSH
            // with 32 bits.
            if (number == 0 || number == 1)
                Emit(code, number ? PUSH_1 : PUSH_0);
            else
                EmitI32(code, PUSH, number);
            return true;
        case CONST_FLOAT: EmitF32(code, node->FloatValue()); return true;
        case CONST_STRING: EmitI16(code, PUSH_STRING, StringIndex(node->value.text)); return true;
        default: return false;
    }
}

// The two flags are tested first, and whatever carries neither is taken as a member of the current
// object. Member opcodes take just a slot, so no object is pushed for them, unlike for the field
// opcodes in GenerateMember.
bool CodeGenerator::GenerateIdentifier(ParseNode* node, CodeBuffer& code) {
    bool reference = IsReferenceType(node->valueType);
    if (node->flags & kFlagLocal) {
        EmitI16(code, reference ? LOAD_LOCAL_REF : LOAD_LOCAL, node->slot);
    } else if (node->flags & kFlagClassRef) {
        int32_t cls = ClassReference(node->className);
        if (cls < 0) return false;
        EmitI16(code, STATIC_CLASS, cls);
    } else {
        EmitI16(code, reference ? LOAD_MEMBER_REF : LOAD_MEMBER, node->slot);
    }
    return true;
}

bool CodeGenerator::GenerateMember(ParseNode* node, CodeBuffer& code) {
    if (!GenerateOperand(node->child[0], code)) return false;
    if (IsCallee(node)) return true;  // the call takes the object
    EmitI16(code, IsReferenceType(node->valueType) ? LOAD_FIELD_REF : LOAD_FIELD, node->child[1]->slot);
    return true;
}

// Pushes the container and then the index. The container decides between character and element,
// and the type of the result between plain and reference elements.
bool CodeGenerator::GenerateIndex(ParseNode* node, CodeBuffer& code) {
    if (!GenerateOperand(node->child[0], code) || !GenerateOperand(node->child[1], code)) return false;
    if (IsStringOperand(node->child[0]))
        Emit(code, LOAD_CHAR);
    else
        Emit(code, IsReferenceType(node->valueType) ? LOAD_REF_ELEM : LOAD_ELEM);
    return true;
}

bool CodeGenerator::GenerateRange(ParseNode* node, CodeBuffer& code) {
    // Reading a range needs the same operands in the same order as writing one, so the code for
    // the store place is shared.
    if (!GenerateStorePlace(node, code)) return false;
    if (IsStringOperand(node->child[0]))
        Emit(code, SUBSTRING);
    else
        Emit(code, IsReferenceType(node->valueType) ? REF_RANGE : RANGE);
    return true;
}

// Steps a variable, field or element, and fails for any other place. The operands of the place are
// generated once and duplicated on the stack, so that a call inside an index does not run twice.
bool CodeGenerator::GenerateStep(ParseNode* node, CodeBuffer& code, bool post) {
    ParseNode* place = node->child[0];
    Opcode step = StepCode(node);
    if (place->Is(NODE_EXPR, EXPR_IDENTIFIER)) {
        if (!GenerateIdentifier(place, code)) return false;
        // With x at 5 the stack goes 5, then 5 5, then 5 6; the store takes the 6 and leaves the
        // old 5. If nobody uses it, GenerateOne pops it, which is why this path does not mark the
        // result as dropped.
        if (post) {
            // The old value stays as the result.
            Emit(code, DUP);
            Emit(code, step);
            EmitI16(code, (place->flags & kFlagLocal) ? STORE_LOCAL : STORE_MEMBER, place->slot);
            return true;
        }
        Emit(code, step);
        return GenerateStore(place, code, !MarkResultDropped(node));
    }
    if (place->IsOperator(OP_MEMBER)) {
        if (!GenerateOperand(place->child[0], code)) return false;
        // The load consumes one copy of the object and the store at the end the other.
        Emit(code, DUP_REF);
        EmitI16(code, LOAD_FIELD, place->child[1]->slot);
    } else if (place->IsOperator(OP_INDEX)) {
        if (!GenerateOperand(place->child[0], code) || !GenerateOperand(place->child[1], code)) return false;
        // Both the container and the index are needed again for the store.
        Emit(code, DUP2);
        Emit(code, IsStringOperand(place->child[0]) ? LOAD_CHAR : LOAD_ELEM);
    } else {
        return false;
    }
    if (!post) {
        Emit(code, step);
        return GenerateStore(place, code, !MarkResultDropped(node));
    }
    bool used = !MarkResultDropped(node);
    int32_t temporary = -1;
    // Here the old value lies on top of the operands of the place, so a copy left on the stack
    // would be in the way of the store. For a[2]++ with 7 in the element, 7 is kept in a
    // temporary, 8 is stored, and 7 is loaded again as the result.
    if (used) {
        temporary = AllocTemp();
        if (temporary < 0) return false;
        EmitI16(code, STORE_LOCAL_KEEP, temporary);
    }
    Emit(code, step);
    if (place->IsOperator(OP_MEMBER))
        EmitI16(code, STORE_FIELD, place->child[1]->slot);
    else
        Emit(code, IsStringOperand(place->child[0]) ? STORE_CHAR : STORE_ELEM);
    if (used) {
        EmitI16(code, LOAD_LOCAL, temporary);
        FreeTemp(temporary);
    }
    return true;
}

// The type of the result decides the opcode, and operands of another type are converted to it.
bool CodeGenerator::GenerateArithmetic(ParseNode* node, CodeBuffer& code) {
    bool isString = node->valueType == TYPE_STRING;
    bool isFloat = node->valueType == TYPE_FLOAT;
    // Each conversion has to come directly after its operand, while that value is on top. For 1 +
    // 2.5 the 1 is pushed and converted to float before 2.5 is pushed, and ADD_F then sees two
    // floats.
    for (ParseNode* operand : {node->child[0], node->child[1]}) {
        if (!GenerateOperand(operand, code)) return false;
        int32_t type = ValueOf(operand)->valueType;
        if (isString && type != TYPE_STRING) {
            if (!ConvertToString(type, code)) return false;
        } else if (isFloat && type != TYPE_FLOAT) {
            Emit(code, I2F);
        }
    }
    switch (node->subCode) {
        case OP_MUL: Emit(code, isFloat ? MUL_F : MUL_I); break;
        case OP_DIV: Emit(code, isFloat ? DIV_F : DIV_I); break;
        case OP_MOD: Emit(code, isFloat ? MOD_F : MOD_I); break;
        case OP_SUB: Emit(code, isFloat ? SUB_F : SUB_I); break;
        default: Emit(code, isString ? CONCAT : isFloat ? ADD_F : ADD_I); break;
    }
    return true;
}

bool CodeGenerator::GenerateComparison(ParseNode* node, CodeBuffer& code) {
    ParseNode* left = node->child[0];
    ParseNode* right = node->child[1];
    int32_t l = ValueOf(left)->valueType, r = ValueOf(right)->valueType;
    // The stronger type wins: a string on either side compares as strings, else a float on either
    // side as floats. References are recognised by the left operand, and what remains compares as
    // integers.
    Opcode compare = CMP_I;
    if (l == TYPE_STRING || r == TYPE_STRING)
        compare = CMP_S;
    else if (l == TYPE_FLOAT || r == TYPE_FLOAT)
        compare = CMP_F;
    else if (l == TYPE_OBJECT || IsArrayType(l) || l == TYPE_NULL)
        compare = CMP_REF;
    for (ParseNode* operand : {left, right}) {
        if (!GenerateOperand(operand, code)) return false;
        int32_t type = ValueOf(operand)->valueType;
        if (compare == CMP_S && type != TYPE_STRING) {
            ConvertToString(type, code);  // logged when it cannot be done; generation goes on
        } else if (compare == CMP_F && type != TYPE_FLOAT) {
            Emit(code, I2F);
        }
    }
    Emit(code, compare);
    // The comparison leaves a number that is tested against zero, so equality is NOT and
    // inequality NOT_ZERO. The table relies on the operators being numbered in the order LT, GT,
    // LE, GE, EQ, NE: OP_GE - OP_LT is 3 and picks GE_0.
    static const Opcode kTests[] = {LT_0, GT_0, LE_0, GE_0, NOT, NOT_ZERO};
    Emit(code, kTests[node->subCode - OP_LT]);
    return true;
}

// The right side is skipped when the left one decides. The left value then stays as the result;
// otherwise it is popped and the right value takes its place, so both paths leave exactly one
// value. References become truth values on both sides, which gives the result the same form
// whichever side supplies it.
bool CodeGenerator::GenerateLogical(ParseNode* node, CodeBuffer& code, Opcode jump) {
    ParseNode* left = node->child[0];
    ParseNode* right = node->child[1];
    if (!GenerateOperand(left, code)) return false;
    if (IsReferenceType(ValueOf(left)->valueType)) Emit(code, REF_BOOL);
    size_t decided = ReserveJump(code, jump);
    Emit(code, POP);
    if (!GenerateOperand(right, code)) return false;
    if (IsReferenceType(ValueOf(right)->valueType)) Emit(code, REF_BOOL);
    PatchJump(code, decided, jump, Here(code));
    return true;
}

// Works on the value on top of the stack. Strings and null pass unchanged; types without a
// conversion are logged and make it fail.
bool CodeGenerator::ConvertToString(int32_t type, CodeBuffer& code) {
    switch (type) {
        case TYPE_BOOL: Emit(code, B2S); return true;
        case TYPE_INT: Emit(code, I2S); return true;
        case TYPE_FLOAT: Emit(code, F2S); return true;
        case TYPE_STRING:
        case TYPE_NULL: return true;
        default: unit_.Printf("%s", "Compiler error GECTS"); return false;
    }
}

// Generates the operand and then adapts it to the type of the target, which is read but not
// generated here. Declarations, assignments and casts share it. Pairs not named below, such as int
// to bool, pass without a conversion.
bool CodeGenerator::GenerateConverted(const ParseNode* target, ParseNode* operand, CodeBuffer& code) {
    if (!GenerateOperand(operand, code)) return false;
    const ParseNode* value = ValueOf(operand);
    if (SameType(target, value)) return true;
    if (target->valueType == TYPE_STRING) return ConvertToString(value->valueType, code);
    switch (value->valueType) {
        case TYPE_BOOL:
        case TYPE_INT:
            if (target->valueType == TYPE_FLOAT) Emit(code, I2F);
            return true;
        case TYPE_FLOAT:
            if (target->valueType == TYPE_INT || target->valueType == TYPE_BOOL) Emit(code, F2I);
            return true;
        case TYPE_OBJECT:
            // An object bound for a named class gets a CAST to it; a target without a class name
            // takes the object as it is.
            if (target->className) {
                int32_t cls = ClassReference(target->className);
                if (cls < 0) return false;
                EmitI16(code, CAST, cls);
            }
            return true;
        default: return true;
    }
}

// Pushes what a store needs below the value: nothing for a variable, the object for a field,
// container and index for an element. It must be followed by GenerateStore for the same place,
// with exactly one value generated in between.
bool CodeGenerator::GenerateStorePlace(ParseNode* place, CodeBuffer& code) {
    if (place->Is(NODE_EXPR, EXPR_IDENTIFIER)) return true;
    if (place->IsOperator(OP_MEMBER)) return GenerateOperand(place->child[0], code);
    if (place->IsOperator(OP_INDEX))
        return GenerateOperand(place->child[0], code) && GenerateOperand(place->child[1], code);
    if (place->IsOperator(OP_RANGE)) {
        if (!GenerateOperand(place->child[0], code)) return false;
        // The third child is pushed before the second, and a missing bound is pushed as -1, so
        // that the range opcodes find the same number of operands either way.
        for (ParseNode* bound : {place->child[2], place->child[1]}) {
            if (!bound)
                EmitI32(code, PUSH, -1);
            else if (!GenerateOperand(bound, code))
                return false;
        }
        return true;
    }
    return false;
}

// Writes the value on top of the stack and consumes the operands left by GenerateStorePlace. With
// keep set, the value itself remains as the result of the expression; without it nothing is left.
bool CodeGenerator::GenerateStore(ParseNode* place, CodeBuffer& code, bool keep) {
    bool reference = IsReferenceType(place->valueType);
    if (place->Is(NODE_EXPR, EXPR_IDENTIFIER)) {
        if (place->flags & kFlagLocal)
            EmitI16(code, reference ? (keep ? STORE_LOCAL_REF_KEEP : STORE_LOCAL_REF) : (keep ? STORE_LOCAL_KEEP : STORE_LOCAL),
                    place->slot);
        else
            EmitI16(code,
                    reference ? (keep ? STORE_MEMBER_REF_KEEP : STORE_MEMBER_REF) : (keep ? STORE_MEMBER_KEEP : STORE_MEMBER),
                    place->slot);
        return true;
    }
    if (place->IsOperator(OP_MEMBER)) {
        EmitI16(code, reference ? (keep ? STORE_FIELD_REF_KEEP : STORE_FIELD_REF) : (keep ? STORE_FIELD_KEEP : STORE_FIELD),
                place->child[1]->slot);
        return true;
    }
    bool onString = IsStringOperand(place->child[0]);
    if (place->IsOperator(OP_INDEX)) {
        if (onString)
            Emit(code, keep ? STORE_CHAR_KEEP : STORE_CHAR);
        else
            Emit(code, reference ? (keep ? STORE_REF_ELEM_KEEP : STORE_REF_ELEM) : (keep ? STORE_ELEM_KEEP : STORE_ELEM));
        return true;
    }
    if (place->IsOperator(OP_RANGE)) {
        if (onString)
            Emit(code, keep ? STORE_SUBSTRING_KEEP : STORE_SUBSTRING);
        else
            Emit(code, reference ? (keep ? STORE_REF_RANGE_KEEP : STORE_REF_RANGE) : (keep ? STORE_RANGE_KEEP : STORE_RANGE));
        return true;
    }
    return false;
}

bool CodeGenerator::GenerateAssignment(ParseNode* node, CodeBuffer& code) {
    ParseNode* target = node->child[0];
    ParseNode* value = node->child[1];
    if (!GenerateStorePlace(target, code) || !GenerateConverted(target, value, code)) return false;
    // A stored string never shares the text of a variable.
    const ParseNode* stored = ValueOf(value);
    // Variables, calls and casts may hand over text that something else still holds, so they are
    // copied: s = t gets a STRING_COPY, while s = t + "x" stores the result of CONCAT directly.
    bool shared = (stored->flags & kFlagLValue) || stored->Is(NODE_EXPR, EXPR_CALL) || stored->IsOperator(OP_CAST);
    if (target->valueType == TYPE_STRING && shared) Emit(code, STRING_COPY);
    return GenerateStore(target, code, !MarkResultDropped(node));
}

// Copies whatever the source is, unlike an assignment, and leaves no value on the stack.
bool CodeGenerator::GenerateCopy(ParseNode* node, CodeBuffer& code) {
    ParseNode* target = node->child[0];
    if (!GenerateStorePlace(target, code) || !GenerateOperand(node->child[1], code)) return false;
    Emit(code, IsStringOperand(target) ? STRING_COPY : ARRAY_COPY);
    return GenerateStore(target, code, false);
}

bool CodeGenerator::GenerateNew(ParseNode* node, CodeBuffer& code) {
    ParseNode* type = node->child[0];
    int32_t t = type->valueType;
    // Relies on the array types being numbered without a gap from TYPE_VOID_ARRAY to
    // TYPE_OBJECT_ARRAY. An array without a size expression fails.
    if (t >= TYPE_VOID_ARRAY && t <= TYPE_OBJECT_ARRAY) {
        if (!node->child[1] || !GenerateNode(node->child[1], &code)) return false;
        Emit(code, t == TYPE_STRING_ARRAY || t == TYPE_OBJECT_ARRAY ? NEW_REF_ARRAY : NEW_ARRAY);
        return true;
    }
    if (t == TYPE_OBJECT) {
        int32_t cls = ClassReference(type->className);
        if (cls < 0) return false;
        EmitI16(code, NEW_OBJECT, cls);
        return true;
    }
    if (t == TYPE_STRING) {
        Emit(code, NEW_STRING);
        return true;
    }
    return false;
}

// The object is pushed first, then the arguments. For a member call GenerateMember stops after the
// object; a plain name is called on me, from slot 0.
bool CodeGenerator::GenerateCall(ParseNode* node, CodeBuffer& code) {
    ParseNode* callee = node->child[0];
    if (callee->IsOperator(OP_MEMBER)) {
        if (!GenerateOperand(callee, code)) return false;
    } else {
        EmitI16(code, LOAD_LOCAL_REF, 0);
    }
    // In order, as one list; an argument written as a comma list leaves only its last value.
    if (!GenerateNode(node->child[1], &code)) return false;
    // This number counts what the call takes off the stack, the object included. With two
    // arguments it is 3, and the operand 1 - 3 = -2 leads from the last argument back to the
    // object.
    int32_t locals = node->value.number;
    bool inherited = callee->Is(NODE_EXPR, EXPR_IDENTIFIER) && std::string_view(callee->value.text) == "inherited";
    // An inherited call carries no function slot. Among the others native is tested before thread,
    // so a node with both flags is called as native.
    if (inherited)
        EmitI16(code, CALL_INHERITED, 1 - locals);
    else
        EmitI16x2(code, (node->flags & kSpecNative) ? CALL_NATIVE : (node->flags & kSpecThread) ? CALL_THREAD : CALL,
                  1 - locals, node->slot);
    // The call removes the object and arguments and may push a result: for three entries the depth
    // changes by -2 with a value and by -3 for void.
    AdjustDepth(code, (node->valueType != TYPE_VOID ? 1 : 0) - locals);
    return true;
}

}  // namespace GSCompiler
