// The semantic pass: declares a parsed file's classes, functions and
// variables, checks every declaration, statement and expression, and
// decorates the tree with types, slots and targets for code generation.
#pragma once

#include <cstdint>

namespace GSCompiler {

class CompileUnit;
class GSSymbolTable;

// Analyses the unit's tree; an included file only has its declarations
// (and the values of its defines) analysed. Returns the unit's error count
// and logs "(file) n semantic error(s)" when it is not 0.
int32_t AnalyseUnit(CompileUnit& unit, GSSymbolTable& table, bool included);

}  // namespace GSCompiler
