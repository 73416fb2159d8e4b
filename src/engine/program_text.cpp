/*
 * Cuts text into trimmed pieces, words or lines and reads numbers from them. The pieces are views
 * into the caller's characters, not copies, so that text must outlive them. The number readers
 * accept a text only when it is used up to its last character.
 */
#include "engine/program_text.h"

#include <charconv>

namespace Qub::ProgramText {

std::string_view Trim(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::vector<std::string_view> Split(std::string_view text, char sep) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        // Splitting "a,,b" at commas gives "a", "" and "b"; an empty text gives one empty piece,
        // so the result is never empty.
        pieces.push_back(Trim(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
        if (at == std::string_view::npos) return pieces;
        start = at + 1;
    }
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // The <= lets the empty rest after a final newline count as a line: "a\n" gives "a" and "". A
    // '\r' before the newline stays in the line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool ParseFloat(std::string_view text, float& value) {
    // from_chars takes a leading minus but no plus, so the plus is dropped first.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // value can change even on false: "1.5x" stores 1.5 and then fails because the x is left over.
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ParseInt(std::string_view text, int& value) {
    // Unlike ParseFloat this refuses "+5". A number too large for int fails with value unchanged.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// substr stops at the text's end, so a text shorter than prefix compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace Qub::ProgramText
