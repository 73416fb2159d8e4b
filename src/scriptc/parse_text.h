// Scans and parses one source text into a unit's parse tree.
#pragma once

#include <cstddef>

namespace GSCompiler {

class CompileUnit;

// The parser's result for the text (0 accepted, 1 syntax error, 2 stack
// overflow); the text is exactly length bytes (a zero byte is a character).
// The result is added to the unit's error count.
int ParseText(CompileUnit& unit, const char* text, size_t length);

}  // namespace GSCompiler
