/*
 * Implements printf-style formatting and the text operations built on it. FormatV does the
 * formatting for Format, Setf and Addf, which only collect their arguments.
 */
#include "engine/qstring.h"

#include <cctype>
#include <cstdio>

namespace Qub {

std::string FormatV(const char* format, va_list args) {
    if (!format) return std::string();
    char small[256];
    // vsnprintf uses up the list it is given, so the first try takes a copy and leaves args for
    // the second.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    // The result n excludes the NUL: 255 characters still fit the buffer, 256 take the second
    // pass.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(static_cast<size_t>(n));
    return big;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = FormatV(format, args);
    va_end(args);
    return s;
}

String& String::Setf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The new text is complete before the old one is replaced, so an argument may point into this
    // string.
    s_ = FormatV(format, args);
    va_end(args);
    return *this;
}

String& String::Addf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    s_ += FormatV(format, args);
    va_end(args);
    return *this;
}

String String::Token(char separator) {
    size_t pos = s_.find(separator);
    String token;
    if (pos == std::string::npos) {
        // Without a separator the whole rest is the token. Split at a comma, "a,b" gives "a", then
        // "b", then empty tokens.
        token.s_.swap(s_);
    } else {
        token.s_ = s_.substr(0, pos);
        s_.erase(0, pos + 1);
    }
    return token;
}

int String::Find(std::string_view text, size_t from) const {
    size_t pos = s_.find(text, from);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

String& String::ToUpper() {
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // signed char can hold.
    for (char& c : s_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

String& String::ToLower() {
    for (char& c : s_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

bool String::EqualsIgnoreCase(std::string_view text) const {
    if (text.size() != s_.size()) return false;
    for (size_t i = 0; i < s_.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s_[i])) != std::tolower(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

}  // namespace Qub
