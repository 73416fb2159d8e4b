// GSScanner: the generated scanner of script sources. Its token function
// returns the token codes of grammar.tab.h (a single-character token its own
// code, 0 at the end); YYText, YYLeng and lineno describe the token.
#pragma once

#include <istream>
#include <streambuf>

#if !defined(yyFlexLexerOnce)
#include <FlexLexer.h>
#endif

namespace GSCompiler {

class GSScanner : public yyFlexLexer {
public:
    // Scans in through an input buffer of 16,384 bytes.
    explicit GSScanner(std::istream& in);
    ~GSScanner() override;
    int yylex() override;

protected:
    // The scanner's own failures (out of memory) end the compile with an exception.
    void LexerError(const char* message) override;
};

// An input stream over bytes the caller keeps alive; nothing is copied.
class MemoryInput : private std::streambuf, public std::istream {
public:
    MemoryInput(const char* data, size_t size) : std::istream(this) {
        char* begin = const_cast<char*>(data);
        setg(begin, begin, begin + size);
    }
};

}  // namespace GSCompiler
