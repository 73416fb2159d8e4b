/*
 * Walks a format text once from left to right, copying plain characters and replacing each field
 * it accepts with the next argument. ParseField turns a field into a Field record, Fill builds a
 * fresh pattern from that record, and a Printed overload hands the pattern to snprintf. The field
 * is not passed on as written, so the type in the pattern always matches the value given with it.
 */
#include "config/message_format.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kMaxWidth = 1000;

// A width or precision of -1 means none was written, and Sized then leaves it out.
struct Field {
    std::string flags;
    int width = -1;
    int precision = -1;
    char conversion = 0;
    size_t end = 0;  // index after the field
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a number of at most four digits; false for a longer one.
bool ReadCount(std::string_view text, size_t& at, int& value) {
    size_t start = at;
    value = 0;
    while (at < text.size() && IsDigit(text[at])) {
        // Stopping at a fifth digit keeps value at 9999 or less, so it cannot overflow. No digits
        // at all is accepted as 0, which gives "%.f" a precision of 0 as in C.
        if (at - start >= 4) return false;
        value = value * 10 + (text[at++] - '0');
    }
    return true;
}

// Parses the field that begins with '%' at start; false when it is none we fill.
bool ParseField(std::string_view format, size_t start, Field& field) {
    size_t at = start + 1;
    while (at < format.size() && std::string_view("-+ #0").find(format[at]) != std::string_view::npos)
        field.flags.push_back(format[at++]);
    // A leading 0 was already taken as a flag, so "%08.3lf" gives flags "0", width 8, precision 3,
    // conversion 'f' and an end 7 places after the '%'.
    if (at < format.size() && IsDigit(format[at]) && !ReadCount(format, at, field.width)) return false;
    if (at < format.size() && format[at] == '.') {
        ++at;
        if (!ReadCount(format, at, field.precision)) return false;
    }
    if (field.width > kMaxWidth || field.precision > kMaxWidth) return false;
    while (at < format.size() && std::string_view("hlLqjzt").find(format[at]) != std::string_view::npos) ++at;
    if (at >= format.size() || std::string_view("sdiuxXfFeEgG").find(format[at]) == std::string_view::npos) return false;
    field.conversion = format[at];
    field.end = at + 1;
    return true;
}

std::string Sized(const Field& field) {
    std::string pattern;
    if (field.width >= 0) pattern += std::to_string(field.width);
    if (field.precision >= 0) pattern += "." + std::to_string(field.precision);
    return pattern;
}

std::string Printed(const std::string& pattern, const char* text) {
    // With a null buffer of size 0, snprintf only returns the length needed. The second call also
    // writes the NUL, which lands on the terminator the string keeps after its last character. A
    // negative result gives an empty string.
    int n = std::snprintf(nullptr, 0, pattern.c_str(), text);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::snprintf(out.data(), out.size() + 1, pattern.c_str(), text);
    return out;
}

std::string Printed(const std::string& pattern, double number) {
    int n = std::snprintf(nullptr, 0, pattern.c_str(), number);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::snprintf(out.data(), out.size() + 1, pattern.c_str(), number);
    return out;
}

std::string Printed(const std::string& pattern, long long number) {
    int n = std::snprintf(nullptr, 0, pattern.c_str(), number);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::snprintf(out.data(), out.size() + 1, pattern.c_str(), number);
    return out;
}

bool IsRealConversion(char c) { return std::string_view("fFeEgG").find(c) != std::string_view::npos; }

// A real number as "%g" writes it.
std::string RealText(double real) { return Printed("%g", real); }

// A real cut toward zero, kept inside the range of long long.
long long WholePart(double real) {
    if (!(real == real)) return 0;
    // Converting a double outside the range of long long is undefined, so the bounds sit just
    // inside 2^63, about 9.223e18.
    if (real >= 9.2e18) return INT64_MAX;
    if (real <= -9.2e18) return INT64_MIN;
    return static_cast<long long>(real);
}

std::string Fill(const Field& field, const TextArg& arg) {
    bool leftAligned = field.flags.find('-') != std::string::npos;
    bool numeric = arg.IsNumber() || arg.IsReal();
    if (field.conversion == 's' || !numeric) {
        std::string text = arg.IsNumber() ? std::to_string(arg.Number())
                           : arg.IsReal() ? RealText(arg.Real())
                                          : std::string(arg.Text());
        // Of the flags only '-' is kept for text: "%-8.3s" with "abcdef" gives "abc" and five
        // spaces.
        return Printed(std::string("%") + (leftAligned ? "-" : "") + Sized(field) + "s", text.c_str());
    }
    // Only flags that suit the conversion reach the C library.
    bool real = IsRealConversion(field.conversion);
    // For example, "%+x" loses its '+' and becomes "%llx", and "%#d" becomes "%lld".
    std::string allowed = real ? "-+ #0" : field.conversion == 'd' || field.conversion == 'i' ? "-+ 0" : "-#0";
    std::string flags;
    for (char c : field.flags)
        if (allowed.find(c) != std::string::npos) flags.push_back(c);
    if (real) {
        double value = arg.IsReal() ? arg.Real() : static_cast<double>(arg.Number());
        return Printed("%" + flags + Sized(field) + field.conversion, value);
    }
    long long whole = arg.IsReal() ? WholePart(arg.Real()) : static_cast<long long>(arg.Number());
    return Printed("%" + flags + Sized(field) + "ll" + field.conversion, whole);
}

}  // namespace

std::string FormatMessageText(std::string_view format, std::initializer_list<TextArg> args) {
    std::string out;
    out.reserve(format.size());
    const TextArg* next = args.begin();
    size_t at = 0;
    while (at < format.size()) {
        size_t percent = format.find('%', at);
        if (percent == std::string_view::npos) {
            out.append(format.substr(at));
            break;
        }
        out.append(format.substr(at, percent - at));
        if (percent + 1 < format.size() && format[percent + 1] == '%') {
            out.push_back('%');
            at = percent + 2;
            continue;
        }
        Field field;
        // A refused field uses up no argument: only its '%' is written and the scan goes on right
        // after it, so "%n %d" with 5 gives "%n 5". The Field is new on each pass, so flags from a
        // failed parse do not carry over.
        if (next != args.end() && ParseField(format, percent, field)) {
            out += Fill(field, *next++);
            at = field.end;
        } else {
            out.push_back('%');
            at = percent + 1;
        }
    }
    return out;
}
