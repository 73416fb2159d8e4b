// The values of the literal tokens of a script source: numbers, character
// and string constants, and the file names of includes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace GSCompiler {

// Literal texts are cut to this many characters before they are unquoted.
constexpr size_t kMaxLiteralLength = 2047;

// The text between the quotes of a character or string literal (an "L"
// prefix skipped), with escapes replaced when escapes is set; a "\0" escape
// ends the text. Empty when the text does not start with a quote.
std::string UnquoteLiteral(std::string_view literal, bool escapes);

// Decimal digits; values beyond the 32-bit range give 0x7FFFFFFF.
int32_t IntConstantValue(std::string_view text);
// "0x" and hexadecimal digits; values above 0x7FFFFFFF give 0x7FFFFFFF.
int32_t HexConstantValue(std::string_view text);
// A float text with an optional "f", as a 32-bit float's bits.
int32_t FloatConstantBits(std::string_view text);
// The first byte of the unquoted literal, sign-extended; 0 when empty.
int32_t CharConstantValue(std::string_view text);

}  // namespace GSCompiler
