// The parser of script sources: builds the parse tree of one file into its
// CompileUnit from the tokens of a GSScanner.
#pragma once

namespace GSCompiler {

class CompileUnit;
class GSScanner;

struct ParserState {
    GSScanner& scanner;
    CompileUnit& unit;
};

// 0 when the whole input was accepted (the unit's root set), 1 after a
// syntax error, 2 when the parser's stack overflowed; errors are reported
// through the unit.
int Parse(GSScanner& scanner, CompileUnit& unit);

}  // namespace GSCompiler
