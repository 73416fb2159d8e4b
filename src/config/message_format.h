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

// An argument of a message: a text, a whole number or a real number.
class TextArg {
public:
    TextArg(const char* text) : text_(text ? text : "") {}           // NOLINT: implicit by design
    TextArg(std::string_view text) : text_(text) {}                   // NOLINT
    TextArg(const std::string& text) : text_(text) {}                 // NOLINT
    TextArg(const Qub::PString& text) : text_(text.View()) {}         // NOLINT
    TextArg(const Qub::String& text) : text_(text.View()) {}          // NOLINT
    template <std::integral T>
    TextArg(T number) : number_(static_cast<int64_t>(number)), isNumber_(true) {}  // NOLINT
    TextArg(double real) : real_(real), isReal_(true) {}                            // NOLINT

    bool IsNumber() const { return isNumber_; }
    bool IsReal() const { return isReal_; }
    int64_t Number() const { return number_; }
    double Real() const { return real_; }
    std::string_view Text() const { return text_; }

private:
    std::string_view text_;
    int64_t number_ = 0;
    double real_ = 0;
    bool isNumber_ = false;
    bool isReal_ = false;
};

// The format with its "%s", "%d", "%i", "%u", "%x", "%X", "%f", "%e" and
// "%g" fields (also upper-case "F", "E", "G"; flags, width, precision and
// length letters allowed) filled from args in order; a text given for a
// number field is shown as text, a number for "%s" in decimal ("%g" for a
// real number), a whole number for a real field as a real, a real number for
// a whole field cut toward zero. A field without an argument left, any other conversion ("%n",
// "%p", "%*d", ...) and widths above 1,000 stay in the result as written;
// "%%" gives "%".
std::string FormatMessageText(std::string_view format, std::initializer_list<TextArg> args);
