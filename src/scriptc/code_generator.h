// The state of code generation over one build (see codegen.h): functions,
// classes and statements in codegen.cpp, expressions in
// codegen_expressions.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "scriptc/emitter.h"
#include "scriptc/library.h"
#include "scriptc/parse_node.h"

namespace GSCompiler {

class CompileUnit;
class CompilerContext;

class CodeGenerator : public LineHook {
public:
    explicit CodeGenerator(CompilerContext& context);
    bool Run();
    void RecordLine(size_t position) override;

private:
    // The case labels of a switch, or the handlers of a wait, while it is generated.
    struct Entry {
        int32_t position;
        int32_t value;
        uint32_t order;
        ParseNode* node;
        bool isDefault;
    };
    struct LabelList {
        std::vector<Entry> entries;
    };

    bool GenerateNode(ParseNode* chain, CodeBuffer* buffer);
    bool GenerateOne(ParseNode* node, CodeBuffer* buffer);
    bool GenerateClass(ParseNode* node);
    bool GenerateFunction(ParseNode* node);
    bool GenerateDeclarator(ParseNode* node, CodeBuffer& code);
    bool GenerateReturn(ParseNode* node, CodeBuffer& code);
    bool GenerateCondition(ParseNode* chain, CodeBuffer& code);
    bool GenerateIf(ParseNode* node, CodeBuffer& code);
    bool GenerateWhile(ParseNode* node, CodeBuffer& code);
    bool GenerateFor(ParseNode* node, CodeBuffer& code);
    bool GenerateSwitch(ParseNode* node, CodeBuffer& code);
    bool GenerateCaseLabel(ParseNode* node, CodeBuffer& code, int32_t value, bool isDefault);
    bool GenerateWait(ParseNode* node, CodeBuffer& code);
    bool GenerateOn(ParseNode* node, CodeBuffer& code);
    bool GenerateJump(ParseNode* node, CodeBuffer& code, int32_t label, const char* message);
    // Reports a code buffer whose operands did not fit their fields.
    bool CheckLimits(const CodeBuffer& code, const char* what, int32_t line);

    // Expressions. An operand is entered as a node of its own (its line
    // counts from there), so a comma list drops the values before its last.
    bool GenerateOperand(ParseNode* operand, CodeBuffer& code);
    bool GenerateExpression(ParseNode* node, CodeBuffer& code);
    bool GenerateOperator(ParseNode* node, CodeBuffer& code);
    bool GenerateConstant(ParseNode* node, CodeBuffer& code);
    bool GenerateIdentifier(ParseNode* node, CodeBuffer& code);
    bool GenerateMember(ParseNode* node, CodeBuffer& code);
    bool GenerateIndex(ParseNode* node, CodeBuffer& code);
    bool GenerateRange(ParseNode* node, CodeBuffer& code);
    bool GenerateStep(ParseNode* node, CodeBuffer& code, bool post);
    bool GenerateArithmetic(ParseNode* node, CodeBuffer& code);
    bool GenerateComparison(ParseNode* node, CodeBuffer& code);
    bool GenerateLogical(ParseNode* node, CodeBuffer& code, Opcode jump);
    bool GenerateConverted(const ParseNode* target, ParseNode* operand, CodeBuffer& code);
    bool ConvertToString(int32_t type, CodeBuffer& code);
    bool GenerateStorePlace(ParseNode* place, CodeBuffer& code);
    bool GenerateStore(ParseNode* place, CodeBuffer& code, bool keep);
    bool GenerateAssignment(ParseNode* node, CodeBuffer& code);
    bool GenerateCopy(ParseNode* node, CodeBuffer& code);
    bool GenerateNew(ParseNode* node, CodeBuffer& code);
    bool GenerateCall(ParseNode* node, CodeBuffer& code);
    bool MarkResultDropped(ParseNode* node);
    // The reference index of the class of that name; -1 when it is none.
    int32_t ClassReference(const char* name);
    int32_t StringIndex(const char* text);

    // Labels, jumps and temporaries of the function being compiled.
    int32_t NewLabel();
    int32_t LabelForName(const char* name);
    void DefineLabel(int32_t label, int32_t position);
    void AddFixup(int32_t label, size_t operand, const char* message, int32_t line);
    int ResolveFixups(CodeBuffer& code);
    int32_t AllocTemp();
    void FreeTemp(int32_t slot);
    int32_t TempBase() const;

    CompilerContext& context_;
    CompileUnit& unit_;
    GSCClass* class_ = nullptr;
    GSCFunction* function_ = nullptr;
    int32_t nextLabel_ = 0;
    struct Label {
        bool defined = false;
        int32_t position = 0;
    };
    struct Fixup {
        int32_t label;
        size_t operand;
        const char* message;
        int32_t line;
    };
    std::unordered_map<int32_t, Label> labels_;
    std::unordered_map<std::string, int32_t> namedLabels_;
    std::vector<Fixup> fixups_;
    bool temporaries_[8] = {};
};

}  // namespace GSCompiler
