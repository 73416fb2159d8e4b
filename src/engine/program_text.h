// Small text helpers shared by the readers of the display's program texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Qub::ProgramText {

std::string_view Trim(std::string_view text);
// Splits on blanks and tabs; empty words are dropped.
std::vector<std::string_view> Words(std::string_view text);
// Splits on sep, trimming each piece; empty pieces are kept.
std::vector<std::string_view> Split(std::string_view text, char sep);
std::vector<std::string_view> Lines(std::string_view text);
// A whole decimal number (optionally signed, with fraction and exponent).
bool ParseFloat(std::string_view text, float& value);
bool ParseInt(std::string_view text, int& value);
bool StartsWith(std::string_view text, std::string_view prefix);

}  // namespace Qub::ProgramText
