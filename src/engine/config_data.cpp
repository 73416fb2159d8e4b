/*
 * Stores settings in the order they were added and reads them from text. Parse() cuts the text
 * into lines, trims them and passes each pair to Add(), which never replaces an entry; lookups
 * then settle repeated keys by searching from the end.
 */
#include "engine/config_data.h"

#include <strings.h>

namespace Qub {

namespace {

bool SameKey(std::string_view a, std::string_view b) {
    // Views need not end in NUL, so the equal sizes checked first also bound the comparison.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Trim(std::string_view s) {
    // The CR in the set is what makes CR LF line ends work, as lines are split at LF only.
    size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

}  // namespace

void ConfigData::Add(std::string key, std::string value) { entries_.emplace_back(std::move(key), std::move(value)); }

bool ConfigData::Has(std::string_view key) const {
    for (const Entry& e : entries_)
        if (SameKey(e.first, key)) return true;
    return false;
}

std::string ConfigData::Get(std::string_view key, const std::string& fallback) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (SameKey(it->first, key)) return it->second;
    return fallback;
}

bool ConfigData::Parse(std::string_view text, std::string& error) {
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // This comes before the comment check, so a NUL byte in a comment line is an error too.
        if (line.find('\0') != std::string_view::npos) {
            error = "line " + std::to_string(lineNumber) + ": NUL byte";
            return false;
        }
        std::string_view content = Trim(line);
        if (content.empty() || content.front() == ';') continue;
        // Only the first "=" splits the line: "a = b=c" gives the value "b=c".
        size_t eq = content.find('=');
        if (eq == std::string_view::npos) {
            error = "line " + std::to_string(lineNumber) + ": \"key = value\" expected";
            return false;
        }
        std::string_view key = Trim(content.substr(0, eq));
        if (key.empty()) {
            error = "line " + std::to_string(lineNumber) + ": empty key";
            return false;
        }
        Add(std::string(key), std::string(Trim(content.substr(eq + 1))));
    }
    return true;
}

}  // namespace Qub
