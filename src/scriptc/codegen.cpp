/*
 * Walks the analysed tree and writes byte code for classes, functions and statements. Run starts
 * at the root; GenerateNode follows a chain of siblings and GenerateOne picks the generator for
 * one node, handing expressions on to GenerateExpression. class_ and function_ say what is being
 * generated, and so where slots and temporaries are booked. Jumps whose target is known within one
 * method are patched there; break, continue and goto go through labels and fixups, which
 * GenerateFunction resolves once the body is complete. Switch and wait nodes lend their handlers a
 * list through node->generator while their body is generated.
 */
#include "scriptc/codegen.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "scriptc/code_generator.h"
#include "scriptc/compiler_context.h"
#include "scriptc/symbol_table.h"
#include "scriptc/types.h"

namespace GSCompiler {

bool GenerateCode(CompilerContext& context) { return CodeGenerator(context).Run(); }

CodeGenerator::CodeGenerator(CompilerContext& context) : context_(context), unit_(context.MainUnit()) {}

bool CodeGenerator::Run() {
    if (!unit_.root) return false;
    context_.reportUnit = &unit_;
    return GenerateNode(unit_.root, nullptr);
}

void CodeGenerator::RecordLine(size_t position) {
    if (!function_) return;
    auto line = static_cast<uint32_t>(function_->currentLine);
    if (!function_->lines.empty() && function_->lines.back().line == line) return;
    function_->lines.push_back({static_cast<uint32_t>(position), line});
}

bool CodeGenerator::GenerateNode(ParseNode* chain, CodeBuffer* buffer) {
    // The line changes where a node is entered, for the whole chain it heads;
    // the code of the nodes after it counts under that line until one of
    // their parts is entered in turn.
    if (function_ && chain) function_->currentLine = chain->line;
    // The first node that fails ends the whole chain, so nothing after it is generated.
    for (ParseNode* node = chain; node; node = node->next)
        if (!GenerateOne(node, buffer)) return false;
    return true;
}

bool CodeGenerator::GenerateOne(ParseNode* node, CodeBuffer* buffer) {
    // Declarations are handled before the buffer test because functions and classes bring their
    // own buffers and may be reached with none.
    if (node->category == NODE_DECL) {
        switch (node->kind) {
            case DECL_FUNCTION:
            case DECL_PROTOTYPE: return GenerateFunction(node);
            case DECL_CLASS: return GenerateClass(node);
            case DECL_VARIABLES:
                // Member values go into the class initialiser, whichever buffer was passed in.
                // Members flagged kSpecDefine produce no code at all.
                if (node->flags & kFlagMember) {
                    if (node->flags & kSpecDefine) return true;
                    return class_ && GenerateNode(node->child[1], &class_->initialiser);
                }
                return GenerateNode(node->child[1], buffer);
            case DECL_DECLARATOR: return buffer && GenerateDeclarator(node, *buffer);
            default: return true;
        }
    }
    if (!buffer) return false;
    CodeBuffer& code = *buffer;
    if (node->category == NODE_STMT) {
        switch (node->kind) {
            case STMT_RETURN: return GenerateReturn(node, code);
            // The loop, switch or wait that is left keeps its break label in slot; loops and waits
            // keep their continue label in value.number. Both are set before the body is
            // generated, so they are ready when a jump inside it reads them.
            case STMT_BREAK: return node->value.target && GenerateJump(node, code, node->value.target->slot, "Break");
            case STMT_CONTINUE:
                return node->value.target && GenerateJump(node, code, node->value.target->value.number, "Continue");
            case STMT_GOTO: {
                // The name gets its label id at the first mention, so a goto may come before the
                // label it names.
                int32_t label = LabelForName(node->child[0]->value.text);
                return label >= 0 && GenerateJump(node, code, label, "no matching label");
            }
            case STMT_FOR: return GenerateFor(node, code);
            case STMT_WHILE: return GenerateWhile(node, code);
            case STMT_SWITCH: return GenerateSwitch(node, code);
            case STMT_IF: return GenerateIf(node, code);
            case STMT_DEFAULT: return GenerateCaseLabel(node, code, INT_MAX, true);
            case STMT_CASE: return GenerateCaseLabel(node, code, node->child[0]->value.number, false);
            case STMT_LABEL: DefineLabel(LabelForName(node->child[0]->value.text), Here(code)); return true;
            case STMT_COMPOUND: return GenerateNode(node->child[0], buffer);
            case STMT_WAIT: return GenerateWait(node, code);
            case STMT_ON: return GenerateOn(node, code);
            default: return false;
        }
    }
    if (!GenerateExpression(node, code)) return false;
    // This test must follow GenerateExpression, which may set kFlagResultDropped when its code
    // already leaves nothing on the stack. A second pop would then take a value that belongs to
    // something else.
    if ((node->flags & kFlagValueUnused) && !(node->flags & kFlagResultDropped) && node->valueType != TYPE_VOID)
        Emit(code, IsReferenceType(node->valueType) ? POP_REF : POP);
    return true;
}

// Looks at one flag of the finished buffer, so the callers ask once at the end instead of after
// each operand.
bool CodeGenerator::CheckLimits(const CodeBuffer& code, const char* what, int32_t line) {
    if (!(code.bytes.Flags() & ByteBuffer::kOperandOverflow)) return true;
    unit_.Report(true, false, line, "%s is too large for the byte code's 16-bit operands, line %d.", what, line);
    return false;
}

bool CodeGenerator::GenerateClass(ParseNode* node) {
    GSSymbol* symbol = context_.FindGlobal(node->child[0]->value.text);
    if (!symbol || symbol->kind != SYM_CLASS) return false;
    auto owned = std::make_unique<GSCClass>(static_cast<GSClassSymbol*>(symbol));
    // The raw pointer stays valid after the move below, since only the ownership passes to the
    // context. The class is listed there before its members are generated and stays listed if one
    // of them fails.
    class_ = owned.get();
    context_.Classes().push_back(std::move(owned));
    bool ok = GenerateNode(node->child[2], &class_->initialiser);
    // An initialiser without code stays empty, without even a RETURN.
    if (ok && class_->initialiser.bytes.Size() > 0) Emit(class_->initialiser, RETURN);
    // greatestTemporary is an index counted from 0, so a greatest index of 2 means three slots.
    class_->initialiserLocals = class_->greatestTemporary + 1;
    if (ok) ok = CheckLimits(class_->initialiser, class_->symbol->name, node->line);
    class_ = nullptr;
    return ok;
}

// Four cases meet here. A body gets its code generated, a native prototype gets an entry with
// parameter slots but no code, a prototype whose body stands elsewhere in the class adds nothing,
// and a mismatch between native and body is logged as a failure.
bool CodeGenerator::GenerateFunction(ParseNode* node) {
    if (!class_) return false;
    std::string key;
    SignatureText(nullptr, node, false, key);
    GSSymbol* found = class_->symbol->FindMember(key, true);
    if (!found || found->kind != SYM_FUNCTION) return false;
    auto* symbol = static_cast<GSFunctionSymbol*>(found);
    bool native = (symbol->flags & kSpecNative) != 0;
    bool body = node->kind == DECL_FUNCTION;
    // The flag is read from the symbol, not from this node, so a prototype whose symbol no longer
    // carries it passes on to the test further down.
    if ((symbol->flags & kSymPrototype) && !native) {
        unit_.Printf("Function %s not implemented", key.c_str());
        return false;
    }
    if (body && native) {
        unit_.Printf("Native function %s has been implemented", key.c_str());
        return false;
    }
    if (!body && !native) return true;  // a prototype defined later in the class
    auto owned = std::make_unique<GSCFunction>(symbol);
    GSCFunction* function = owned.get();
    class_->functions.push_back(std::move(owned));
    // Parameters with reference types are listed here; GenerateDeclarator adds the slots of the
    // locals to the same list.
    for (ParseNode* p = node->child[2]; p; p = p->next)
        if (IsReferenceType(p->child[0]->valueType)) function->referenceSlots.push_back(static_cast<uint32_t>(p->child[1]->slot));
    if (!body) return true;

    function_ = function;
    std::fill(std::begin(temporaries_), std::end(temporaries_), false);
    function->code.lineHook = this;
    bool ok = GenerateNode(node->child[3], &function->code);
    // Fixups can be resolved only after the whole body, because a goto or break may point forward.
    // It must also happen before the labels are cleared below.
    if (ok) ok = ResolveFixups(function->code) == 0;
    if (ok) ok = CheckLimits(function->code, symbol->signature, node->line);
    // The frame holds the temporaries after the locals.
    symbol->furtherLocals = function->greatestTemporary + 1;
    // Labels belong to one function. Clearing them lets two functions use the same label name
    // without one jumping to a position in the other.
    fixups_.clear();
    namedLabels_.clear();
    labels_.clear();
    function_ = nullptr;
    return ok;
}

bool CodeGenerator::GenerateDeclarator(ParseNode* node, CodeBuffer& code) {
    ParseNode* name = node->child[0];
    bool reference = IsReferenceType(name->valueType);
    if (reference) {
        // class_ is set as well while a function is generated, so function_ has to be tested
        // first; otherwise the slots of locals would end up in the list of the class.
        if (function_)
            function_->referenceSlots.push_back(static_cast<uint32_t>(name->slot));
        else if (class_)
            class_->referenceSlots.push_back(static_cast<uint32_t>(name->slot));
    }
    ParseNode* value = node->child[1];
    // Without a value no store is written, but the reference slot has been recorded by now.
    if (!value) return true;
    if (!GenerateConverted(name, value, code)) return false;
    if (name->flags & kFlagLocal)
        EmitI16(code, reference ? STORE_LOCAL_REF : STORE_LOCAL, name->slot);
    else
        EmitI16(code, reference ? STORE_MEMBER_REF : STORE_MEMBER, name->slot);
    return true;
}

bool CodeGenerator::GenerateReturn(ParseNode* node, CodeBuffer& code) {
    if (!node->child[0]) {
        Emit(code, RETURN);
        return true;
    }
    // A comma list pops all but its last value.
    if (!GenerateNode(node->child[0], &code)) return false;
    // The opcode follows the last value of the list, the one still on the stack.
    Emit(code, IsReferenceType(LastInList(node->child[0])->valueType) ? RETURN_REF : RETURN_VALUE);
    return true;
}

// Leaves one value for JUMP_FALSE to test. A reference is first turned into a truth value, going
// by the last expression of the chain.
bool CodeGenerator::GenerateCondition(ParseNode* chain, CodeBuffer& code) {
    if (!GenerateNode(chain, &code)) return false;
    if (IsReferenceType(LastInList(chain)->valueType)) Emit(code, REF_BOOL);
    return true;
}

bool CodeGenerator::GenerateIf(ParseNode* node, CodeBuffer& code) {
    if (!GenerateCondition(node->child[0], code)) return false;
    size_t skipThen = ReserveJump(code, JUMP_FALSE);
    if (!GenerateNode(node->child[1], &code)) return false;
    if (node->child[2]) {
        size_t skipElse = ReserveJump(code, JUMP);
        // A false condition must land behind the jump that ends the first branch. That jump takes
        // five bytes, an opcode and a 32-bit target, so with skipElse at 40 the else branch starts
        // at 45.
        PatchJump(code, skipThen, JUMP_FALSE, static_cast<int32_t>(skipElse + 5));
        if (!GenerateNode(node->child[2], &code)) return false;
        PatchJump(code, skipElse, JUMP, Here(code));
    } else {
        PatchJump(code, skipThen, JUMP_FALSE, Here(code));
    }
    return true;
}

// The code is condition, exit jump, body, jump back. Continue goes to the condition and break to
// the position after the jump back, the same place the exit jump leads to.
bool CodeGenerator::GenerateWhile(ParseNode* node, CodeBuffer& code) {
    node->value.number = NewLabel();
    node->slot = NewLabel();
    int32_t start = Here(code);
    DefineLabel(node->value.number, start);
    if (!GenerateCondition(node->child[0], code)) return false;
    size_t exit = ReserveJump(code, JUMP_FALSE);
    if (!GenerateNode(node->child[1], &code)) return false;
    EmitI32(code, JUMP, start);
    PatchJump(code, exit, JUMP_FALSE, Here(code));
    DefineLabel(node->slot, Here(code));
    return true;
}

// The code runs in the order start, condition, body, step, jump back. The start part lies before
// the loop position and so runs once.
bool CodeGenerator::GenerateFor(ParseNode* node, CodeBuffer& code) {
    node->value.number = NewLabel();
    node->slot = NewLabel();
    if (!GenerateNode(node->child[0], &code)) return false;
    int32_t start = Here(code);
    if (node->child[1]) {
        if (!GenerateCondition(node->child[1], code)) return false;
    } else {
        // A missing condition counts as true. Pushing 1 keeps the exit jump the same in both
        // cases.
        Emit(code, PUSH_1);
    }
    size_t exit = ReserveJump(code, JUMP_FALSE);
    if (!GenerateNode(node->child[2], &code)) return false;
    // Continue lands on the step, not on the condition; otherwise a continued round would skip the
    // step.
    DefineLabel(node->value.number, Here(code));
    if (!GenerateNode(node->child[3], &code)) return false;
    EmitI32(code, JUMP, start);
    PatchJump(code, exit, JUMP_FALSE, Here(code));
    DefineLabel(node->slot, Here(code));
    return true;
}

// SWITCH is followed by a 16-bit count, all values, all positions and the default position, four
// bytes each. Three cases need 3 * 8 + 4 = 28 bytes: values at offset 0, positions at 12, the
// default at 24. The room is left open first, since the positions are known only after the body.
bool CodeGenerator::GenerateSwitch(ParseNode* node, CodeBuffer& code) {
    node->slot = NewLabel();
    if (!GenerateNode(node->child[0], &code)) return false;
    uint32_t cases = 0;
    for (ParseNode* label = node->chain; label; label = label->chain)
        if (label->Is(NODE_STMT, STMT_CASE)) ++cases;
    Emit(code, SWITCH);
    code.bytes.WriteU16(cases);
    size_t table = code.bytes.Position();
    code.bytes.Reserve(table + cases * 8 + 4);
    code.bytes.Seek(table + cases * 8 + 4);

    LabelList list;
    // The list lives on this stack frame, so the pointer to it is taken back right after the body,
    // whether or not that succeeded.
    node->generator = &list;
    bool ok = GenerateNode(node->child[1], &code);
    node->generator = nullptr;
    if (!ok) return false;
    // Ascending values; among equal values the later label first.
    std::sort(list.entries.begin(), list.entries.end(), [](const Entry& a, const Entry& b) {
        return a.value != b.value ? a.value < b.value : a.order > b.order;
    });
    for (size_t i = 1; i < list.entries.size(); ++i) {
        const Entry& e = list.entries[i];
        if (!e.isDefault && e.value == list.entries[i - 1].value) {
            unit_.Report(true, false, e.node->line, "case has duplicate value, line %d", e.node->line);
            return false;
        }
    }
    std::vector<const Entry*> values;
    int32_t defaultTarget = -1;
    for (const Entry& e : list.entries) {
        if (e.isDefault)
            defaultTarget = e.position;
        else
            values.push_back(&e);
    }
    // The table was sized from the chain of labels before the body was generated. A different
    // number of recorded labels would not fit it.
    if (values.size() != cases) return false;
    int32_t end = Here(code);
    size_t at = table;
    for (const Entry* e : values) {
        code.bytes.PatchU32(at, static_cast<uint32_t>(e->value));
        at += 4;
    }
    for (const Entry* e : values) {
        code.bytes.PatchU32(at, static_cast<uint32_t>(e->position));
        at += 4;
    }
    // Without a default label, a value that matches no case continues after the switch.
    code.bytes.PatchU32(at, static_cast<uint32_t>(defaultTarget >= 0 ? defaultTarget : end));
    DefineLabel(node->slot, end);
    return true;
}

// Writes no code and only notes the position, so one case falls through into the next. It fails
// when the switch has no list open, that is, outside the generation of its body.
bool CodeGenerator::GenerateCaseLabel(ParseNode* node, CodeBuffer& code, int32_t value, bool isDefault) {
    ParseNode* target = node->value.target;
    auto* list = target ? static_cast<LabelList*>(target->generator) : nullptr;
    if (!list) return false;
    list->entries.push_back(
        Entry{Here(code), value, static_cast<uint32_t>(list->entries.size()), node, isDefault});
    return true;
}

// WAIT is followed by a 16-bit count, then a pair of 16-bit string indexes for each handler, then
// their 32-bit positions. Two handlers take 16 bytes: pairs at offset 0 and positions at 8, both
// in source order. The continue label is the WAIT itself, so continue waits again.
bool CodeGenerator::GenerateWait(ParseNode* node, CodeBuffer& code) {
    node->value.number = NewLabel();
    DefineLabel(node->value.number, Here(code));
    node->slot = NewLabel();
    uint32_t handlers = 0;
    for (ParseNode* on = node->chain; on; on = on->chain) ++handlers;
    Emit(code, WAIT);
    code.bytes.WriteU16(handlers);
    size_t table = code.bytes.Position();
    code.bytes.Reserve(table + handlers * 8);
    code.bytes.Seek(table + handlers * 8);

    LabelList list;
    node->generator = &list;
    bool ok = GenerateNode(node->child[0], &code);
    node->generator = nullptr;
    if (!ok || list.entries.size() != handlers) return false;
    size_t end = code.bytes.Position();
    // Goes back to fill the table and then returns to the end, so that the next code is appended
    // and does not overwrite the handlers.
    code.bytes.Seek(table);
    for (const Entry& e : list.entries) {
        code.bytes.WriteU16(static_cast<uint32_t>(StringIndex(e.node->child[0]->value.text)));
        code.bytes.WriteU16(static_cast<uint32_t>(StringIndex(e.node->child[1]->value.text)));
    }
    for (const Entry& e : list.entries) code.bytes.WriteI32(e.position);
    code.bytes.Seek(end);
    DefineLabel(node->slot, static_cast<int32_t>(end));
    return true;
}

// Serves both a handler inside a wait block, which records its position in the list of the block,
// and a handler standing alone, which writes a WAIT of its own.
bool CodeGenerator::GenerateOn(ParseNode* node, CodeBuffer& code) {
    ParseNode* wait = node->value.target;
    if (wait) {
        auto* list = static_cast<LabelList*>(wait->generator);
        if (!list) return false;
        if (!list->entries.empty()) {
            // The handler before this one ends by leaving the wait.
            EmitI32(code, JUMP, 0);
            AddFixup(wait->slot, code.bytes.Position() - 4, "Break", node->line);
        }
        // The position is taken after the jump above, so an arriving message does not start at the
        // jump that ends the previous handler.
        list->entries.push_back(Entry{Here(code), 0, static_cast<uint32_t>(list->entries.size()), node, false});
    } else {
        // A lone handler waits for its one message and falls into its body.
        Emit(code, WAIT);
        code.bytes.WriteU16(1);
        code.bytes.WriteU16(static_cast<uint32_t>(StringIndex(node->child[0]->value.text)));
        code.bytes.WriteU16(static_cast<uint32_t>(StringIndex(node->child[1]->value.text)));
        // The handler begins right behind this operand: written at position 60, its four bytes
        // hold 64.
        code.bytes.WriteI32(Here(code) + 4);
    }
    AdjustDepth(code, 1);  // the run time pushes the message
    ParseNode* message = node->child[2];
    if (!message) {
        Emit(code, POP_REF);
        return true;
    }
    if (!message->Is(NODE_EXPR, EXPR_IDENTIFIER)) {
        // A store needs the operands of its place below the value, but the message is already on
        // the stack. It is parked in a temporary, the place is generated, and the message is
        // loaded back on top.
        int32_t temporary = AllocTemp();
        if (temporary < 0) return false;
        EmitI16(code, STORE_LOCAL, temporary);
        if (!GenerateStorePlace(message, code)) return false;
        EmitI16(code, LOAD_LOCAL, temporary);
        FreeTemp(temporary);
    }
    if (message->className) {
        int32_t cls = ClassReference(message->className);
        if (cls < 0) return false;
        EmitI16(code, CAST, cls);
    }
    return GenerateStore(message, code, false);
}

// The target is written as 0 and filled in by ResolveFixups; the operand is the last four bytes
// written. The message is the text logged if the label is never defined.
bool CodeGenerator::GenerateJump(ParseNode* node, CodeBuffer& code, int32_t label, const char* message) {
    EmitI32(code, JUMP, 0);
    AddFixup(label, code.bytes.Position() - 4, message, node->line);
    return true;
}

// ---- Labels and temporaries

int32_t CodeGenerator::NewLabel() {
    int32_t id = nextLabel_++;
    labels_[id] = Label{};
    return id;
}

int32_t CodeGenerator::LabelForName(const char* name) {
    auto it = namedLabels_.find(name);
    if (it != namedLabels_.end()) return it->second;
    int32_t id = NewLabel();
    namedLabels_.emplace(name, id);
    return id;
}

// An unknown id is passed over silently. A label without a position is noticed only if some jump
// refers to it.
void CodeGenerator::DefineLabel(int32_t label, int32_t position) {
    auto it = labels_.find(label);
    if (it == labels_.end() || it->second.defined) return;  // the first definition counts
    it->second.defined = true;
    it->second.position = position;
}

void CodeGenerator::AddFixup(int32_t label, size_t operand, const char* message, int32_t line) {
    fixups_.push_back(Fixup{label, operand, message, line});
}

// Goes on after an unresolved jump so that each one is reported, and returns their number.
int CodeGenerator::ResolveFixups(CodeBuffer& code) {
    int unresolved = 0;
    for (auto it = fixups_.rbegin(); it != fixups_.rend(); ++it) {  // newest first
        auto label = labels_.find(it->label);
        if (label == labels_.end() || !label->second.defined) {
            unit_.Report(true, false, it->line, "%s, line %d", it->message, it->line);
            ++unresolved;
            continue;
        }
        code.bytes.PatchU32(it->operand, static_cast<uint32_t>(label->second.position));
    }
    return unresolved;
}

int32_t CodeGenerator::TempBase() const {
    // Slot 0 of a class initialiser holds me, as in every frame.
    return function_ ? function_->symbol->localCounter + function_->symbol->localVariables : 1;
}

// Hands out the lowest free one of eight slots above the locals: with a base of 5 these are slots
// 5 to 12. It returns -1 when all are taken, which callers must check. The greatest index is kept
// even after slots are freed, because it decides the size of the frame.
int32_t CodeGenerator::AllocTemp() {
    for (int32_t i = 0; i < 8; ++i) {
        if (temporaries_[i]) continue;
        temporaries_[i] = true;
        int32_t& greatest = function_ ? function_->greatestTemporary : class_->greatestTemporary;
        if (i > greatest) greatest = i;
        return TempBase() + i;
    }
    return -1;
}

// Takes the slot number that AllocTemp returned, not the index: with a base of 5, slot 7 frees
// index 2. Slots outside the eight are ignored.
void CodeGenerator::FreeTemp(int32_t slot) {
    int32_t i = slot - TempBase();
    if (i >= 0 && i < 8) temporaries_[i] = false;
}

}  // namespace GSCompiler
