// Code generation: turns the analysed tree of a build's main source into
// compiled classes and functions (see library.h) in the context.
#pragma once

namespace GSCompiler {

class CompilerContext;

// True when every class and function of the main source was generated;
// failures are logged through the main unit.
bool GenerateCode(CompilerContext& context);

}  // namespace GSCompiler
