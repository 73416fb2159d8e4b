// Filling the fields of a message text that comes from a file (the interface
// text): only the arguments the caller gives are used, so a text with more
// or other fields than the code expects cannot read past them.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/pstring.h"
#include "engine/qstring.h"

// An argument of a message: a text or a whole number.
class TextArg {
public:
    TextArg(const char* text) : text_(text ? text : "") {}           // NOLINT: implicit by design
    TextArg(std::string_view text) : text_(text) {}                   // NOLINT
    TextArg(const std::string& text) : text_(text) {}                 // NOLINT
    TextArg(const Qub::PString& text) : text_(text.View()) {}         // NOLINT
    TextArg(const Qub::String& text) : text_(text.View()) {}          // NOLINT
    template <std::integral T>
    TextArg(T number) : number_(static_cast<int64_t>(number)), isNumber_(true) {}  // NOLINT

    bool IsNumber() const { return isNumber_; }
    int64_t Number() const { return number_; }
    std::string_view Text() const { return text_; }

private:
    std::string_view text_;
    int64_t number_ = 0;
    bool isNumber_ = false;
};

// The format with its "%s", "%d", "%i", "%u", "%x" and "%X" fields (flags,
// width, precision and length letters allowed) filled from args in order; a
// text given for a number field is shown as text, a number for "%s" in
// decimal. A field without an argument left, any other conversion ("%n",
// "%p", "%*d", ...) and widths above 1,000 stay in the result as written;
// "%%" gives "%".
std::string FormatMessageText(std::string_view format, std::initializer_list<TextArg> args);
