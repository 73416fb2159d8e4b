/*
 * Chains a memory stream, a scanner and the parser, all local to one call, over the caller's
 * bytes.
 */
#include "scriptc/parse_text.h"

#include "scriptc/compile_unit.h"
#include "scriptc/parser.h"
#include "scriptc/scanner.h"

namespace GSCompiler {

int ParseText(CompileUnit& unit, const char* text, size_t length) {
    MemoryInput input(text, length);
    GSScanner scanner(input);
    int result = Parse(scanner, unit);
    unit.errors += result;
    return result;
}

}  // namespace GSCompiler
