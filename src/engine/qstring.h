// Owned, growable texts with printf-style formatting.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace Qub {

class String {
public:
    String() = default;
    String(const char* text) : s_(text ? text : "") {}  // NOLINT: implicit like the engine's
    String(std::string text) : s_(std::move(text)) {}   // NOLINT
    String(std::string_view text) : s_(text) {}          // NOLINT

    String& Setf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    String& Addf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    String& Add(std::string_view text) { s_.append(text); return *this; }
    String& Add(char c) { s_.push_back(c); return *this; }

    // The text up to the first separator, removed from this string together with it.
    String Token(char separator);
    // Position of text, or -1.
    int Find(std::string_view text, size_t from = 0) const;
    String Left(size_t count) const { return String(s_.substr(0, count)); }
    String Right(size_t count) const { return String(count >= s_.size() ? s_ : s_.substr(s_.size() - count)); }
    String& Del(size_t position, size_t count) { if (position < s_.size()) s_.erase(position, count); return *this; }
    String& ToUpper();
    String& ToLower();
    bool EqualsIgnoreCase(std::string_view text) const;

    const char* c_str() const { return s_.c_str(); }
    size_t Length() const { return s_.size(); }
    bool IsEmpty() const { return s_.empty(); }
    const std::string& Std() const { return s_; }
    std::string& Std() { return s_; }
    std::string_view View() const { return s_; }

    bool operator==(const String& o) const { return s_ == o.s_; }
    bool operator!=(const String& o) const { return s_ != o.s_; }

private:
    std::string s_;
};

using AnsiString = String;

// printf-style formatting into a std::string.
std::string FormatV(const char* format, va_list args);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Qub
