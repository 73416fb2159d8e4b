// The values of the literal tokens of a script source: numbers, character
// and string constants, and the file names of includes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace GSCompiler {

// The text between the quotes of a character or string literal (an "L"
// prefix skipped), whatever its length, with escapes replaced when escapes
// is set; empty when the text does not start with a quote. False when the
// value holds a zero byte (a "\0" escape or the byte itself), which a
// zero-terminated text cannot keep: value then ends before it.
bool UnquoteLiteral(std::string_view literal, bool escapes, std::string& value);

// Decimal digits; values beyond the 32-bit range give 0x7FFFFFFF.
int32_t IntConstantValue(std::string_view text);
// "0x" and hexadecimal digits; values above 0x7FFFFFFF give 0x7FFFFFFF.
int32_t HexConstantValue(std::string_view text);
// A float text with an optional "f", as a 32-bit float's bits.
int32_t FloatConstantBits(std::string_view text);
// The first byte of the unquoted literal, sign-extended; 0 when empty or a zero byte.
int32_t CharConstantValue(std::string_view text);

}  // namespace GSCompiler
