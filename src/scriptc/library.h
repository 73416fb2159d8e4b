// What code generation makes for a library and the writer turns into the
// ".gsl" file: the compiled classes and functions, and the string table
// through which the code names its texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scriptc/emitter.h"

namespace GSCompiler {

class GSClassSymbol;
class GSFunctionSymbol;

struct LineDebugInfo {
    uint32_t offset;  // of the first instruction of the line in the function's code
    uint32_t line;
};

// One function with a body, or a native function (which has no code).
struct GSCFunction {
    explicit GSCFunction(GSFunctionSymbol* symbol) : symbol(symbol) {}
    GSFunctionSymbol* symbol;
    CodeBuffer code{1024};
    std::vector<uint32_t> referenceSlots;  // frame slots of reference parameters and locals
    std::vector<LineDebugInfo> lines;
    int32_t greatestTemporary = -1;
    int32_t currentLine = 0;
};

// One class of the main source, with the code of its member initialisers.
struct GSCClass {
    explicit GSCClass(GSClassSymbol* symbol) : symbol(symbol) {}
    GSClassSymbol* symbol;
    std::vector<std::unique_ptr<GSCFunction>> functions;
    CodeBuffer initialiser{1024};
    int32_t initialiserLocals = 0;         // the temporaries the initialiser uses
    std::vector<uint32_t> referenceSlots;  // object slots of reference members
    int32_t greatestTemporary = -1;
};

// The library's texts, numbered in the order of first use. Texts are not
// copied: they must live until the library is written.
class StringTable {
public:
    uint32_t Index(std::string_view text);
    uint32_t Count() const { return static_cast<uint32_t>(texts_.size()); }
    // The indexes in the file's order: by bucket (h = h * 3 + c modulo 61),
    // then ascending bytes.
    std::vector<uint32_t> WalkOrder() const;
    std::string_view Text(uint32_t index) const { return texts_[index]; }
    void Clear();

private:
    std::vector<std::string_view> texts_;
    std::unordered_map<std::string_view, uint32_t> indexes_;
};

}  // namespace GSCompiler
