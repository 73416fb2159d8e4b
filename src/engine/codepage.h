// Text in the Windows code page 1252, which old files without a byte-order
// mark are written in, turned into UTF-8 by a built-in table.
#pragma once

#include <string>
#include <string_view>

namespace Qub {

// True when the text holds a byte of 0x80 or more.
bool HasHighBytes(std::string_view text);

// The text converted from code page 1252 to UTF-8. Bytes below 0x80 are kept;
// the five bytes that code page 1252 leaves unassigned become the control
// characters of the same value, as Windows maps them, so nothing fails.
std::string AnsiToUtf8(std::string_view text);

}  // namespace Qub
