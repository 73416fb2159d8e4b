// The state and checks of one semantic pass over a file (see semantic.h).
// Declarations and statements are checked in semantic_pass.cpp, expressions
// in semantic_expressions.cpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "scriptc/parse_node.h"

namespace GSCompiler {

class CompileUnit;
class GSClassSymbol;
class GSFunctionSymbol;
class GSSymbolTable;

struct SemanticWalk {
    bool abort = false;         // a check that cannot let the pass go on
    bool included = false;      // declaration mode: the file is not the build's main file
    bool skipChildren = false;  // set by a pre-visit; cleared when used
    GSFunctionSymbol* currentFunction = nullptr;
    GSClassSymbol* currentClass = nullptr;
};

class SemanticPass {
public:
    SemanticPass(GSSymbolTable& table, CompileUnit& unit, bool included);

    // Depth first over root and its list; false when a check failed.
    bool WalkTree(ParseNode* root);

private:
    bool PreVisit(ParseNode* node);
    bool PostVisit(ParseNode* node);

    // Declarations and statements.
    bool CheckClassDeclaration(ParseNode* node);
    bool CheckFunctionDeclaration(ParseNode* node);
    void DeclareParameters(ParseNode* node, GSFunctionSymbol* function, bool definition);
    bool CheckVariableDeclarations(ParseNode* node);
    bool CheckTypeNode(ParseNode* type);
    bool CheckDeclarator(ParseNode* declarator);
    bool CheckValueStatement(ParseNode* node, ParseNode* value, const char* message);
    bool CheckFor(ParseNode* node);
    bool CheckSwitch(ParseNode* node);
    bool CheckCase(ParseNode* node);
    bool CheckDefault(ParseNode* node);
    bool ResolveJump(ParseNode* node, bool isBreak);
    bool CheckOn(ParseNode* node);
    bool CheckReturn(ParseNode* node);
    bool OpenBlock();
    bool CloseBlock(ParseNode* node);

    // Expressions.
    bool CheckExpression(ParseNode* node);
    bool CheckMe(ParseNode* node);
    bool ResolveIdentifier(ParseNode* node);
    bool CheckOperator(ParseNode* node);
    void FoldUnary(ParseNode* node);
    bool FoldTwoOperands(ParseNode* node);
    bool CheckMember(ParseNode* node);
    bool CheckIndex(ParseNode* node, bool range);
    bool CheckSize(ParseNode* node);
    bool CheckIsClass(ParseNode* node);
    bool CheckCopy(ParseNode* node);
    bool CheckNew(ParseNode* node);
    bool CheckCast(ParseNode* node);
    bool CheckAssignment(ParseNode* node);
    bool ResolveCall(ParseNode* node);
    bool BindArguments(ParseNode* call, GSFunctionSymbol* function);

public:
    // Shared with the declarator check: target = value, typing result.
    bool CheckAssign(ParseNode* target, ParseNode* value, ParseNode* result);
    // Whether a value may be cast to the target; conversion tells whether code is needed.
    bool CastAllowed(int32_t targetType, const char* targetClass, int32_t valueType, const char* valueClass,
                     bool& conversion);

private:
    void InsertArgumentCast(ParseNode* argument, ParseNode** link, int32_t type, const char* className);
    void MakeConstant(ParseNode* node, int32_t type, uint32_t flags, const char* text, int32_t number);
    // The declared class of that name, numbered as a reference when number is set.
    GSClassSymbol* FindClass(std::string_view name, bool number);

    void Error(int32_t line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Internal(const char* text);

    GSSymbolTable& table_;
    CompileUnit& unit_;
    SemanticWalk walk_;
    int refusedScopes_ = 0;  // blocks deeper than the scope levels, which opened no level
};

// The enclosing statement of one of the kinds in mask (bit per STMT_ kind),
// reached through the nodes whose child lists hold node; null when none.
ParseNode* EnclosingStatement(ParseNode* node, uint32_t kindMask);
// The name an expression calls or indexes: an identifier's, or the member's of a "." node.
const char* CalleeName(const ParseNode* node);

}  // namespace GSCompiler
