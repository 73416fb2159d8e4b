/*
 * Tests how the scanner splits a source into tokens, and then the functions that turn a literal's
 * text into its value. One helper drains the scanner into a list of tokens with text and line, and
 * a second reduces that list to codes for tests where only the split matters. The literal tests
 * call the value functions directly, without a scanner.
 */
#include "scriptc/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grammar.tab.h"
#include "scriptc/literal.h"

namespace GSCompiler {
namespace {

struct Token {
    int code;
    std::string text;
    int line;
};

// Code 0 ends the loop, so a zero byte in the source must come back as some other code. The text
// is copied by length, since the scanner reuses its buffer for the next token and the text may
// hold zero bytes.
std::vector<Token> Scan(const std::string& source) {
    MemoryInput input(source.data(), source.size());
    GSScanner scanner(input);
    std::vector<Token> tokens;
    while (int code = scanner.yylex()) tokens.push_back({code, std::string(scanner.YYText(), scanner.YYLeng()), scanner.lineno()});
    return tokens;
}

std::vector<int> Codes(const std::string& source) {
    std::vector<int> codes;
    for (const Token& t : Scan(source)) codes.push_back(t.code);
    return codes;
}

struct ScanCase {
    const char* source;
    std::vector<int> codes;
};

TEST(GSScanner, TokensFollowLongestMatchAndRuleOrder) {
    const ScanCase cases[] = {
        {"a+++b", {IDENTIFIER, SYMBOL_INC, '+', IDENTIFIER}},
        {"x--y", {IDENTIFIER, SYMBOL_DEC, IDENTIFIER}},
        {"[ ]", {SYMBOL_OP_DIM}},
        {"[\n\t]", {SYMBOL_OP_DIM}},
        {"[\r]", {'[', ']'}},
        {".5 5. 5.f 1.5f", {CONSTANT_FLOAT, CONSTANT_FLOAT, CONSTANT_FLOAT, CONSTANT_FLOAT}},
        {"1.5F", {CONSTANT_FLOAT, IDENTIFIER}},
        {"0x", {CONSTANT_INT, IDENTIFIER}},
        {"0x1fA", {CONSTANT_HEX}},
        {"1e5", {CONSTANT_INT, IDENTIFIER}},
        {"12f", {CONSTANT_INT, IDENTIFIER}},
        {"break Break BREAK", {KEYWORD_BREAK, IDENTIFIER, IDENTIFIER}},
        {"isclass isclasses", {KEYWORD_ISCLASS, IDENTIFIER}},
        {"<<= &&", {SYMBOL_LEFT_SHIFT, '=', '&', '&'}},
        {">> <= >= == !=", {SYMBOL_RIGHT_SHIFT, SYMBOL_LTE, SYMBOL_GTE, SYMBOL_EQ, SYMBOL_NEQ}},
        {"/* a /* b */ c */", {IDENTIFIER, '*', '/'}},
        {"x /* never closed", {IDENTIFIER}},
        {"// only a comment", {}},
        {"L\"wide\" L'c' Lx", {CONSTANT_STRING, CONSTANT_CHAR, IDENTIFIER}},
        {"'ab' '\\''", {CONSTANT_CHAR, CONSTANT_CHAR}},
        {"\"a\\\"b\"", {CONSTANT_STRING}},
        {"# $ @ ? \\ \x80", {UNKNOWN_CHARACTER, UNKNOWN_CHARACTER, UNKNOWN_CHARACTER, UNKNOWN_CHARACTER,
                             UNKNOWN_CHARACTER, UNKNOWN_CHARACTER}},
        {"; : { } , = ( ) . & ! ~ - + * / % < > ^ |",
         {';', ':', '{', '}', ',', '=', '(', ')', '.', '&', '!', '~', '-', '+', '*', '/', '%', '<', '>', '^', '|'}},
    };
    for (const ScanCase& c : cases) EXPECT_EQ(Codes(c.source), c.codes) << c.source;
}

TEST(GSScanner, ZeroByteIsAnUnknownCharacter) {
    // The explicit length of 3 carries the zero byte into the string.
    EXPECT_EQ(Codes(std::string("a\0b", 3)), (std::vector<int>{IDENTIFIER, UNKNOWN_CHARACTER, IDENTIFIER}));
}

TEST(GSScanner, BackslashNewlineEndsALiteral) {
    // The escape rule takes no newline, so the quote never closes a literal.
    std::vector<int> codes = Codes("'a\\\nb'");
    ASSERT_FALSE(codes.empty());
    // Only the first token is checked; how the rest splits is left open.
    EXPECT_NE(codes[0], CONSTANT_CHAR);
}

TEST(GSScanner, LinesCountEveryNewlineMatched) {
    std::vector<Token> tokens = Scan("a\r\n/* one\ntwo */ b // c\n\"x\ny\" d [\n] e");
    // Comments give no token, leaving a, b, the string, d, the array mark and e; the assertion
    // guards the indexing below.
    ASSERT_EQ(tokens.size(), 6u);
    EXPECT_EQ(tokens[0].line, 1);
    EXPECT_EQ(tokens[1].line, 3);  // b, after a comment holding a newline
    EXPECT_EQ(tokens[2].line, 5);  // the string ends on line 5
    EXPECT_EQ(tokens[3].line, 5);
    EXPECT_EQ(tokens[4].line, 6);  // an array mark spanning a line
    EXPECT_EQ(tokens[5].line, 6);
}

// The returned flag tells whether the text was kept whole; when it is false, value still holds the
// part before the zero byte. With escapes off, backslashes stay as written, which suits file
// paths.
TEST(UnquoteLiteral, EscapesAndPrefixes) {
    struct Case {
        std::string literal;
        bool escapes;
        std::string value;
        bool whole;
    } cases[] = {
        {"\"abc\"", true, "abc", true},
        {"L\"abc\"", true, "abc", true},
        {"'ab'", true, "ab", true},
        {"\"\\n\\t\\v\\r\\f\\b\\a\\\\\\'\\\"\"", true, "\n\t\v\r\f\b\a\\'\"", true},
        {"\"\\q\"", true, "q", true},
        {"\"ab\\\"", true, "ab", true},  // the last quote is the one escaped; the backslash ends the text
        {"\"c:\\dir\\File.GS\"", false, "c:\\dir\\File.GS", true},
        {"abc", true, "", true},
        {"\"" + std::string(3000, 'x') + "\"", true, std::string(3000, 'x'), true},  // no length limit
        // A zero byte cannot be kept in a zero-terminated text.
        {"\"a\\0b\"", true, "a", false},
        {std::string("\"a\0b\"", 5), true, "a", false},
        {std::string("\"a\0b\"", 5), false, "a", false},
    };
    for (const Case& c : cases) {
        std::string value;
        EXPECT_EQ(UnquoteLiteral(c.literal, c.escapes, value), c.whole) << c.literal;
        EXPECT_EQ(value, c.value) << c.literal;
    }
}

// Integers too large are held at 0x7FFFFFFF, in hex too, so 0xFFFFFFFF does not become -1. A
// character constant takes its first character, and 0xE9 is 233 - 256 = -23.
TEST(LiteralValues, NumbersAndCharacters) {
    EXPECT_EQ(IntConstantValue("123"), 123);
    EXPECT_EQ(IntConstantValue("99999999999"), 0x7FFFFFFF);
    EXPECT_EQ(HexConstantValue("0xFFFFFFFF"), 0x7FFFFFFF);
    EXPECT_EQ(HexConstantValue("0X1f"), 31);
    EXPECT_EQ(CharConstantValue("'ab'"), 'a');
    EXPECT_EQ(CharConstantValue("'\\0'"), 0);
    EXPECT_EQ(CharConstantValue("'\xE9'"), -23);  // sign-extended
    // 2.5 is 1.25 * 2, so the exponent field gives 0x40000000 and the fraction 0.25 adds
    // 0x00200000.
    int32_t bits = FloatConstantBits("2.5f");
    EXPECT_EQ(bits, 0x40200000);
}

}  // namespace
}  // namespace GSCompiler
