/*
 * Converts the text of literal tokens into values. Strings and characters share one unquoting
 * routine, and decimal and hexadecimal numbers share one clamped conversion; malformed text is not
 * reported, as the digits are taken to be checked already.
 */
#include "scriptc/literal.h"

#include <cstdlib>
#include <cstring>

namespace GSCompiler {

bool UnquoteLiteral(std::string_view literal, bool escapes, std::string& value) {
    value.clear();
    std::string_view text = literal;
    // The closing quote goes first, so a lone quote becomes empty and yields an empty value.
    if (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
    if (!text.empty() && text.front() == 'L') text.remove_prefix(1);
    if (text.empty() || (text.front() != '"' && text.front() != '\'')) return true;
    text.remove_prefix(1);
    value.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\0') return false;
        if (c != '\\' || !escapes) {
            value.push_back(c);
            continue;
        }
        // A backslash with nothing after it is dropped.
        if (++i == text.size()) break;
        switch (text[i]) {
            case 'n': c = '\n'; break;
            case 't': c = '\t'; break;
            case 'v': c = '\v'; break;
            case 'r': c = '\r'; break;
            case 'f': c = '\f'; break;
            case 'b': c = '\b'; break;
            case 'a': c = '\a'; break;
            case '0': return false;
            default: c = text[i]; break;  // \\, \', \" and any other character stand for themselves
        }
        value.push_back(c);
    }
    return true;
}

namespace {
int32_t Clamped(std::string_view digits, int base) {
    constexpr uint64_t kMax = 0x7FFFFFFF;
    uint64_t value = 0;
    for (char c : digits) {
        // Setting bit 0x20 lowers a letter's case, so 'A' and 'a' both give 10.
        uint32_t d = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * base + d;
        // Checked at every digit, so the 64-bit value cannot overflow however long the text is.
        if (value > kMax) return static_cast<int32_t>(kMax);
    }
    return static_cast<int32_t>(value);
}
}  // namespace

int32_t IntConstantValue(std::string_view text) { return Clamped(text, 10); }

int32_t HexConstantValue(std::string_view text) { return Clamped(text.size() > 2 ? text.substr(2) : std::string_view(), 16); }

int32_t FloatConstantBits(std::string_view text) {
    std::string copy(text);
    // strtod needs a terminated text, hence the copy, and stops at an "f" suffix.
    float value = static_cast<float>(std::strtod(copy.c_str(), nullptr));
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

int32_t CharConstantValue(std::string_view text) {
    std::string value;
    // The result can be ignored: a leading zero byte leaves the value empty, which gives 0.
    UnquoteLiteral(text, true, value);
    return value.empty() ? 0 : static_cast<int32_t>(static_cast<signed char>(value[0]));
}

}  // namespace GSCompiler
