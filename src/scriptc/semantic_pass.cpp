/*
 * Walks a parsed script tree depth first, declares its classes, functions and variables in the
 * symbol table, and reports type and placement errors through the compile unit. Declarations are
 * handled before their children, so names exist when bodies are checked; statements and
 * expressions are handled after, so operand types and the chains of case, default and on nodes are
 * ready. The current class, function and abort state pass between checks through walk_. In
 * included mode declarations are recorded but bodies are skipped and the checks after children do
 * not run, except below define declarations.
 */
#include "scriptc/semantic_pass.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "scriptc/compile_unit.h"
#include "scriptc/semantic.h"
#include "scriptc/symbol_table.h"
#include "scriptc/types.h"

namespace GSCompiler {

namespace {

// Depth is limited by nesting, not by list length, since a sibling is pushed after its predecessor
// is done. A single-child level holds one slot; a level with four children holds four while its
// first child is walked.
constexpr size_t kWalkStackSize = 128;

// The kind must lie in 0 to 31, or the shift is undefined and the mask cannot represent it.
constexpr uint32_t Bit(int32_t kind) { return 1u << kind; }

// TYPE_NULL passes here, so a null expression counts as having a value in if, while and for.
bool IsValueType(int32_t type) { return type != TYPE_VOID && type != TYPE_VOID_ARRAY && type != TYPE_NONE; }

}  // namespace

int32_t AnalyseUnit(CompileUnit& unit, GSSymbolTable& table, bool included) {
    // The pointer stays in the table after the return, so it refers to this unit until another
    // call replaces it.
    table.reportUnit = &unit;
    SemanticPass pass(table, unit, included);
    // The result is dropped because the return value comes from unit.errors, which also includes
    // errors counted before this pass began.
    pass.WalkTree(unit.root);
    if (unit.errors != 0) unit.Printf("(%s) %d semantic error(s)", unit.FileName(), unit.errors);
    return unit.errors;
}

ParseNode* EnclosingStatement(ParseNode* node, uint32_t kindMask) {
    // Starts at the owner, so a node never encloses itself. Owner is followed rather than parent
    // because, for a later list item, parent is the previous sibling: for the second statement of
    // a block, parent is the first statement and owner is the block.
    for (ParseNode* p = node->owner; p; p = p->owner)
        if (p->category == NODE_STMT && (kindMask & Bit(p->kind))) return p;
    return nullptr;
}

SemanticPass::SemanticPass(GSSymbolTable& table, CompileUnit& unit, bool included) : table_(table), unit_(unit) {
    walk_.included = included;
}

void SemanticPass::Error(int32_t line, const char* format, ...) {
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // The text is formatted first and passed through "%s", so a percent sign in a script name is
    // not read as a format. Text beyond 255 characters is cut off.
    unit_.Report(true, false, line, "%s", message);
}

// A state the checks cannot handle: the build must fail, so it counts as an error.
void SemanticPass::Internal(const char* text) {
    unit_.Printf("%s", text);
    unit_.CountError();
}

GSClassSymbol* SemanticPass::FindClass(std::string_view name, bool number) {
    GSSymbol* found = number ? table_.Lookup(name, nullptr, false, false) : table_.FindGlobal(name);
    // The kind test must precede the cast: a name bound to another sort of symbol gives null, just
    // like an unknown name.
    return found && found->kind == SYM_CLASS ? static_cast<GSClassSymbol*>(found) : nullptr;
}

// ---- The walk

bool SemanticPass::WalkTree(ParseNode* root) {
    struct Entry {
        ParseNode* node;
        bool afterChildren;
    };
    std::array<Entry, kWalkStackSize> stack;
    size_t top = 0;
    bool ok = true;
    auto overflow = [&] {
        unit_.Printf("%s", "Stack overflow; code nested too deep.");
        unit_.CountError();
        return false;
    };
    // Needs no room check: the caller has just popped an entry, so one slot is free. It also hands
    // the owner along the list, which EnclosingStatement depends on.
    auto pushNext = [&](ParseNode* node) {
        if (!node->next) return;
        node->next->parent = node;
        node->next->owner = node->owner;
        stack[top++] = {node->next, false};
    };
    stack[top++] = {root, false};
    while (top > 0) {
        Entry entry = stack[--top];
        ParseNode* node = entry.node;
        if (!node) continue;
        if (!entry.afterChildren) {
            // A failed check only clears ok and the walk goes on, so one run can report several
            // errors. Only walk_.abort or a full stack ends it early.
            if (!(walk_.currentFunction && walk_.included) && !PreVisit(node)) ok = false;
            if (walk_.skipChildren) {
                walk_.skipChildren = false;
                pushNext(node);
            } else {
                // The node goes back under its children and comes up again once they are finished,
                // which is when its post-visit runs.
                stack[top++] = {node, true};
                if (top == kWalkStackSize) return overflow();
                // Pushed from last to first so that child 0 is popped and checked first; for a
                // variable, function or switch node this fixes the order in which the parts are
                // seen.
                for (int k = 3; k >= 0; --k) {
                    ParseNode* child = node->child[k];
                    if (!child) continue;
                    child->parent = node;
                    child->owner = node;
                    stack[top++] = {child, false};
                    // Filling the last slot with child 0 is allowed, because the next step pops it
                    // at once. With any other child, child 0 might still need a slot.
                    if (k > 0 && top == kWalkStackSize) return overflow();
                }
            }
        } else {
            if (!walk_.included && !PostVisit(node)) ok = false;
            pushNext(node);
        }
        if (walk_.abort) return false;
    }
    return ok;
}

bool SemanticPass::PreVisit(ParseNode* node) {
    switch (node->category) {
        case NODE_DECL:
            if (node->kind == DECL_FUNCTION || node->kind == DECL_PROTOTYPE) return CheckFunctionDeclaration(node);
            if (node->kind == DECL_CLASS) return CheckClassDeclaration(node);
            if (node->kind == DECL_VARIABLES) return CheckVariableDeclarations(node);
            return true;
        case NODE_STMT:
            // A function body opens no scope here, since CheckFunctionDeclaration already opened
            // one for the parameters. Opening another would leave one scope unclosed, as
            // CloseBlock closes one per compound.
            if (node->kind == STMT_COMPOUND && !(node->flags & kFlagFunctionBody)) return OpenBlock();
            return true;
        case NODE_EXPR: return true;
        default: Internal("Internal compiler error."); return false;
    }
}

bool SemanticPass::PostVisit(ParseNode* node) {
    switch (node->category) {
        case NODE_DECL:
            switch (node->kind) {
                // The body is a child, so its CloseBlock has already run and could still read the
                // current function.
                case DECL_FUNCTION: walk_.currentFunction = nullptr; return true;
                case DECL_CLASS: walk_.currentClass = nullptr; return true;
                case DECL_DECLARATOR: return CheckDeclarator(node);
                case DECL_TYPE: return CheckTypeNode(node);
                default: return true;
            }
        case NODE_STMT:
            switch (node->kind) {
                case STMT_RETURN: return CheckReturn(node);
                case STMT_BREAK: return ResolveJump(node, true);
                case STMT_CONTINUE: return ResolveJump(node, false);
                case STMT_FOR: return CheckFor(node);
                case STMT_WHILE: return CheckValueStatement(node, node->child[0], "invalid while expression, line %d.");
                case STMT_SWITCH: return CheckSwitch(node);
                case STMT_IF: return CheckValueStatement(node, node->child[0], "invalid if expression, line %d.");
                case STMT_DEFAULT: return CheckDefault(node);
                case STMT_CASE: return CheckCase(node);
                case STMT_COMPOUND: return CloseBlock(node);
                case STMT_WAIT:
                    // The on statements inside were visited first and linked themselves in, so an
                    // empty chain means there were none.
                    if (node->chain) return true;
                    Error(node->line, "wait statement must have at least 1 on statement, line %d.", node->line);
                    return false;
                case STMT_ON: return CheckOn(node);
                default: return true;  // goto and labels are matched by the code generator
            }
        case NODE_EXPR: return CheckExpression(node);
        default: Internal("Internal compiler error."); return false;
    }
}

// ---- Declarations

bool SemanticPass::CheckClassDeclaration(ParseNode* node) {
    if (node->flags & (kSpecPublic | kSpecNative | kSpecThread | kSpecDefine)) {
        Error(node->line, "Class has illegal declaration specifiers, line %d.", node->line);
        // The pass stops here because member checks need a current class, and this class will not
        // be declared.
        walk_.abort = true;
        return false;
    }
    const char* name = node->child[0]->value.text;
    if (table_.FindGlobal(name)) {
        Error(node->line, "Class %s has already been declared, line %d.", name, node->line);
        walk_.abort = true;
        return false;
    }
    GSClassSymbol* cls = table_.NewClassSymbol(name);
    cls->flags = node->flags & 0xFF;
    walk_.currentClass = cls;
    if (!table_.Declare(nullptr, cls, false)) {
        Internal("Internal compiler error.");
        // A symbol the table refused is released here, and the current class is cleared so that
        // nothing keeps pointing at it.
        table_.Release(cls);
        walk_.currentClass = nullptr;
        walk_.abort = true;
        return false;
    }
    for (ParseNode* base = node->child[1]; base; base = base->next)
        cls->AddPendingBase(table_.Intern(base->value.text), base->line);
    // In included mode the base names stay pending on the class instead of being resolved at this
    // point.
    return walk_.included || cls->ResolveBases();
}

bool SemanticPass::CheckTypeNode(ParseNode* type) {
    type->valueType = type->subCode;
    ParseNode* name = type->child[0];
    // A class name already set means this node was checked before, as happens when a function or
    // variable check handles its type and the walk reaches it later.
    if (!name || type->className) return true;
    bool ok = true;
    if (!walk_.included && !FindClass(name->value.text, true)) {
        Error(type->line, "object<%s> not declared, line %d.", name->value.text, type->line);
        ok = false;
    }
    // Set even after the error, so that a second visit returns early and does not report the same
    // undeclared class again.
    type->className = table_.Intern(name->value.text);
    return ok;
}

bool SemanticPass::CheckFunctionDeclaration(ParseNode* node) {
    bool ok = true;
    GSClassSymbol* cls = walk_.currentClass;
    if (!cls) {
        Internal("Internal compiler error.");
        return false;
    }
    uint32_t specifiers = node->flags & 0xFF;
    bool prototype = node->kind == DECL_PROTOTYPE;
    if ((specifiers & (kSpecStatic | kSpecGame | kSpecDefine)) ||
        ((specifiers & kSpecNative) && (specifiers & kSpecThread))) {
        Error(node->line, "Function has illegal declaration specifiers, line %d.", node->line);
        ok = false;
    }
    ParseNode* returnType = node->child[0];
    if (!CheckTypeNode(returnType)) ok = false;
    // Parameter types are filled in before SignatureText runs on the node below, because the key
    // and signature are built from the same declaration.
    for (ParseNode* p = node->child[2]; p; p = p->next) {
        ParseNode* type = p->child[0];
        type->valueType = type->subCode;
        if (!type->child[0] || type->className) continue;
        const char* className = type->child[0]->value.text;
        if (!walk_.included && !FindClass(className, true)) {
            Error(type->line, "object<%s> not declared, line %d.", className, type->line);
            ok = false;
        }
        type->className = table_.Intern(className);
    }

    std::string key;
    SignatureText(nullptr, node, false, key);
    // Looked up before the new symbol is declared. A match owned by this same class is not an
    // override; it is left to the redeclaration check below.
    if (GSSymbol* inherited = cls->FindSymbol(key, false, true);
        inherited && inherited->kind == SYM_FUNCTION && inherited->OwnerClass() != cls && (inherited->flags & kSpecFinal)) {
        Error(node->line, "Cannot override final function, line %d.", node->line);
        ok = false;
    }

    GSFunctionSymbol* function = table_.NewFunctionSymbol(key);
    // A refusal is an error unless the existing symbol is still a prototype, in which case that
    // symbol is reused and completed by this declaration.
    if (!table_.Declare(cls, function, true)) {
        table_.Release(function);
        GSSymbol* existing = cls->FindMember(key, true);
        if (!existing || existing->kind != SYM_FUNCTION || !(existing->flags & kSymPrototype)) {
            Error(node->line, "Function %s already declared, line %d.", key.c_str(), node->line);
            walk_.abort = true;
            return false;
        }
        function = static_cast<GSFunctionSymbol*>(existing);
        function->flags &= ~kSymPrototype;
        // Numbering the prototype's parameters advanced the counter. With two parameters it went
        // from 1 to 3, and without the reset the definition's parameters would get slots 3 and 4
        // instead of 1 and 2.
        function->localCounter = 1;
        // Must come before the assignments below, which overwrite the prototype's type and flags
        // with those of this declaration.
        if (!SameType(function->type, function->returnClassName, returnType->valueType, returnType->className)) {
            Error(node->line, "Function differs only by return type, line %d.", node->line);
            walk_.abort = true;
            return false;
        }
        if ((function->flags & 0xFF) != specifiers) {
            Error(node->line, "Function specifiers differ from prototype, line %d.", node->line);
            ok = false;
        }
    }
    function->type = returnType->valueType;
    function->flags = specifiers | (prototype ? kSymPrototype : 0);
    if (specifiers & kSpecThread) {
        // One thread function marks the whole class with kSpecGame.
        cls->flags |= kSpecGame;
        if (function->type != TYPE_VOID) {
            Error(node->line, "thread function must return void, line %d.", node->line);
            ok = false;
        }
    }
    if (ParseNode* className = returnType->child[0]) {
        // In included mode the return class is taken by name alone; otherwise it is set only if
        // the class is found, the missing case having been reported by CheckTypeNode.
        if (walk_.included)
            function->returnClassName = table_.Intern(className->value.text);
        else if (GSClassSymbol* returned = FindClass(className->value.text, true))
            function->returnClassName = returned->name;
    }
    std::string signature;
    SignatureText(cls->name, node, true, signature);
    function->signature = table_.Intern(signature);

    bool definition = !prototype && !walk_.included;
    if (walk_.included) {
        // Keeps the walk out of the body, so no local is declared and no statement is checked.
        walk_.skipChildren = true;
    } else if (definition) {
        walk_.currentFunction = function;
        table_.currentFunction = function;
        // Opened before DeclareParameters so that the parameters land in the body's scope; the
        // CloseBlock of the body compound closes it.
        if (!OpenBlock()) ok = false;
    }
    DeclareParameters(node, function, definition);
    return ok;
}

void SemanticPass::DeclareParameters(ParseNode* node, GSFunctionSymbol* function, bool definition) {
    for (ParseNode* p = node->child[2]; p; p = p->next) {
        ParseNode* type = p->child[0];
        ParseNode* name = p->child[1];
        // Prototypes and included functions only number their parameters. No scope was opened for
        // them, so declaring the names would put them in the surrounding scope.
        if (!definition) {
            name->slot = function->localCounter++;
            continue;
        }
        GSVariableSymbol* parameter = table_.NewVariableSymbol(name->value.text);
        parameter->type = type->valueType;
        parameter->className = type->className;
        parameter->index = function->localCounter++;
        name->slot = parameter->index;
        name->valueType = parameter->type;
        name->className = parameter->className;
        if (!table_.Declare(walk_.currentClass, parameter, true)) {
            Error(name->line, "Variable %s already declared in this scope, line %d.", name->value.text, name->line);
            table_.Release(parameter);
        }
    }
}

bool SemanticPass::CheckVariableDeclarations(ParseNode* node) {
    bool ok = true;
    ParseNode* type = node->child[0];
    if (!CheckTypeNode(type)) ok = false;
    uint32_t specifiers = node->flags & 0xFF;
    bool member = (node->flags & kFlagMember) != 0;
    if (member && (specifiers & (kSpecNative | kSpecStatic | kSpecFinal | kSpecThread | kSpecGame))) {
        Error(node->line, "member declaration has invalid specifiers, line %d.", node->line);
        ok = false;
    } else if (!member && (specifiers & ~kSpecConstructor)) {
        Error(node->line, "variable declaration has illegal specifiers, line %d.", node->line);
        ok = false;
    }
    bool define = (specifiers & kSpecDefine) != 0;
    GSClassSymbol* cls = walk_.currentClass;
    GSFunctionSymbol* function = walk_.currentFunction;
    // All declarators are declared before any initialiser is walked, so an initialiser can also
    // name a variable that comes later in the same declaration.
    for (ParseNode* d = node->child[1]; d; d = d->next) {
        ParseNode* name = d->child[0];
        GSVariableSymbol* variable = table_.NewVariableSymbol(name->value.text);
        variable->type = type->valueType;
        variable->className = type->className;
        variable->flags = node->flags;
        name->valueType = variable->type;
        name->className = variable->className;
        // Locals are numbered after the parameters: with parameters in slots 1 and 2 the counter
        // is 3, so the first local gets 3 and the next 4.
        if (function) variable->index = function->localCounter + function->localVariables++;
        if (!table_.Declare(cls, variable, !define)) {
            Error(name->line, "Variable %s already declared in this scope, line %d.", name->value.text, name->line);
            table_.Release(variable);
            ok = false;
            continue;
        }
        // Carries the declaration's flags to the name, where CheckDeclarator looks for
        // kSpecDefine. A refused duplicate skips this, so its value cannot overwrite the define
        // declared first.
        name->flags |= variable->flags;
        // A slot of -1 marks a variable without an owner. One at level 0 of a class is offset by
        // the class's variable base, so base 5 and index 2 give slot 7; others use their index
        // directly.
        if (!variable->owner)
            name->slot = -1;
        else if (variable->level == 0 && cls)
            name->slot = cls->variableBase + variable->index;
        else
            name->slot = variable->index;
    }
    // The initialisers are typed now, so a variable is known in its own
    // initialiser; a define's value is recorded even in an included file.
    bool included = walk_.included;
    if (define) walk_.included = false;
    if (node->child[1]) {
        // WalkTree links children and later siblings but not the root it is given, so the first
        // declarator needs its links set by hand.
        node->child[1]->parent = node;
        node->child[1]->owner = node;
        if (!WalkTree(node->child[1])) ok = false;
    }
    walk_.included = included;
    // Must be set after the nested walk, which shares walk_ and would use up the flag on its first
    // declarator. It stops the outer walk from visiting the type and declarators again.
    walk_.skipChildren = true;
    return ok;
}

bool SemanticPass::CheckDeclarator(ParseNode* declarator) {
    ParseNode* name = declarator->child[0];
    ParseNode* value = declarator->child[1];
    if (value && !walk_.included && !CheckAssign(name, ValueOf(value), declarator)) return false;
    if (!(name->flags & kSpecDefine)) return true;
    if (!IsConstant(value)) {
        Error(declarator->line, "define variable must have a const assignment, line %d.", declarator->line);
        return false;
    }
    GSSymbol* symbol = walk_.currentClass ? walk_.currentClass->FindMember(name->value.text, false) : nullptr;
    if (!symbol || symbol->kind != SYM_VARIABLE) return true;
    auto* define = static_cast<GSVariableSymbol*>(symbol);
    if (define->type == TYPE_STRING) {
        define->defineText = table_.Intern(value->subCode == CONST_STRING ? value->value.text : "");
        return true;
    }
    // A number of the other kind is converted, as an assignment would.
    int32_t number = value->value.number;
    // An integer 3 for a float define becomes 3.0f, and the float's bit pattern is stored in the
    // integer field. A float 2.7 for an integer define becomes 2. Matching kinds keep the stored
    // number unchanged.
    if (define->type == TYPE_FLOAT && value->subCode != CONST_FLOAT) {
        float f = static_cast<float>(number);
        std::memcpy(&number, &f, sizeof f);
    } else if (define->type != TYPE_FLOAT && value->subCode == CONST_FLOAT) {
        number = static_cast<int32_t>(value->FloatValue());
    }
    if (define->type == TYPE_BOOL) number = number != 0;
    define->defineValue = number;
    return true;
}

// ---- Statements

bool SemanticPass::CheckValueStatement(ParseNode* node, ParseNode* value, const char* message) {
    // A comma list yields its last value.
    ParseNode* last = LastInList(value);
    if (last && IsValueType(last->valueType)) return true;
    Error(node->line, message, node->line);
    return false;
}

bool SemanticPass::CheckFor(ParseNode* node) {
    bool ok = true;
    if (node->child[0] && !IsValueType(node->child[0]->valueType)) {
        Error(node->line, "invalid for expression, line %d.", node->line);
        ok = false;
    }
    // The loop tests the last value of its condition; it must have one.
    if (node->child[1] && ok && !CheckValueStatement(node, node->child[1], "invalid for expression, line %d.")) ok = false;
    return ok;
}

bool SemanticPass::CheckSwitch(ParseNode* node) {
    bool hasCase = false, hasDefault = false;
    ParseNode* body = node->child[1];
    // Only the direct statements of the body count; a case inside a nested block does not satisfy
    // this test.
    for (ParseNode* s = body ? body->child[0] : nullptr; s; s = s->next) {
        if (s->Is(NODE_STMT, STMT_CASE)) hasCase = true;
        if (s->Is(NODE_STMT, STMT_DEFAULT)) hasDefault = true;
    }
    if (!hasCase) {
        Error(node->line, "switch statement without case, line %d.", node->line);
        return false;
    }
    if (!hasDefault) {
        Error(node->line, "switch statement without default, line %d.", node->line);
        return false;
    }
    ParseNode* value = LastInList(node->child[0]);
    if (!value || value->valueType != TYPE_INT) {
        Error(node->line, "switch expression not integral, line %d.", node->line);
        return false;
    }
    return true;
}

bool SemanticPass::CheckCase(ParseNode* node) {
    ParseNode* target = EnclosingStatement(node, Bit(STMT_SWITCH));
    if (!target) {
        Error(node->line, "illegal case, line %d.", node->line);
        return false;
    }
    node->value.target = target;
    // Added at the front, so cases 1, 2, 3 end up chained as 3, 2, 1, with default in the same
    // chain. The link is made before the value is checked, so a bad case is still attached to its
    // switch.
    node->chain = target->chain;
    target->chain = node;
    node->valueType = TYPE_INT;
    ParseNode* value = node->child[0];
    if (!IsConstant(value) || value->valueType != TYPE_INT) {
        Error(node->line, "case expression not constant or integral, line %d.", node->line);
        return false;
    }
    return true;
}

bool SemanticPass::CheckDefault(ParseNode* node) {
    ParseNode* target = EnclosingStatement(node, Bit(STMT_SWITCH));
    if (!target) {
        Error(node->line, "illegal default, line %d.", node->line);
        return false;
    }
    // The flag on the switch itself catches a second default even when the two sit at different
    // nesting levels.
    if (target->flags & kFlagHasDefault) {
        Error(node->line, "switch already has default, line %d.", node->line);
        return false;
    }
    target->flags |= kFlagHasDefault;
    node->value.target = target;
    node->chain = target->chain;
    target->chain = node;
    return true;
}

bool SemanticPass::ResolveJump(ParseNode* node, bool isBreak) {
    uint32_t loops = Bit(STMT_FOR) | Bit(STMT_WHILE) | Bit(STMT_WAIT);
    // Inside a switch within a for loop, break binds to the switch while continue passes over it
    // and binds to the loop. A wait counts as a loop for both.
    ParseNode* target = EnclosingStatement(node, isBreak ? loops | Bit(STMT_SWITCH) : loops);
    if (!target) {
        Error(node->line, isBreak ? "illegal break, line %d." : "illegal continue, line %d.", node->line);
        return false;
    }
    node->value.target = target;
    return true;
}

bool SemanticPass::CheckOn(ParseNode* node) {
    bool ok = true;
    ParseNode* wait = EnclosingStatement(node, Bit(STMT_WAIT));
    node->value.target = wait;
    auto isStringConstant = [](const ParseNode* n) {
        return n && n->Is(NODE_EXPR, EXPR_CONSTANT) && n->valueType == TYPE_STRING;
    };
    if (!isStringConstant(node->child[0]) || !isStringConstant(node->child[1])) {
        Error(node->line, "on statement requires string constant for major and minor message types, line %d", node->line);
        ok = false;
    }
    if (ParseNode* message = node->child[2]; message && (!IsPlace(message) || message->valueType != TYPE_OBJECT)) {
        Error(node->line, "on statement requires object type for third parameter, line %d", node->line);
        ok = false;
    }
    // Linked even when the arguments were wrong, so the wait does not also complain that it has no
    // on statement.
    if (wait) {
        node->chain = wait->chain;
        wait->chain = node;
    }
    return ok;
}

bool SemanticPass::CheckReturn(ParseNode* node) {
    GSFunctionSymbol* function = walk_.currentFunction;
    if (!function) {
        Internal("Internal compiler error.");
        return false;
    }
    ParseNode* value = LastInList(node->child[0]);
    auto mismatch = [&] {
        Error(node->line, "return type mismatch, expecting %s, line %d.", TypeName(function->type), node->line);
        return false;
    };
    if (!value) return function->type == TYPE_VOID ? true : mismatch();
    bool nullForObject = value->valueType == TYPE_NULL && function->type == TYPE_OBJECT;
    // The types must be identical, with no number conversion: an integer returned from a float
    // function is a mismatch. Null for an object is the one exception.
    if (value->valueType != function->type && !nullForObject) return mismatch();
    // null is a valid value of every object class.
    if (function->type != TYPE_OBJECT || nullForObject) return true;
    const char* valueClass = value->className;
    const char* returnClass = function->returnClassName;
    // Either both sides name a class or neither does; a plain object and an object<A> do not match
    // in either direction.
    if ((valueClass == nullptr) != (returnClass == nullptr)) return mismatch();
    if (!valueClass || std::strcmp(valueClass, returnClass) == 0) return true;
    GSClassSymbol* cls = FindClass(valueClass, false);
    if (!cls) {
        Internal("Internal compiler error.");
        return false;
    }
    GSClassSymbol::Ancestor record;
    // A derived class may be returned as its ancestor. If B derives from A, an object<B> fits a
    // function returning object<A>, but not the reverse.
    if (!cls->FindAncestor(returnClass, record)) {
        Error(node->line, "cannot cast from object<%s> to object<%s>, line %d.", valueClass, returnClass, node->line);
        return false;
    }
    return true;
}

bool SemanticPass::OpenBlock() {
    if (table_.OpenScope()) return true;
    // Counted so that the matching CloseBlock does not close an outer scope that is still in use.
    ++refusedScopes_;
    unit_.Printf("%s", "Stack overflow; code nested too deep.");
    unit_.CountError();
    return false;
}

bool SemanticPass::CloseBlock(ParseNode* node) {
    // The refused blocks are the innermost, so they are used up first. After two refusals, the
    // next two closes only count down and the third closes a real scope.
    if (refusedScopes_ > 0)
        --refusedScopes_;
    else
        table_.CloseScope();
    GSFunctionSymbol* function = walk_.currentFunction;
    if (!(node->flags & kFlagFunctionBody) || !function) return true;
    ParseNode* last = LastInList(node->child[0]);
    // Only the last top-level statement is looked at. A non-void function ending in an if whose
    // branches both return still gets the error below.
    if (last && last->Is(NODE_STMT, STMT_RETURN)) return true;
    if (function->type != TYPE_VOID) {
        Error(node->line, "expecting return type of %s, line %d.", TypeName(function->type), node->line);
        return false;
    }
    // A void body without a final return gets one appended, or as its sole statement when empty.
    // The children have already been walked, so this node is not visited and the walk does not set
    // its parent or owner.
    ParseNode* ret = unit_.NewNode(NODE_STMT, STMT_RETURN, node->line);
    if (last)
        last->next = ret;
    else
        node->child[0] = ret;
    return true;
}

}  // namespace GSCompiler
